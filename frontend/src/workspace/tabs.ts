// The tab store: the tabs of the active connection, the active tab, and a stash of the tabs
// of every other open connection. Listeners hear of every change.

import type { TransactionState } from '../bridge';
import { createStore, type Store } from '../ui';
import type { Outcome } from './outcome';

export type TabKind = 'query' | 'table' | 'ddl' | 'er';

export interface Tab {
  id: string;
  kind: TabKind;
  title: string;
  // SQL text of a query tab
  content: string;
  connId: string;
  connName: string;
  connColor: string;
  // the object of a table, DDL or ER tab
  schema: string;
  name: string;
  objectType: string;
  objectMeta: unknown;
  // saved editor scroll position
  scrollTop: number;
  result: Outcome | null;
  running: boolean;
  lastExecMs: number;
  // the SQL last sent from this tab
  lastSql: string;
  // the transaction of the tab's server session, as its last run left it
  txState: TransactionState;
}

export interface ConnRef {
  connId: string;
  connName: string;
  connColor: string;
}

export const noConnection: ConnRef = { connId: '', connName: '', connColor: '' };

export interface ObjectTabRequest {
  kind: Exclude<TabKind, 'query'>;
  schema: string;
  name: string;
  objectType: string;
  title?: string;
  conn: ConnRef;
  meta?: unknown;
}

interface Strip {
  tabs: Tab[];
  activeId: string;
}

export interface TabsState extends Strip {
  connId: string;
  // connection id → its strip, for open connections that are not active
  stash: Record<string, Strip>;
}

// A query tab is dirty when its SQL is not blank; other tabs never are.
export function isDirty(tab: Tab): boolean {
  return tab.kind === 'query' && tab.content.trim() !== '';
}

export interface TabStore extends Pick<Store<TabsState>, 'get' | 'subscribe'> {
  // A new query tab on `conn` holding `sql`, titled "Query N"; it becomes active.
  newQueryTab(conn: ConnRef, sql?: string): Tab;
  // Activates the tab of the same kind, schema, name and object type, or creates one.
  openObjectTab(request: ObjectTabRequest): Tab;
  activate(id: string): void;
  // Removes a tab; when it was active, the tab now at its position (or the one before it)
  // becomes active.
  close(id: string): void;
  // Gives a tab a new title; false when the title is blank or unchanged.
  rename(id: string, title: string): boolean;
  // Moves tab `id` to the position of tab `to`.
  move(id: string, to: string): void;
  // Changes a tab of the active strip or of a stashed one; nothing for an unknown id.
  update(id: string, patch: Partial<Tab>): void;
  // A tab of the active strip or of a stashed one.
  find(id: string): Tab | undefined;
  active(): Tab | undefined;
  // The active tab when it is a query tab, else the last query tab of the strip.
  mostRecentQueryTab(): Tab | undefined;
  // Makes `connId` the active connection: the current strip is stashed under the old one
  // (when there is an old one or any tab), the new one's stash restored or an empty strip.
  switchConnection(connId: string): void;
  // Forgets a connection's tabs: its stash, and the strip when it is the active one.
  dropConnection(connId: string): void;
  // The tabs of a connection, active or stashed.
  tabsOf(connId: string): Tab[];
  // Every tab of every connection: the active strip, then the stashed ones.
  all(): Tab[];
}

