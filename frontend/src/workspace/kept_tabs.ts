// Query tabs kept in the page's local storage ("quorvel:queryTabs"): the title, SQL and
// connection of every query tab, written on each change, so that unsaved SQL survives a reload.
// After a reload a connection's kept tabs come back when it becomes active; those of a
// connection that is not open yet stay kept until it is.

import { readPref, writePref, type Storage } from '../app';
import type { ConnRef, TabStore } from './tabs';

export const keptTabsKey = 'quorvel:queryTabs';

export interface KeptTab {
  connId: string;
  title: string;
  content: string;
}

// The kept tabs read from storage; anything malformed is skipped.
export function parseKeptTabs(raw: string | null): KeptTab[] {
  let list: unknown;
  try {
    list = JSON.parse(raw ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list.filter(
    (t): t is KeptTab => !!t && typeof t === 'object' && typeof t.connId === 'string' && !!t.connId && typeof t.title === 'string' && typeof t.content === 'string',
  );
}

export interface TabKeeper {
  // Opens the kept tabs of `conn` in the active strip (once per page); false when it had none.
  restore(conn: ConnRef): boolean;
  // Forgets the kept tabs of a connection that closed.
  forget(connId: string): void;
  stop(): void;
}

// Keeps the query tabs of `tabs` in `storage` from now on.
export function keepTabs(tabs: TabStore, storage?: Storage | null): TabKeeper {
  // kept tabs of connections not restored since the page loaded
  let waiting = parseKeptTabs(readPref(keptTabsKey, storage));
  let written = '';
  const write = () => {
    const live = tabs
      .all()
      .filter((t) => t.kind === 'query' && t.connId)
      .map(({ connId, title, content }) => ({ connId, title, content }));
    const text = JSON.stringify([...live, ...waiting]);
    if (text === written) return;
    written = text;
    writePref(keptTabsKey, text, storage);
  };
  const stop = tabs.subscribe(write);
  return {
    restore(conn) {
      const mine = waiting.filter((t) => t.connId === conn.connId);
      if (mine.length === 0) return false;
      waiting = waiting.filter((t) => t.connId !== conn.connId);
      for (const kept of mine) {
        const tab = tabs.newQueryTab(conn, kept.content);
        tabs.update(tab.id, { title: kept.title });
      }
      write();
      return true;
    },
    forget(connId) {
      waiting = waiting.filter((t) => t.connId !== connId);
      write();
    },
    stop,
  };
}
