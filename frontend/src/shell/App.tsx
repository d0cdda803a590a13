// The page's root: menu bar, sidebar, toolbar, the routed view and the overlays. Start-up wires
// appearance, commands, shortcuts, the fullscreen mirror and the connection events.

import { useEffect, useRef, useState } from 'react';
import { AppService, callEarly, endEarlyCalls, on, toBridgeError, WindowService } from '../bridge';
import { ConnectionForm, ConnectionList } from '../connections';
import { ContextMenu, Dialogs, onPageEvent, useStore, ViewBoundary } from '../ui';
import { DesignerHost, installDesigners } from '../designers';
import { installImportExport } from '../importexport';
import { installWorkspace, Workspace, WorkspaceOverlays } from '../workspace';
import { About } from './About';
import { startAppearance } from './appearance';
import { installShortcuts, registerBuiltinCommands } from './builtin';
import { commands, mac, PathPrompt, route, shellStore } from '../app';
import { MenuBar } from './MenuBar';
import { ObjectSearch } from '../schema';
import { Palette } from './Palette';
import { onConnectionState, refreshServers, setStatus } from './session';
import { SettingsPopover } from './SettingsPopover';
import { installSchemaSync } from './schema_sync';
import { Sidebar } from './Sidebar';
import { dismissSplash } from './splash';
import { Toolbar } from './Toolbar';

declare module '../ui/page_events' {
  interface HandledPageEvents {
    'quorvel:connection-accent': true;
  }
}

// Issues the reads the first render makes before it starts, so that the back end answers
// while the page renders and paints; the views' first calls take these answers.
export function startStartupReads(): void {
  callEarly('ConnectionService', 'ListConnections');
  callEarly('DBService', 'ListOpenConnections');
  callEarly('SavedQueryService', 'List');
  callEarly('WindowService', 'IsFullscreen');
}

function useStartup(): string {
  const [fatal, setFatal] = useState('');
  useEffect(() => {
    if (mac) document.documentElement.dataset.platform = 'mac';
    const stops = [startAppearance()];
    registerBuiltinCommands();
    stops.push(installWorkspace());
    stops.push(installDesigners());
    stops.push(installImportExport());
    stops.push(installShortcuts(window));
    stops.push(installSchemaSync());
    WindowService.IsFullscreen().then(
      (fullscreen) => shellStore.set({ fullscreen }),
      (err) => console.warn('quorvel: read fullscreen state:', toBridgeError(err).message),
    );
    stops.push(on('window:fullscreen', (fullscreen) => shellStore.set({ fullscreen: !!fullscreen })));
    // The window's close button quits the way the Quit command does: asking first about open
    // transactions.
    stops.push(on('window:closeRequested', () => void commands.run('app.quit')));
    stops.push(on('connection:state', (ev) => void onConnectionState(ev)));
    stops.push(onPageEvent('quorvel:connection-accent', (d) => shellStore.set({ accent: String(d.color ?? '') })));
    setStatus({ state: 'disconnected' });
    route('list');
    // A page reloaded while connections are open picks them up again.
    void refreshServers().then(() => {
      const active = shellStore.get().open.find((c) => c.active && c.state === 'connected');
      if (active) void onConnectionState({ conn_id: active.conn_id, state: 'connected' });
    });
    // Not read early: this call comes after the shortcuts are installed, so it tells a watcher
    // of the back end's log (the window tests) that key presses now reach the page.
    AppService.DisplayVersion().catch((err) => {
      const e = toBridgeError(err);
      if (e.kind === 'Unauthorized') setFatal(e.message);
    });
    dismissSplash();
    // The views' first reads have been made (their effects run before this one).
    endEarlyCalls();
    return () => stops.forEach((stop) => stop());
  }, []);
  return fatal;
}

// The routed view; a new route mounts it (and its error boundary) afresh.
function Content() {
  const { view, params, routeSeq } = useStore(shellStore);
  if (view === 'form')
    return (
      <ViewBoundary key={routeSeq} name="Connection form">
        <ConnectionForm id={params.id} />
      </ViewBoundary>
    );
  if (view === 'query')
    return (
      <ViewBoundary key={routeSeq} name="Query workspace">
        <Workspace />
      </ViewBoundary>
    );
  return (
    <ViewBoundary key={routeSeq} name="Connections">
      <ConnectionList />
    </ViewBoundary>
  );
}

export function App() {
  const fatal = useStartup();
  const { paletteOpen, objectSearchOpen, settingsOpen, aboutOpen } = useStore(shellStore);
  const settingsButton = useRef<HTMLButtonElement>(null);
  return (
    <div className="q-app">
      <ViewBoundary name="Menu bar">
        <MenuBar />
      </ViewBoundary>
      <div className="q-body">
        <ViewBoundary name="Sidebar">
          <Sidebar />
        </ViewBoundary>
        <main className="q-main">
          <ViewBoundary name="Toolbar">
            <Toolbar settingsButton={settingsButton} />
          </ViewBoundary>
          {fatal && (
            <p className="q-banner q-error" role="alert">
              {fatal}
            </p>
          )}
          <div className="q-content">
            <Content />
          </div>
        </main>
      </div>
      <ViewBoundary name="Overlays" floating>
        {settingsOpen && <SettingsPopover anchor={settingsButton} />}
        {paletteOpen && <Palette />}
        {objectSearchOpen && <ObjectSearch />}
        {aboutOpen && <About />}
        <WorkspaceOverlays />
        <ContextMenu />
      </ViewBoundary>
      <ViewBoundary name="Dialogs" floating>
        <DesignerHost />
        {/* above the dialogs, whose buttons ask for file paths */}
        <PathPrompt />
        <Dialogs />
      </ViewBoundary>
    </div>
  );
}
