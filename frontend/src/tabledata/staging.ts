// The changes staged in a table data tab: edited cells by row and column name, new rows and
// rows marked for deletion. Every operation returns a new value and leaves its input as it was.
// Rows are known by their key (their identity columns and values as JSON text), so staged
// changes stay attached to their rows across sorting and paging.

import type { ColumnMeta, QueryColumn, TableDataResult } from '../bridge';
import { kindOf, sameValue } from './values';

// A loaded row: its key, its identity values (text) and its cells as they arrived.
export interface LoadedRow {
  key: string;
  identity: string[];
  values: unknown[];
}

// One page of a table as the tab uses it.
export interface TablePage {
  columns: QueryColumn[];
  rows: LoadedRow[];
  // the identity columns rows of this page are addressed by (empty when not editable)
  identityColumns: string[];
  editable: boolean;
  reason: string;
  // per column, the column's editing facts (all false when the back end had none)
  meta: ColumnMeta[];
  page: number;
  estimate: number | bigint;
}

export interface CellEdit {
  column: string;
  original: unknown;
  value: unknown;
}

// The edited cells of one row, in the order they were first edited, with the identity of the
// page the edits were made on.
export interface RowEdit {
  key: string;
  identity: string[];
  identityColumns: string[];
  cells: CellEdit[];
}

// A new row: a local id counting up from 1, and the cells given a value (NULL included); every
// other column keeps its default.
export interface InsertRow {
  id: number;
  cells: { column: string; value: unknown }[];
}

export interface RowDelete {
  key: string;
  identity: string[];
  identityColumns: string[];
}

export interface Staged {
  edits: RowEdit[];
  inserts: InsertRow[];
  deletes: RowDelete[];
  nextInsertId: number;
}

export const nothingStaged: Staged = { edits: [], inserts: [], deletes: [], nextInsertId: 1 };

// A row's key: its identity columns and values as JSON text.
export function rowKey(identityColumns: readonly string[], identity: readonly string[]): string {
  return JSON.stringify([identityColumns, identity]);
}

// The page of a GetTableData answer. Rows of a page that is not editable (or that came without
// identities) get keys by position, which no edit is ever staged under.
export function readPage(result: TableDataResult): TablePage {
  const columns = result.columns ?? [];
  const identityColumns = result.identity?.editable ? (result.identity.columns ?? []) : [];
  const identities = result.rowIdentities ?? [];
  const editable = !!result.identity?.editable && identityColumns.length > 0;
  const rows = (result.rows ?? []).map((values, i): LoadedRow => {
    const identity = editable && identities[i] ? identities[i] : [];
    return { key: identity.length ? rowKey(identityColumns, identity) : `#${result.page}:${i}`, identity, values };
  });
  const meta = columns.map((c, i) => {
    const m = result.columnsMeta?.[i];
    return { name: c.name, notNull: !!m?.notNull, hasDefault: !!m?.hasDefault, multiDimArray: !!m?.multiDimArray };
  });
  return {
    columns,
    rows,
    identityColumns: editable ? identityColumns : [],
    editable: editable && rows.every((r) => r.identity.length > 0),
    reason: result.identity?.reason ?? '',
    meta,
    page: result.page,
    estimate: result.totalEstimatedRows ?? 0,
  };
}

// Edited cells + staged inserts + staged deletes.
export function pendingCount(s: Staged): number {
  return s.edits.reduce((n, e) => n + e.cells.length, 0) + s.inserts.length + s.deletes.length;
}

export function isDeleted(s: Staged, key: string): boolean {
  return s.deletes.some((d) => d.key === key);
}

export function cellEdit(s: Staged, key: string, column: string): CellEdit | undefined {
  return s.edits.find((e) => e.key === key)?.cells.find((c) => c.column === column);
}

// What a loaded row's cell shows: its staged value, else its loaded one.
export function shownValue(s: Staged, page: TablePage, row: LoadedRow, col: number): unknown {
  const edit = cellEdit(s, row.key, page.columns[col].name);
  return edit ? edit.value : row.values[col];
}

