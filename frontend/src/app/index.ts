// What every feature builds on: the command registry and its shortcuts, the page's
// preferences, the page-wide state and route, and the platform helpers (the modifier key of
// this platform, the path prompt that stands in for native file dialogs, the style nonce the
// page's security policy allows).
export { commands, createCommandRegistry } from './commands';
export type { Command, CommandRegistry } from './commands';
export { commandOfPress } from './keys';
export { normalizeShortcut, pressCombo, shortcutLabel } from './shortcuts';
export type { KeyPress, Shortcut } from './shortcuts';
export * from './prefs';
export { mac, overlayOpen, route, shellStore } from './state';
export type { RouteParams, StatusLine, View } from './state';
export { PathPrompt, pickPath } from './PathPrompt';
export { styleNonce } from './style_nonce';
