// The change request of a table data tab, and the check that the staged changes still fit the
// table as last loaded.

import type { ApplyRequest, QueryColumn } from '../bridge';
import type { Staged, TablePage } from './staging';

// A row's identity as "(id=7)" or "(a=1, b=x)".
export function identityLabel(columns: readonly string[], identity: readonly string[]): string {
  return `(${columns.map((c, i) => `${c}=${identity[i] ?? ''}`).join(', ')})`;
}

const listed = (columns: readonly string[]) => `(${columns.join(', ')})`;
const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

// What keeps the staged changes from being saved against `page`: a column they name that the
// table no longer has, or rows identified by other columns than the table's rows now are.
// One line per problem, naming the column or row; empty when the changes fit.
export function staleChanges(s: Staged, page: Pick<TablePage, 'columns' | 'identityColumns'>): string[] {
  const names = new Set(page.columns.map((c) => c.name));
  const problems: string[] = [];
  const identityMoved = (row: { identity: string[]; identityColumns: string[] }, what: string) => {
    if (!sameList(row.identityColumns, page.identityColumns)) {
      const now = page.identityColumns.length ? `now by ${listed(page.identityColumns)}` : 'now not identifiable for editing';
      problems.push(`${what} ${identityLabel(row.identityColumns, row.identity)}: rows were identified by ${listed(row.identityColumns)}, ${now}`);
    }
  };
  const deleted = new Set(s.deletes.map((d) => d.key));
  for (const edit of s.edits) {
    if (deleted.has(edit.key)) continue;
    for (const cell of edit.cells) {
      if (!names.has(cell.column)) problems.push(`edit of row ${identityLabel(edit.identityColumns, edit.identity)}: column "${cell.column}" no longer exists`);
    }
    identityMoved(edit, 'edit of row');
  }
  for (const d of s.deletes) identityMoved(d, 'delete of row');
  for (const row of s.inserts) {
    for (const cell of row.cells) if (!names.has(cell.column)) problems.push(`new row ${row.id}: column "${cell.column}" no longer exists`);
  }
  return problems;
}

// The staged changes without those staleChanges names: edits and deletes of rows identified by
// other columns than `page`'s go, and so do cells of columns the table no longer has.
export function dropStale(s: Staged, page: Pick<TablePage, 'columns' | 'identityColumns'>): Staged {
  const names = new Set(page.columns.map((c) => c.name));
  const fits = (row: { identityColumns: string[] }) => sameList(row.identityColumns, page.identityColumns);
  return {
    ...s,
    edits: s.edits
      .filter(fits)
      .map((e) => ({ ...e, cells: e.cells.filter((c) => names.has(c.column)) }))
      .filter((e) => e.cells.length > 0),
    deletes: s.deletes.filter(fits),
    inserts: s.inserts.map((r) => ({ ...r, cells: r.cells.filter((c) => names.has(c.column)) })),
  };
}

// The request for EditService: one edit per row with edited cells (rows staged for deletion
// left out), one insert per new row with the cells given a value in column order (none: the
// row takes every default), one delete per staged delete. Values go as staged: loaded ones as
// they arrived (BigInt and numeric text digit for digit), typed ones as their text.
export function buildRequest(s: Staged, target: { connId: string; schema: string; table: string }, columns: readonly QueryColumn[]): ApplyRequest {
  const deleted = new Set(s.deletes.map((d) => d.key));
  const order = (name: string) => {
    const at = columns.findIndex((c) => c.name === name);
    return at < 0 ? columns.length : at;
  };
  return {
    connId: target.connId,
    schema: target.schema,
    table: target.table,
    edits: s.edits
      .filter((e) => !deleted.has(e.key) && e.cells.length > 0)
      .map((e) => ({
        identity: e.identity,
        identityColumns: e.identityColumns,
        changes: e.cells.map((c) => ({ column: c.column, original: c.original, value: c.value })),
      })),
    inserts: s.inserts.map((row) => ({
      columns: [...row.cells].sort((a, b) => order(a.column) - order(b.column)).map((c) => ({ column: c.column, value: c.value })),
    })),
    deletes: s.deletes.map((d) => ({ identity: d.identity, identityColumns: d.identityColumns })),
  };
}
