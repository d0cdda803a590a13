// "Go to Object…": the active connection's objects, ranked by a fuzzy match of the typed text.

import { useEffect, useRef, useState } from 'react';
import type { SearchObject } from '../bridge';
import { emitPageEvent, toast } from '../ui';
import { objectIndexFor } from './object_index';
import { chooseObject, kindChip, rankObjects } from './object_search';
import { pickListKeys } from './pick_keys';
import { shellStore } from './state';

// Opens the search; needs a live connection.
export function openObjectSearch(): void {
  const s = shellStore.get();
  if (!s.connected || !s.activeId) {
    toast('Connect to a database to search its objects');
    return;
  }
  shellStore.set({ objectSearchOpen: true, paletteOpen: false, menuOpen: '' });
}

export function ObjectSearch() {
  const [objects, setObjects] = useState<SearchObject[] | null>(null);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const { activeId, status } = shellStore.get();
  const connName = status.name || activeId;
  const close = () => shellStore.set({ objectSearchOpen: false });
  const results = objects ? rankObjects(objects, query) : [];

  useEffect(() => {
    let current = true;
    objectIndexFor(activeId).then(
      (found) => current && setObjects(found),
      () => current && setObjects([]),
    );
    const before = document.activeElement as HTMLElement | null;
    input.current?.focus();
    return () => {
      current = false;
      if (before && document.contains(before)) before.focus();
    };
  }, [activeId]);
  useEffect(() => {
    list.current?.querySelector('.q-selected')?.scrollIntoView({ block: 'nearest' });
  }, [selected]);

  const choose = (i: number) => {
    const hit = results[i];
    if (!hit) return;
    close();
    const choice = chooseObject(hit.object);
    if ('toast' in choice) toast(choice.toast);
    else emitPageEvent('quorvel:view-ddl', choice.ddl);
  };
  const onKeyDown = pickListKeys(results.length, selected, setSelected, choose, close);

  return (
    <div className="q-backdrop q-palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="q-palette" role="dialog" aria-modal="true" aria-label="Go to Object" onKeyDown={onKeyDown}>
        <input
          ref={input}
          className="q-input q-palette-input"
          placeholder="Go to object…"
          aria-label="Object"
          role="combobox"
          aria-expanded="true"
          aria-controls="q-object-list"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
        />
        <div className="q-palette-list" id="q-object-list" role="listbox" ref={list}>
          {objects === null && <div className="q-palette-empty">Loading objects…</div>}
          {objects !== null && results.length === 0 && <div className="q-palette-empty">{objects.length ? 'No matching objects' : 'No objects'}</div>}
          {results.map((r, i) => (
            <div
              key={`${r.object.kind}:${r.display}`}
              role="option"
              aria-selected={i === selected}
              className={`q-palette-row${i === selected ? ' q-selected' : ''}`}
              onMouseMove={() => i !== selected && setSelected(i)}
              onClick={() => choose(i)}
            >
              <span className={`q-kind-chip q-kind-${r.object.kind}`}>{kindChip(r.object.kind)}</span>
              <span className="q-palette-title">{r.display}</span>
              <span className="q-kbd">{connName}</span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
