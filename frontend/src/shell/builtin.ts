// The commands the shell registers at start and the page-wide key handler.

import { AppService, WindowService } from '../bridge';
import { toast } from '../ui';
import { settleAllTabs } from '../workspace';
import { setTheme, setZoom } from './appearance';
import { commandOfPress, commands, mac, nextTheme, overlayOpen, route, shellStore, stepZoom } from '../app';
import { openObjectSearch } from '../schema';
import { disconnectActive, closeConnection, nextConnection, safeModeEnable, safeModeOverride } from './session';

function log(what: string) {
  return (err: unknown) => console.warn(`quorvel: ${what}:`, err instanceof Error ? err.message : err);
}

// Quits, once the open transactions of the query tabs have been committed or rolled back as
// the user answered (cancelling the question keeps the application open).
async function quit(): Promise<void> {
  if (await settleAllTabs()) await AppService.Quit().catch(log('quit'));
}

export function registerBuiltinCommands(): void {
  const toggle = (key: 'paletteOpen' | 'settingsOpen') => () => shellStore.set((s) => ({ [key]: !s[key], menuOpen: '' }));
  const list = [
    { id: 'palette.toggle', title: 'Command Palette', category: 'General', shortcut: ['mod', 'k'], global: true, run: toggle('paletteOpen') },
    { id: 'nav.objectSearch', title: 'Go to Object…', category: 'Navigation', shortcut: ['mod', 'p'], global: true, run: openObjectSearch },
    { id: 'connection.open', title: 'Open Connections', category: 'Connection', run: () => route('list') },
    { id: 'connection.disconnect', title: 'Disconnect', category: 'Connection', run: disconnectActive },
    { id: 'nav.connections', title: 'Go to Connections', category: 'Navigation', shortcut: ['shift', 'mod', 'c'], global: true, run: () => route('list') },
    { id: 'view.toggleSidebar', title: 'Toggle Sidebar', category: 'View', shortcut: ['mod', 'b'], run: () => shellStore.set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })) },
    {
      id: 'view.toggleTheme',
      title: 'Toggle Theme',
      category: 'View',
      run: () => {
        const mode = nextTheme(shellStore.get().theme);
        setTheme(mode);
        toast(`Theme: ${mode}`);
      },
    },
    {
      id: 'view.zoomIn',
      title: 'Zoom In',
      category: 'View',
      shortcut: ['mod', '+'],
      shortcutAliases: [['mod', '='], ['mod', 'shift', '='], ['mod', 'shift', '+']],
      global: true,
      run: () => setZoom(stepZoom(shellStore.get().zoom, 1)),
    },
    { id: 'view.zoomOut', title: 'Zoom Out', category: 'View', shortcut: ['mod', '-'], shortcutAliases: [['mod', 'shift', '-']], global: true, run: () => setZoom(stepZoom(shellStore.get().zoom, -1)) },
    { id: 'view.zoomReset', title: 'Reset Zoom', category: 'View', shortcut: ['mod', '0'], global: true, run: () => setZoom(1) },
    { id: 'app.quit', title: 'Quit', category: 'Application', shortcut: ['mod', 'q'], global: true, run: quit },
    { id: 'connection.new', title: 'New Connection…', category: 'Connection', run: () => route('form') },
    { id: 'settings.open', title: 'Settings…', category: 'View', run: () => shellStore.set({ settingsOpen: true, menuOpen: '', paletteOpen: false }) },
    {
      id: 'view.fullscreen',
      title: 'Toggle Fullscreen',
      category: 'View',
      shortcut: mac ? ['mod', 'ctrl', 'f'] : ['F11'],
      global: true,
      run: () => WindowService.ToggleFullscreen().catch(log('toggle fullscreen')),
    },
    { id: 'help.shortcuts', title: 'Keyboard Shortcuts', category: 'Help', run: () => shellStore.set({ paletteOpen: true, menuOpen: '' }) },
    { id: 'help.about', title: 'About Quorvel', category: 'Help', run: () => shellStore.set({ aboutOpen: true, menuOpen: '' }) },
    { id: 'safeMode.override', title: 'Safe Mode: Allow Writes (override)', category: 'Connection', run: safeModeOverride },
    { id: 'safeMode.enable', title: 'Safe Mode: Re-enable (read-only)', category: 'Connection', run: safeModeEnable },
    { id: 'conn.closeOne', title: 'Close Active Connection', category: 'Connection', run: () => closeConnection(shellStore.get().activeId) },
    { id: 'conn.next', title: 'Next Connection', category: 'Connection', shortcut: ['shift', 'mod', 'x'], global: true, run: nextConnection },
  ];
  for (const c of list) commands.register(c);
}

// True when the focus is inside a code editor (whose own key bindings win for non-global keys).
function inCodeEditor(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.cm-editor, [data-code-editor]') !== null;
}

// Runs the command of a shortcut; Escape leaves fullscreen when nothing else is open.
export function installShortcuts(target: Window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.defaultPrevented) return;
    if (e.key === 'Escape') {
      if (shellStore.get().fullscreen && !overlayOpen() && !shellStore.get().settingsOpen) {
        e.preventDefault();
        WindowService.ToggleFullscreen().catch(log('leave fullscreen'));
      }
      return;
    }
    const command = commandOfPress(e);
    if (!command) return;
    // A code editor runs the other shortcuts itself, after its own key bindings.
    if (!command.global && inCodeEditor(e.target)) return;
    e.preventDefault();
    commands.run(command.id);
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