export function createTabStore(): TabStore {
  const store = createStore<TabsState>({ tabs: [], activeId: '', connId: '', stash: {} });
  let tabCount = 0;
  let queryCount = 0;

  const blank = (kind: TabKind, conn: ConnRef): Tab => ({
    id: `tab-${++tabCount}`,
    kind,
    title: '',
    content: '',
    ...conn,
    schema: '',
    name: '',
    objectType: '',
    objectMeta: undefined,
    scrollTop: 0,
    result: null,
    running: false,
    lastExecMs: 0,
    lastSql: '',
    txState: 'idle',
  });
  const add = (tab: Tab) => {
    store.set((s) => ({ tabs: [...s.tabs, tab], activeId: tab.id }));
    return tab;
  };

  const api: TabStore = {
    get: store.get,
    subscribe: store.subscribe,
    newQueryTab(conn, sql = '') {
      return add({ ...blank('query', conn), title: `Query ${++queryCount}`, content: sql });
    },
    openObjectTab(request) {
      const found = store
        .get()
        .tabs.find((t) => t.kind === request.kind && t.schema === request.schema && t.name === request.name && t.objectType === request.objectType);
      if (found) {
        api.activate(found.id);
        return found;
      }
      return add({
        ...blank(request.kind, request.conn),
        title: request.title || `${request.schema}.${request.name}`,
        schema: request.schema,
        name: request.name,
        objectType: request.objectType,
        objectMeta: request.meta,
      });
    },
    activate(id) {
      if (store.get().tabs.some((t) => t.id === id)) store.set({ activeId: id });
    },
    close(id) {
      const { tabs, activeId } = store.get();
      const at = tabs.findIndex((t) => t.id === id);
      if (at < 0) return;
      const rest = tabs.filter((t) => t.id !== id);
      const next = activeId === id ? (rest[at] ?? rest[at - 1])?.id ?? '' : activeId;
      store.set({ tabs: rest, activeId: next });
    },
    rename(id, title) {
      const tab = store.get().tabs.find((t) => t.id === id);
      const clean = title.trim();
      if (!tab || !clean || clean === tab.title) return false;
      api.update(id, { title: clean });
      return true;
    },
    move(id, to) {
      const tabs = [...store.get().tabs];
      const from = tabs.findIndex((t) => t.id === id);
      const target = tabs.findIndex((t) => t.id === to);
      if (from < 0 || target < 0 || from === target) return;
      const [tab] = tabs.splice(from, 1);
      tabs.splice(target, 0, tab);
      store.set({ tabs });
    },
    update(id, patch) {
      const s = store.get();
      const change = (tabs: Tab[]) => tabs.map((t) => (t.id === id ? { ...t, ...patch } : t));
      if (s.tabs.some((t) => t.id === id)) {
        store.set({ tabs: change(s.tabs) });
        return;
      }
      for (const [conn, strip] of Object.entries(s.stash)) {
        if (strip.tabs.some((t) => t.id === id)) {
          store.set({ stash: { ...s.stash, [conn]: { ...strip, tabs: change(strip.tabs) } } });
          return;
        }
      }
    },
    find(id) {
      const s = store.get();
      return s.tabs.find((t) => t.id === id) ?? Object.values(s.stash).flatMap((strip) => strip.tabs).find((t) => t.id === id);
    },
    active() {
      const s = store.get();
      return s.tabs.find((t) => t.id === s.activeId);
    },
    mostRecentQueryTab() {
      const active = api.active();
      if (active?.kind === 'query') return active;
      return store.get().tabs.filter((t) => t.kind === 'query').pop();
    },
    switchConnection(connId) {
      const s = store.get();
      if (connId === s.connId) return;
      const stash = { ...s.stash };
      if (s.connId || s.tabs.length > 0) stash[s.connId] = { tabs: s.tabs, activeId: s.activeId };
      const restored = stash[connId] ?? { tabs: [], activeId: '' };
      delete stash[connId];
      store.set({ connId, tabs: restored.tabs, activeId: restored.activeId, stash });
    },
    dropConnection(connId) {
      const s = store.get();
      const stash = { ...s.stash };
      delete stash[connId];
      store.set(connId === s.connId ? { stash, tabs: [], activeId: '' } : { stash });
    },
    tabsOf(connId) {
      const s = store.get();
      return connId === s.connId ? s.tabs : (s.stash[connId]?.tabs ?? []);
    },
    all() {
      const s = store.get();
      return [...s.tabs, ...Object.values(s.stash).flatMap((strip) => strip.tabs)];
    },
  };
  return api;
}
