// The shell's state in memory: the current view, the active connection and its status line,
// the open connections, and which overlay is showing.

import type { ConnectionInfo } from '../bridge';
import { createStore } from '../ui';
import { keys, parseSidebarWidth, parseTheme, parseZoom, readPref, type ThemeMode } from './prefs';

export type View = 'list' | 'form' | 'query';
export type RouteParams = Record<string, string>;

export interface StatusLine {
  state: string;
  name: string;
  error: string;
  version: string;
  database: string;
  readOnly: boolean;
  warning: string;
}

export const mac = typeof navigator !== 'undefined' && /mac/i.test(navigator.platform || navigator.userAgent);

export const shellStore = createStore({
  view: 'list' as View,
  params: {} as RouteParams,
  // Bumped on every route so that a view is rebuilt even when routed to itself.
  routeSeq: 0,
  connected: false,
  activeId: '',
  accent: '',
  fullscreen: false,
  status: { state: 'disconnected', name: '', error: '', version: '', database: '', readOnly: false, warning: '' } as StatusLine,
  open: [] as ConnectionInfo[],
  // profile id → colour
  colors: {} as Record<string, string>,
  serversCollapsed: readPref(keys.serversCollapsed) === '1',
  sidebarCollapsed: false,
  sidebarWidth: parseSidebarWidth(readPref(keys.sidebarWidth)),
  theme: parseTheme(readPref(keys.theme)) as ThemeMode,
  resolvedTheme: 'dark' as 'dark' | 'light',
  zoom: parseZoom(readPref(keys.zoom)),
  paletteOpen: false,
  objectSearchOpen: false,
  menuOpen: '' as string,
  settingsOpen: false,
  aboutOpen: false,
});

// Routes to a view: `form` takes the profile id as params.id; anything unknown is the list.
export function route(view: string, params: RouteParams = {}): void {
  const v: View = view === 'form' || view === 'query' ? view : 'list';
  shellStore.set((s) => ({ view: v, params, routeSeq: s.routeSeq + 1 }));
}

// True while the palette, the object search, a menu or a dialog is open (the shortcuts and
// Escape leave them alone).
export function overlayOpen(): boolean {
  const s = shellStore.get();
  return s.paletteOpen || s.objectSearchOpen || s.menuOpen !== '' || s.aboutOpen || document.querySelector('[data-modal="true"]') !== null;
}
