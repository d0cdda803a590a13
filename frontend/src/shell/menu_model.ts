// The menu bar's model: menus of command ids; "-" is a separator.

export interface MenuDef {
  id: string;
  label: string;
  entries: string[];
}

export const menus: MenuDef[] = [
  { id: 'file', label: 'File', entries: ['query.new', 'connection.new', 'table.export', 'settings.open', '-', 'app.quit'] },
  {
    id: 'view',
    label: 'View',
    entries: ['palette.toggle', 'nav.objectSearch', 'view.toggleSidebar', 'view.toggleTheme', '-', 'view.zoomIn', 'view.zoomOut', 'view.zoomReset', '-', 'view.fullscreen'],
  },
  { id: 'query', label: 'Query', entries: ['query.run', 'query.cancel', 'query.format', '-', 'history.open', 'query.saved.open', 'query.saved.save'] },
  { id: 'connection', label: 'Connection', entries: ['nav.connections', 'connection.disconnect', 'conn.next', '-', 'safeMode.override', 'safeMode.enable'] },
  { id: 'help', label: 'Help', entries: ['help.shortcuts', 'help.docs', 'help.sendFeedback', 'help.checkUpdates', '-', 'help.about'] },
];

// Entries disabled while no connection is live.
export const needsConnection = new Set(['query.run', 'query.cancel', 'query.format', 'query.saved.save', 'connection.disconnect', 'conn.next', 'safeMode.override', 'safeMode.enable']);

// The entries to show: unregistered commands left out, no separator at the start, none doubled,
// none at the end.
export function visibleEntries(entries: string[], registered: (id: string) => boolean): string[] {
  const out: string[] = [];
  for (const e of entries) {
    if (e === '-') {
      if (out.length > 0 && out[out.length - 1] !== '-') out.push(e);
    } else if (registered(e)) {
      out.push(e);
    }
  }
  while (out[out.length - 1] === '-') out.pop();
  return out;
}

// The next enabled index from `from` (-1: none selected) in `dir`, with wrap-around; -1 when
// nothing is enabled.
export function moveSelection(enabled: boolean[], from: number, dir: 1 | -1): number {
  const n = enabled.length;
  if (!enabled.some(Boolean)) return -1;
  let i = from < 0 ? (dir === 1 ? -1 : n) : from;
  for (let step = 0; step < n; step++) {
    i = (i + dir + n) % n;
    if (enabled[i]) return i;
  }
  return -1;
}
