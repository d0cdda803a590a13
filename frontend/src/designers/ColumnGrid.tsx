// The table designer's grid of columns: one row of fields per column, usable by keyboard alone.
// Enter, ArrowDown and ArrowUp in the name, default and comment fields move to the same field of
// the next or previous row; Enter on the last row adds a row once this one has a name. The type
// field leaves these keys to its suggestions. Enter never runs anything.

import { useEffect, useId, useRef, type KeyboardEvent } from 'react';
import { emptyRow, type ColumnRow } from './table_sql';

// A grid row: the designer's row and the key that keeps its fields in place while rows move.
export type GridRow = ColumnRow & { key: number };

let nextKey = 1;
export const gridRow = (row: ColumnRow = emptyRow()): GridRow => ({ ...row, key: nextKey++ });

// The rows without the one at `index`; removing the only row leaves one empty row.
export function withoutRow(rows: readonly GridRow[], index: number): GridRow[] {
  const rest = rows.filter((_, i) => i !== index);
  return rest.length > 0 ? rest : [gridRow()];
}

export const columnTypes = ['int4', 'int8', 'int2', 'numeric', 'float8', 'boolean', 'text', 'varchar(255)', 'char(1)', 'uuid', 'json', 'jsonb', 'date', 'timestamptz', 'timestamp', 'time', 'interval', 'bytea', 'inet', 'text[]', 'int4[]'];

type TextField = 'name' | 'type' | 'default' | 'comment';

export function ColumnGrid({ rows, showPK, onChange }: { rows: readonly GridRow[]; showPK: boolean; onChange: (rows: GridRow[]) => void }) {
  const typesId = useId();
  const box = useRef<HTMLTableElement>(null);
  // The field to focus once the rows it is in have been rendered.
  const focusNext = useRef<{ key: number; field: string } | null>(null);

  useEffect(() => {
    const want = focusNext.current;
    if (!want) return;
    focusNext.current = null;
    box.current?.querySelector<HTMLElement>(`[data-row="${want.key}"][data-field="${want.field}"]`)?.focus();
  }, [rows]);

  const focusField = (key: number, field: string) => box.current?.querySelector<HTMLElement>(`[data-row="${key}"][data-field="${field}"]`)?.focus();
  const change = (index: number, patch: Partial<ColumnRow>) => onChange(rows.map((r, i) => (i === index ? { ...r, ...patch } : r)));
  const add = (field: string) => {
    const row = gridRow();
    focusNext.current = { key: row.key, field };
    onChange([...rows, row]);
  };
  const remove = (index: number) => {
    const next = withoutRow(rows, index);
    const stay = next[Math.min(index, next.length - 1)];
    focusNext.current = { key: stay.key, field: 'name' };
    onChange(next);
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>, index: number, field: TextField) => {
    const down = e.key === 'Enter' || e.key === 'ArrowDown';
    const up = e.key === 'ArrowUp';
    if ((!down && !up) || field === 'type') return;
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    const target = rows[index + (down ? 1 : -1)];
    if (target) focusField(target.key, field);
    else if (e.key === 'Enter' && rows[index].name.trim() !== '') add('name');
  };

  const text = (r: GridRow, index: number, field: TextField, label: string, placeholder: string) => (
    <input
      className="q-input"
      aria-label={`${label} of column ${index + 1}`}
      placeholder={placeholder}
      value={r[field]}
      list={field === 'type' ? typesId : undefined}
      spellCheck={false}
      autoComplete="off"
      data-row={r.key}
      data-field={field}
      onChange={(e) => change(index, { [field]: e.target.value })}
      onKeyDown={(e) => onKey(e, index, field)}
    />
  );

  return (
    <>
      <table ref={box} className="q-design-grid">
        <thead>
          <tr>
            <th scope="col">Column</th>
            <th scope="col">Type</th>
            <th scope="col" title="NOT NULL">
              NN
            </th>
            <th scope="col">Default</th>
            <th scope="col">Comment</th>
            {showPK && (
              <th scope="col" title="Primary key">
                PK
              </th>
            )}
            <th scope="col">
              <span className="q-design-hidden">Remove</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={r.key}>
              <td>{text(r, i, 'name', 'Name', 'col')}</td>
              <td>{text(r, i, 'type', 'Type', 'type')}</td>
              <td className="q-design-check">
                <input type="checkbox" title="NOT NULL" aria-label={`NOT NULL of column ${i + 1}`} checked={r.notNull} onChange={(e) => change(i, { notNull: e.target.checked })} />
              </td>
              <td>{text(r, i, 'default', 'Default', '—')}</td>
              <td>{text(r, i, 'comment', 'Comment', '—')}</td>
              {showPK && (
                <td className="q-design-check">
                  <input type="checkbox" title="Primary key" aria-label={`Primary key of column ${i + 1}`} checked={r.isPK} onChange={(e) => change(i, { isPK: e.target.checked })} />
                </td>
              )}
              <td>
                <button type="button" className="q-icon-button" title="Remove column" aria-label={`Remove column ${i + 1}`} onClick={() => remove(i)}>
                  ✕
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <datalist id={typesId}>
        {columnTypes.map((t) => (
          <option key={t} value={t} />
        ))}
      </datalist>
      <button type="button" className="q-button q-design-add" onClick={() => add('name')}>
        + Add column
      </button>
    </>
  );
}
