// The command palette: every command, filtered by a subsequence of the typed text.

import { useSyncExternalStore } from 'react';
import { commands, mac, shellStore, shortcutLabel } from '../app';
import { PickList } from '../ui';
import { filterCommands } from './palette';

export function Palette() {
  useSyncExternalStore(commands.subscribe, commands.version);
  return (
    <PickList
      label="Command Palette"
      placeholder="Type a command…"
      inputLabel="Command"
      listId="q-palette-list"
      entries={(query) => filterCommands(query, commands.all())}
      entryKey={(c) => c.id}
      rowData={(c) => ({ 'data-command': c.id })}
      row={(c) => (
        <>
          <span className="q-palette-cat">{c.category}</span>
          <span className="q-palette-title">{c.title}</span>
          <span className="q-kbd">{shortcutLabel(c.shortcut, mac)}</span>
        </>
      )}
      emptyText={() => 'No matching commands'}
      onChoose={(c) => commands.run(c.id)}
      onClose={() => shellStore.set({ paletteOpen: false })}
    />
  );
}