function withRowCells(s: Staged, row: RowEdit, cells: CellEdit[]): Staged {
  const others = s.edits.filter((e) => e.key !== row.key);
  if (!cells.length) return { ...s, edits: others };
  const at = s.edits.findIndex((e) => e.key === row.key);
  const next = { ...row, cells };
  return { ...s, edits: at < 0 ? [...others, next] : s.edits.map((e) => (e.key === row.key ? next : e)) };
}

// Commits `value` into a loaded row's column: back to the loaded value drops the cell's staged
// edit, anything else stages (loaded value, value). A row staged for deletion and a column the
// page does not have are left alone.
export function commitCell(s: Staged, page: TablePage, row: LoadedRow, column: string, value: unknown): Staged {
  const col = page.columns.findIndex((c) => c.name === column);
  if (col < 0 || isDeleted(s, row.key)) return s;
  const loaded = row.values[col];
  const current = s.edits.find((e) => e.key === row.key) ?? { key: row.key, identity: row.identity, identityColumns: page.identityColumns, cells: [] };
  const rest = current.cells.filter((c) => c.column !== column);
  if (sameValue(loaded, value, kindOf(page.columns[col].dataType))) return withRowCells(s, current, rest);
  const has = current.cells.some((c) => c.column === column);
  const cell = { column, original: loaded, value };
  return withRowCells(s, current, has ? current.cells.map((c) => (c.column === column ? cell : c)) : [...current.cells, cell]);
}

export function revertCell(s: Staged, key: string, column: string): Staged {
  const row = s.edits.find((e) => e.key === key);
  return row ? withRowCells(s, row, row.cells.filter((c) => c.column !== column)) : s;
}

// Drops the row's staged edits and its staged delete.
export function revertRow(s: Staged, key: string): Staged {
  return { ...s, edits: s.edits.filter((e) => e.key !== key), deletes: s.deletes.filter((d) => d.key !== key) };
}

// Stages the rows for deletion (their staged edits are dropped: they would not be written);
// `added` counts the rows that were not staged yet.
export function stageDeletes(s: Staged, page: TablePage, rows: readonly LoadedRow[]): { staged: Staged; added: number } {
  const fresh = rows.filter((r, i) => r.identity.length > 0 && !isDeleted(s, r.key) && rows.findIndex((o) => o.key === r.key) === i);
  if (!fresh.length) return { staged: s, added: 0 };
  const keys = new Set(fresh.map((r) => r.key));
  return {
    staged: {
      ...s,
      edits: s.edits.filter((e) => !keys.has(e.key)),
      deletes: [...s.deletes, ...fresh.map((r) => ({ key: r.key, identity: r.identity, identityColumns: page.identityColumns }))],
    },
    added: fresh.length,
  };
}

export function unstageDelete(s: Staged, key: string): Staged {
  return { ...s, deletes: s.deletes.filter((d) => d.key !== key) };
}

// Appends a new row with every cell at its default.
export function addInsert(s: Staged): Staged {
  return { ...s, inserts: [...s.inserts, { id: s.nextInsertId, cells: [] }], nextInsertId: s.nextInsertId + 1 };
}

export function removeInsert(s: Staged, id: number): Staged {
  return { ...s, inserts: s.inserts.filter((r) => r.id !== id) };
}

// Marks a new row's cell as left at its default.
export const useDefault: unique symbol = Symbol('default');

// Sets a new row's cell to `value` (null: NULL), or back to its default.
export function setInsertCell(s: Staged, id: number, column: string, value: unknown): Staged {
  return {
    ...s,
    inserts: s.inserts.map((r) => {
      if (r.id !== id) return r;
      const rest = r.cells.filter((c) => c.column !== column);
      return { ...r, cells: value === useDefault ? rest : [...rest, { column, value }] };
    }),
  };
}

// A new row's cell: its value, or useDefault.
export function insertValue(row: InsertRow, column: string): unknown {
  const cell = row.cells.find((c) => c.column === column);
  return cell ? cell.value : useDefault;
}
