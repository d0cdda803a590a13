// A pick list in a modal box (the command palette, "Go to Object…"): a text field that filters
// and a list of entries under it. The arrows move the selection round the list, Enter or a
// click chooses an entry (the list closes first), Escape or a click outside closes, and the
// focus goes back where it was when the list closes.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { pickListKeys } from './pick_keys';

export interface PickListProps<T> {
  // the dialog's accessible name, the field's placeholder and accessible name
  label: string;
  placeholder: string;
  inputLabel: string;
  // the id of the list element (the field's aria-controls)
  listId: string;
  // the entries matching `query`; null while they load
  entries: (query: string) => T[] | null;
  entryKey: (entry: T) => string;
  // the inside of one entry's row
  row: (entry: T) => ReactNode;
  // the line shown instead of entries: while loading (`entries` gave null) or when none match
  emptyText: (loading: boolean) => string;
  // extra attributes of an entry's row (e.g. a data- attribute tests find it by)
  rowData?: (entry: T) => Record<string, string>;
  onChoose: (entry: T) => void;
  onClose: () => void;
}

export function PickList<T>(p: PickListProps<T>) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const entries = p.entries(query);
  const shown = entries ?? [];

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

  const choose = (i: number) => {
    const entry = shown[i];
    if (entry === undefined) return;
    p.onClose();
    p.onChoose(entry);
  };
  const onKeyDown = pickListKeys(shown.length, selected, setSelected, choose, p.onClose);

  return (
    <div className="q-backdrop q-palette-backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.onClose()}>
      <div className="q-palette" role="dialog" aria-modal="true" aria-label={p.label} onKeyDown={onKeyDown}>
        <input
          ref={input}
          className="q-input q-palette-input"
          placeholder={p.placeholder}
          aria-label={p.inputLabel}
          role="combobox"
          aria-expanded="true"
          aria-controls={p.listId}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
        />
        <div className="q-palette-list" id={p.listId} role="listbox" ref={list}>
          {shown.length === 0 && <div className="q-palette-empty">{p.emptyText(entries === null)}</div>}
          {shown.map((entry, i) => (
            <div
              key={p.entryKey(entry)}
              role="option"
              aria-selected={i === selected}
              {...p.rowData?.(entry)}
              className={`q-palette-row${i === selected ? ' q-selected' : ''}`}
              onMouseMove={() => i !== selected && setSelected(i)}
              onClick={() => choose(i)}
            >
              {p.row(entry)}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
