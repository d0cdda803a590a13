// The application shell: the root view and the boot splash.
export { App } from './App';
export { PathPrompt } from './PathPrompt';
export { dismissSplash } from './splash';
