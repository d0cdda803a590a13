// What the shell tells the workspace about connections: which one is active, which closed.

import { dropConnectionTabs } from './closing';
import { dropCompletion } from './completion_cache';
import { keptTabs, tabs } from './state';
import type { ConnRef } from './tabs';

// Makes a connection the workspace's active one (stashing the other's tabs), brings back its
// query tabs kept from before a reload, and opens a first query tab on it when it has none.
export function activateConnection(conn: ConnRef): void {
  tabs.switchConnection(conn.connId);
  if (tabs.get().tabs.length === 0) keptTabs.restore(conn);
  if (tabs.get().tabs.length === 0) tabs.newQueryTab(conn);
}

// Closes a connection's tabs without asking and forgets its completion map and kept tabs.
export function closeConnectionTabs(connId: string): void {
  dropConnectionTabs(connId);
  keptTabs.forget(connId);
  dropCompletion(connId);
}

// Keeps a connection's tabs when it is opened again under the same id: their server sessions
// ended with the old connection, so no transaction is open any more.
export function connectionReplaced(connId: string): void {
  for (const tab of tabs.tabsOf(connId)) if (tab.txState !== 'idle') tabs.update(tab.id, { txState: 'idle' });
  dropCompletion(connId);
}
