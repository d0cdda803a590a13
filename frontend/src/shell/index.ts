// The application shell: the root view, the command registry and the page-wide state.
export { App, startStartupReads } from './App';
export { commands } from './commands';
export type { Command, CommandRegistry } from './commands';
export { pickPath } from './PathPrompt';
export { route, shellStore } from './state';
export type { View } from './state';
export { dismissSplash } from './splash';
