// Open connections as the shell sees them: the "connection:state" event, switching, closing,
// the servers panel's data, the "Switch to:" commands and the safe-mode override. Back-end
// failures are logged (and toasted where named); none stops the shell.

import { ConnectionService, DBService, type ConnectionInfo, type ConnectionStateInfo } from '../bridge';
import { confirmDialog, emitPageEvent, toast } from '../ui';
import { activateConnection, closeConnectionTabs, connectionReplaced, connRef, dropCompletion, settleConnectionTabs, settleReopen } from '../workspace';
import { commands, route, shellStore } from '../app';
import { dropObjectIndex } from '../schema';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:schema-refreshed': true;
  }
}

function warn(what: string, err: unknown): void {
  console.warn(`quorvel: ${what}:`, err instanceof Error ? err.message : err);
}

// Sets the status line (and the connected flag) from a state record.
export function setStatus(info: ConnectionStateInfo): void {
  const connected = info.state === 'connected';
  shellStore.set({
    connected,
    status: {
      state: info.state,
      name: info.profile_name ?? '',
      error: info.last_error ?? '',
      version: info.server_version ?? '',
      database: info.database ?? '',
      readOnly: connected && !!info.read_only,
      warning: connected ? (info.warning ?? '') : '',
    },
  });
}

async function loadColors(): Promise<Record<string, string>> {
  try {
    const list = (await ConnectionService.ListConnections()) ?? [];
    return Object.fromEntries(list.map((p) => [p.id, p.color ?? '']));
  } catch (err) {
    warn('list connections', err);
    return shellStore.get().colors;
  }
}

async function listOpen(): Promise<ConnectionInfo[] | null> {
  try {
    return (await DBService.ListOpenConnections()) ?? [];
  } catch (err) {
    warn('list open connections', err);
    return null;
  }
}

let switchIds: string[] = [];

function rebuildSwitchCommands(): void {
  for (const id of switchIds) commands.unregister(id);
  switchIds = [];
  for (const c of shellStore.get().open) {
    if (!c.conn_id) continue;
    const id = `conn.activate.${c.conn_id}`;
    switchIds.push(id);
    commands.register({ id, title: `Switch to: ${c.profile_name || c.conn_id}`, category: 'Connection', run: () => switchTo(c.conn_id) });
  }
}

// Reloads the servers panel and the "Switch to:" commands.
export async function refreshServers(): Promise<void> {
  const [open, colors] = await Promise.all([listOpen(), loadColors()]);
  shellStore.set({ open: open ?? shellStore.get().open, colors });
  rebuildSwitchCommands();
}

function colorOf(connId: string, open: ConnectionInfo[], colors: Record<string, string>): string {
  const info = open.find((c) => c.conn_id === connId);
  return colors[info?.profile_id ?? connId] ?? '';
}

// Drops the connection's completion and object-search caches and tells the views that
// its schema is to be read again.
function schemaRefreshed(connId: string): void {
  dropCompletion(connId);
  dropObjectIndex(connId);
  emitPageEvent('quorvel:schema-refreshed', { connId });
}

async function becomeActive(connId: string): Promise<void> {
  shellStore.set({ activeId: connId });
  activateConnection(connRef(connId));
  schemaRefreshed(connId);
  const state = await DBService.GetConnectionState();
  setStatus(state);
}

let pending: Promise<void> = Promise.resolve();

// Handles "connection:state" events one after another, in the order they arrived.
export function onConnectionState(ev: ConnectionStateInfo): Promise<void> {
  pending = pending.then(() => handleState(ev)).catch((err) => warn('connection state', err));
  return pending;
}

