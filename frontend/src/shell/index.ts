// The application shell: the root view, the command registry and the page-wide state.
export { App, startStartupReads } from './App';
export { commands } from '../app';
export type { Command, CommandRegistry } from '../app';
export { pickPath } from '../app';
export { route, shellStore } from '../app';
export type { View } from '../app';
export { dismissSplash } from './splash';
