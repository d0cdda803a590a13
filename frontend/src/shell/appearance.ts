// Theme and zoom: applied to the document, stored, and followed live for the system theme.

import { emitPageEvent, toast } from '../ui';
import { keys, shellStore, type ThemeMode, themeModes, writePref } from '../app';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:zoomchange': true;
  }
}

const darkQuery = () => (typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null);

function resolve(mode: ThemeMode): 'dark' | 'light' {
  if (mode !== 'system') return mode;
  const q = darkQuery();
  return q && !q.matches && matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
}

function apply(mode: ThemeMode): void {
  const resolved = resolve(mode);
  document.documentElement.dataset.theme = resolved;
  shellStore.set({ theme: mode, resolvedTheme: resolved });
}

// Sets and stores the theme mode. Throws "unknown theme mode: <mode>" for anything but
// system, light and dark.
export function setTheme(mode: string): void {
  if (!themeModes.includes(mode as ThemeMode)) throw new Error(`unknown theme mode: ${mode}`);
  writePref(keys.theme, mode);
  apply(mode as ThemeMode);
}

// Applies the stored theme and zoom and follows the system theme while the mode is `system`.
export function startAppearance(): () => void {
  apply(shellStore.get().theme);
  applyZoom(shellStore.get().zoom);
  const q = darkQuery();
  const onChange = () => shellStore.get().theme === 'system' && apply('system');
  q?.addEventListener('change', onChange);
  return () => q?.removeEventListener('change', onChange);
}

function applyZoom(level: number): void {
  document.documentElement.style.fontSize = level === 1 ? '' : `${Math.round(level * 100)}%`;
}

// Sets, stores and announces the zoom level; toasts "Zoom: N%".
export function setZoom(level: number): void {
  writePref(keys.zoom, String(level));
  applyZoom(level);
  shellStore.set({ zoom: level });
  emitPageEvent('quorvel:zoomchange', { level });
  toast(`Zoom: ${Math.round(level * 100)}%`);
}