async function handleState(ev: ConnectionStateInfo): Promise<void> {
  const id = ev.conn_id ?? '';
  if (ev.state === 'connected') {
    try {
      const state = await DBService.GetConnectionState();
      const colors = await loadColors();
      shellStore.set({ activeId: state.conn_id || id, colors, accent: colors[state.conn_id || id] ?? shellStore.get().accent });
      setStatus(state);
    } catch (err) {
      warn('read connection state', err);
      shellStore.set({ activeId: id });
      setStatus(ev);
    }
    // The list may be read before the entry saw its own "connected".
    const markConnected = () => {
      const activeNow = shellStore.get().activeId;
      shellStore.set((st) => ({ open: st.open.map((c) => (c.conn_id === activeNow ? { ...c, state: 'connected' } : c)) }));
    };
    markConnected();
    const activeId = shellStore.get().activeId;
    activateConnection(connRef(activeId));
    schemaRefreshed(activeId);
    route('query');
    await refreshServers();
    markConnected();
    // The back end may send "connected" before it has recorded the server version: read the
    // state again a few times until the version is there.
    for (let tries = 0; tries < 5 && shellStore.get().connected && !shellStore.get().status.version; tries++) {
      await new Promise((done) => setTimeout(done, 200));
      try {
        const again = await DBService.GetConnectionState();
        if (again.conn_id !== shellStore.get().activeId) break;
        setStatus(again);
      } catch (err) {
        warn('read connection state', err);
        break;
      }
    }
    return;
  }
  const s = shellStore.get();
  const row = s.open.find((c) => c.conn_id === id);
  if (row) {
    shellStore.set({ open: s.open.map((c) => (c.conn_id === id ? { ...c, state: ev.state, last_error: ev.last_error } : c)) });
    rebuildSwitchCommands();
  } else {
    await refreshServers();
  }
  if (ev.state === 'disconnected') {
    dropObjectIndex(id);
    const open = await listOpen();
    // A connection opened again under the same id (safe mode switched, "Connect" on an open
    // profile) keeps its tabs; they only go with a connection that is gone.
    if (open?.some((c) => c.conn_id === id)) connectionReplaced(id);
    else closeConnectionTabs(id);
    if (open === null) return;
    shellStore.set({ open });
    rebuildSwitchCommands();
    if (open.length === 0) {
      dropCompletion();
      dropObjectIndex();
      shellStore.set({ activeId: '', accent: '' });
      setStatus({ state: 'disconnected' });
      route('list');
    } else if (id === shellStore.get().activeId && !open.some((c) => c.conn_id === id)) {
      const next = open.find((c) => c.conn_id);
      if (next) await switchTo(next.conn_id, true);
    }
    return;
  }
  const active = shellStore.get().activeId;
  if (!id || !active || id === active) {
    if (!active && id) shellStore.set({ activeId: id });
    setStatus({ ...ev, profile_name: row?.profile_name, database: row?.database });
  }
}

// Makes conn_id the active connection. Nothing happens for an empty or already active id
// (unless forced after the active one went away); toasts "Could not switch connection" when the
// back end refuses.
export async function switchTo(connId: string, force = false): Promise<void> {
  if (!connId || (!force && connId === shellStore.get().activeId)) return;
  try {
    await DBService.SetActiveConn(connId);
  } catch (err) {
    warn('switch connection', err);
    toast('Could not switch connection');
    return;
  }
  const s = shellStore.get();
  shellStore.set({ accent: colorOf(connId, s.open, s.colors) });
  try {
    await becomeActive(connId);
  } catch (err) {
    warn('read connection state', err);
  }
  await refreshServers();
}

// Switches to the open connection after the active one in list order, wrapping around; does
// nothing with fewer than two.
export async function nextConnection(): Promise<void> {
  const ids = shellStore.get().open.map((c) => c.conn_id).filter(Boolean);
  if (ids.length < 2) return;
  const at = ids.indexOf(shellStore.get().activeId);
  await switchTo(ids[(at + 1) % ids.length]);
}

async function closeNow(connId: string): Promise<void> {
  closeConnectionTabs(connId);
  dropObjectIndex(connId);
  try {
    await DBService.CloseOne(connId);
  } catch (err) {
    warn('close connection', err);
  }
}

// Closes one connection, asking first when its query tabs have open transactions or hold SQL;
// the panel and the view follow from the resulting state event.
export async function closeConnection(connId: string): Promise<void> {
  if (connId && (await settleConnectionTabs(connId))) await closeNow(connId);
}

// Closes the active connection, or shows the list when there is none.
export async function disconnectActive(): Promise<void> {
  const id = shellStore.get().activeId;
  if (!id) route('list');
  else await closeConnection(id);
}

export function safeModeOverride(): void {
  confirmDialog({
    title: 'Disable safe mode?',
    body: 'This connection is read-only. Disabling safe mode for this session allows writes and DDL until you reconnect. The saved connection stays read-only.',
    confirmText: 'Allow writes',
    onConfirm: async () => {
      if (!(await settleReopen(shellStore.get().activeId))) return;
      try {
        await DBService.SetSessionReadOnly(false);
        toast('Safe mode disabled for this session — writes allowed');
      } catch (err) {
        warn('safe-mode override', err);
        toast('Failed to override safe mode');
      }
    },
  });
}

export async function safeModeEnable(): Promise<void> {
  if (!(await settleReopen(shellStore.get().activeId))) return;
  try {
    await DBService.SetSessionReadOnly(true);
    toast('Safe mode re-enabled');
  } catch (err) {
    warn('re-enable safe mode', err);
    toast('Failed to re-enable safe mode');
  }
}
