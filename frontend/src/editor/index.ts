// The SQL code editor's set-up, shared by the query editor and the read-only DDL viewer. Only
// views that are themselves loaded on first use import it at run time, so that the editor's
// code stays out of the start script.
export { editorExtensions, languageCompartment, languageExtension, setErrorMark, styleNonceExtension, themeCompartment, themeExtension } from './setup';
export type { CompletionMap } from './setup';
