// The application-wide keys the shell handles before the command registry exists:
// F11 toggles fullscreen, mod+q (Ctrl+Q; Command+Q on macOS) quits.

import { AppService, WindowService } from '../bridge';

export type KeyAction = 'fullscreen' | 'quit';

// The action a key press asks for, or null. `mac` selects Command as the mod key.
export function keyAction(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>, mac: boolean): KeyAction | null {
  const mod = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (e.key === 'F11' && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) return 'fullscreen';
  if (mod && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'q') return 'quit';
  return null;
}

// Listens on `target` until the returned function is called.
export function installKeys(target: Window, mac: boolean): () => void {
  const onKey = (e: KeyboardEvent) => {
    const action = keyAction(e, mac);
    if (action === null) return;
    e.preventDefault();
    if (action === 'fullscreen') void WindowService.ToggleFullscreen();
    else void AppService.Quit();
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
