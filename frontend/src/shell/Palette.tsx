// The command palette: every command, filtered by a subsequence of the typed text.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { commands } from './commands';
import { filterCommands } from './palette';
import { pickListKeys } from './pick_keys';
import { shortcutLabel } from './shortcuts';
import { mac, shellStore } from './state';

export function Palette() {
  useSyncExternalStore(commands.subscribe, commands.version);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const results = filterCommands(query, commands.all());
  const close = () => shellStore.set({ paletteOpen: false });

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    input.current?.focus();
    return () => {
      if (before && document.contains(before)) before.focus();
    };
  }, []);
  useEffect(() => {
    list.current?.querySelector('.q-selected')?.scrollIntoView({ block: 'nearest' });
  }, [selected]);

  const runAt = (i: number) => {
    const c = results[i];
    if (!c) return;
    close();
    commands.run(c.id);
  };
  const onKeyDown = pickListKeys(results.length, selected, setSelected, runAt, close);

  return (
    <div className="q-backdrop q-palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="q-palette" role="dialog" aria-modal="true" aria-label="Command Palette" onKeyDown={onKeyDown}>
        <input
          ref={input}
          className="q-input q-palette-input"
          placeholder="Type a command…"
          aria-label="Command"
          role="combobox"
          aria-expanded="true"
          aria-controls="q-palette-list"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
        />
        <div className="q-palette-list" id="q-palette-list" role="listbox" ref={list}>
          {results.length === 0 && <div className="q-palette-empty">No matching commands</div>}
          {results.map((c, i) => (
            <div
              key={c.id}
              role="option"
              aria-selected={i === selected}
              data-command={c.id}
              className={`q-palette-row${i === selected ? ' q-selected' : ''}`}
              onMouseMove={() => i !== selected && setSelected(i)}
              onClick={() => runAt(i)}
            >
              <span className="q-palette-cat">{c.category}</span>
              <span className="q-palette-title">{c.title}</span>
              <span className="q-kbd">{shortcutLabel(c.shortcut, mac)}</span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
