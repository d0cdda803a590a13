// The grid of a table data tab: new rows on top, then the page's rows in display order, each
// cell showing its staged value. Edited cells are marked dirty, rows staged for deletion
// deleted; a new row's cell left at its default reads "DEFAULT", or "required" when its column
// is NOT NULL without a default. The grid only draws and reports: the tab owns every state.

import { useEffect, useRef } from 'react';
import type { ColumnMeta } from '../bridge';
import { mac } from '../app';
import { CellEditor, type EditorEnd } from './CellEditor';
import { cellEdit, insertValue, isDeleted, shownValue, useDefault, type InsertRow, type LoadedRow, type Staged, type TablePage } from './staging';
import { cellDisplay, kindOf, plainText } from './values';

// A row of the grid: a loaded one or a new one.
export type Target = { kind: 'row'; row: LoadedRow } | { kind: 'insert'; row: InsertRow };

// The grid key of a row: a loaded row's key, "+" and the id for a new row.
export const targetKey = (t: Target) => (t.kind === 'row' ? t.row.key : `+${t.row.id}`);

export interface Sort {
  column: number;
  ascending: boolean;
}

// A cell of the grid by row key and column position.
export interface GridCell {
  key: string;
  col: number;
}

export type ClickKind = 'plain' | 'toggle' | 'range';

interface Props {
  page: TablePage;
  staged: Staged;
  // the page's rows in display order
  rows: LoadedRow[];
  sort: Sort | null;
  selection: ReadonlySet<string>;
  focused: GridCell | null;
  editing: GridCell | null;
  onSort: (column: number) => void;
  onClickCell: (target: Target, col: number, how: ClickKind) => void;
  onEdit: (target: Target, col: number) => void;
  onMenu: (target: Target, col: number, x: number, y: number) => void;
  onEditorEnd: (end: EditorEnd) => void;
  onEnter: () => void;
}

// The text an in-place editor starts with: the cell's text, empty for NULL and default.
export function editorText(value: unknown): string {
  return value === useDefault ? '' : plainText(value);
}

function defaultMark(meta: ColumnMeta | undefined) {
  return meta?.notNull && !meta.hasDefault
    ? { className: 'q-td-required', text: 'required', title: 'NOT NULL, no default — a value is required' }
    : { className: 'q-td-default', text: 'DEFAULT', title: 'Database default will be used' };
}

export function DataGrid(p: Props) {
  const { page, staged } = p;
  const scroller = useRef<HTMLDivElement>(null);
  // The keyboard comes back to the grid when an in-place editor closes.
  const wasEditing = useRef(false);
  useEffect(() => {
    if (wasEditing.current && !p.editing && !document.querySelector('[data-modal="true"]')) scroller.current?.focus({ preventScroll: true });
    wasEditing.current = !!p.editing;
  }, [p.editing]);
  const cell = (target: Target, col: number, value: unknown, dirty: boolean) => {
    const key = targetKey(target);
    const editing = p.editing?.key === key && p.editing.col === col;
    const focused = p.focused?.key === key && p.focused.col === col;
    const kind = kindOf(page.columns[col].dataType);
    let look: { className: string; text: string; title: string };
    if (value === useDefault) look = defaultMark(page.meta[col]);
    else if (value === null || value === undefined) look = { className: 'q-td-null', text: 'NULL', title: '' };
    else {
      const { text, tooltip } = cellDisplay(value, kind);
      look = { className: '', text, title: tooltip };
    }
    const classes = ['q-td-cell', look.className, dirty ? 'q-td-dirty' : '', focused ? 'q-td-focused' : ''].filter(Boolean).join(' ');
    return (
      <td
        key={col}
        role="gridcell"
        data-col={col}
        className={classes}
        title={editing ? undefined : look.title || undefined}
        onClick={(e) => p.onClickCell(target, col, e.shiftKey ? 'range' : (mac ? e.metaKey : e.ctrlKey) ? 'toggle' : 'plain')}
        onDoubleClick={() => p.onEdit(target, col)}
        onContextMenu={(e) => {
          e.preventDefault();
          p.onMenu(target, col, e.clientX, e.clientY);
        }}
      >
        {editing ? <CellEditor kind={kind} initial={editorText(value)} onEnd={p.onEditorEnd} /> : look.text}
      </td>
    );
  };

  const inserts = staged.inserts.map((row) => {
    const target: Target = { kind: 'insert', row };
    return (
      <tr key={`+${row.id}`} data-key={`+${row.id}`} className="q-td-row q-td-inserted" aria-label={`New row ${row.id}`}>
        <th className="q-td-rowmark" scope="row">+</th>
        {page.columns.map((c, col) => cell(target, col, insertValue(row, c.name), false))}
      </tr>
    );
  });

  const loaded = p.rows.map((row) => {
    const target: Target = { kind: 'row', row };
    const deleted = isDeleted(staged, row.key);
    const selected = p.selection.has(row.key);
    return (
      <tr
        key={row.key}
        data-key={row.key}
        aria-selected={selected}
        className={`q-td-row${deleted ? ' q-td-deleted' : ''}${selected ? ' q-td-selected' : ''}`}
        // keeps a shift-click from selecting the page's text
        onMouseDown={(e) => e.shiftKey && e.preventDefault()}
      >
        <th className="q-td-rowmark" scope="row">
          {deleted ? '−' : ''}
        </th>
        {page.columns.map((c, col) => cell(target, col, shownValue(staged, page, row, col), !!cellEdit(staged, row.key, c.name)))}
      </tr>
    );
  });

  return (
    <div
      className="q-td-scroll"
      ref={scroller}
      data-testid="table-grid"
      tabIndex={0}
      aria-label="Table data"
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) {
          e.preventDefault();
          p.onEnter();
        }
      }}
    >
      <table className="q-td-grid" role="grid">
        <thead>
          <tr>
            <th className="q-td-rowmark" />
            {page.columns.map((c, col) => (
              <th key={col} scope="col" title={`Type: ${c.dataType}`} aria-sort={p.sort?.column === col ? (p.sort.ascending ? 'ascending' : 'descending') : undefined}>
                <button type="button" className="q-td-sort" onClick={() => p.onSort(col)}>
                  {c.name}
                  {p.sort?.column === col && <span className="q-sort-mark">{p.sort.ascending ? ' ▲' : ' ▼'}</span>}
                </button>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {inserts}
          {loaded}
          {!inserts.length && !loaded.length && (
            <tr>
              <td className="q-td-empty" colSpan={page.columns.length + 1}>
                No rows on this page.
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
}
