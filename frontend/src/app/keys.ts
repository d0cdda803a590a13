// Which command a key press runs. The page-wide key handler and the code editors both ask
// here, so that a shortcut runs the same command wherever the focus is.

import { commands, type Command } from './commands';
import { pressCombo, type KeyPress } from './shortcuts';
import { mac, overlayOpen } from './state';

// The command whose shortcut (or alias) the press is; none while the palette, the object
// search, a menu or a dialog is open.
export function commandOfPress(e: KeyPress): Command | undefined {
  if (overlayOpen()) return undefined;
  const combo = pressCombo(e, mac);
  return combo ? commands.match(combo) : undefined;
}
