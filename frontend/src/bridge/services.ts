// Typed helpers for the bound services. Each resolves with the method's result
// or rejects with a BridgeError.

import { call } from './client';

export const AppService = {
  // The product version, e.g. "0.7.5".
  Version: () => call<string>('AppService', 'Version'),
  // The version with its channel suffix, e.g. "0.7.5 (beta)".
  DisplayVersion: () => call<string>('AppService', 'DisplayVersion'),
  // The feedback page address; may be empty.
  FeedbackURL: () => call<string>('AppService', 'FeedbackURL'),
  // Closes the window and shuts the back end down.
  Quit: () => call<void>('AppService', 'Quit'),
};

export const WindowService = {
  ToggleFullscreen: () => call<void>('WindowService', 'ToggleFullscreen'),
  // The remembered fullscreen state (false when it cannot be stored).
  IsFullscreen: () => call<boolean>('WindowService', 'IsFullscreen'),
};
