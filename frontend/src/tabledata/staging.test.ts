import { describe, expect, it } from 'vitest';
import { stringifyJson, type TableDataResult } from '../bridge';
import { buildRequest, dropStale, staleChanges } from './request';
import {
  addInsert,
  cellEdit,
  commitCell,
  insertValue,
  nothingStaged,
  pendingCount,
  readPage,
  removeInsert,
  revertCell,
  revertRow,
  setInsertCell,
  shownValue,
  stageDeletes,
  unstageDelete,
  useDefault,
  type Staged,
} from './staging';

// A page of public.items keyed by id: an int8 beyond 2^53, numeric text, jsonb text, an array,
// bytea text and a nullable note.
function itemsPage(overrides: Partial<TableDataResult> = {}) {
  return readPage({
    columns: [
      { name: 'id', dataType: 'int8' },
      { name: 'price', dataType: 'numeric' },
      { name: 'doc', dataType: 'jsonb' },
      { name: 'tags', dataType: 'text[]' },
      { name: 'raw', dataType: 'bytea' },
      { name: 'note', dataType: 'text' },
    ],
    rows: [
      [9007199254740993n, '12.50', '{"a": 1}', '{x,"y z"}', '\\x00ff', null],
      [2, '0.10000000000000000001', null, '{}', '\\x', 'two'],
    ],
    page: 1,
    pageSize: 100,
    totalEstimatedRows: 2,
    rowCount: 2,
    executionTimeMs: 1,
    identity: { strategy: 'pk', columns: ['id'], editable: true },
    rowIdentities: [['9007199254740993'], ['2']],
    columnsMeta: [
      { name: 'id', notNull: true, hasDefault: true, multiDimArray: false },
      { name: 'price', notNull: true, hasDefault: false, multiDimArray: false },
      { name: 'doc', notNull: false, hasDefault: false, multiDimArray: false },
      { name: 'tags', notNull: false, hasDefault: false, multiDimArray: false },
      { name: 'raw', notNull: false, hasDefault: false, multiDimArray: false },
      { name: 'note', notNull: false, hasDefault: false, multiDimArray: false },
    ],
    ...overrides,
  });
}

const page = itemsPage();
const [first, second] = page.rows;
const target = { connId: 'c1', schema: 'public', table: 'items' };

describe('committing a cell', () => {
  it.each([
    { why: 'typed text on a NULL cell is an edit', row: first, column: 'note', value: '', pending: 1 },
    { why: 'NULL on a NULL cell is no edit', row: first, column: 'note', value: null, pending: 0 },
    { why: 'the loaded text again is no edit', row: second, column: 'note', value: 'two', pending: 0 },
    { why: 'a json edit of white space only is no edit', row: first, column: 'doc', value: '{ "a" :1 }', pending: 0 },
    { why: 'a json edit of a value is an edit', row: first, column: 'doc', value: '{"a": 2}', pending: 1 },
    { why: 'an array re-quoted is no edit', row: first, column: 'tags', value: '{"x","y z"}', pending: 0 },
    { why: 'an array with an empty element is an edit', row: second, column: 'tags', value: '{""}', pending: 1 },
    { why: 'an int8 typed with its digits is no edit', row: first, column: 'id', value: '9007199254740993', pending: 0 },
    { why: 'bytea text typed again is no edit', row: first, column: 'raw', value: '\\x00ff', pending: 0 },
    { why: 'a column the page lacks is ignored', row: first, column: 'gone', value: 'x', pending: 0 },
  ])('$why', ({ row, column, value, pending }) => {
    expect(pendingCount(commitCell(nothingStaged, page, row, column, value))).toBe(pending);
  });

  it('back to the loaded value drops the edit and the pending count goes down', () => {
    let s = commitCell(nothingStaged, page, second, 'note', 'changed');
    s = commitCell(s, page, second, 'price', '1');
    expect(pendingCount(s)).toBe(2);
    expect(shownValue(s, page, second, 5)).toBe('changed');
    s = commitCell(s, page, second, 'note', 'two');
    expect(pendingCount(s)).toBe(1);
    expect(cellEdit(s, second.key, 'note')).toBeUndefined();
    expect(shownValue(s, page, second, 5)).toBe('two');
    s = commitCell(s, page, second, 'price', '0.10000000000000000001');
    expect(s.edits).toEqual([]);
  });

  it('keys edits by column name, so another column order finds them', () => {
    const s = commitCell(nothingStaged, page, second, 'note', 'x');
    const reordered = itemsPage({ columns: [...(page.columns.slice(5)), ...page.columns.slice(0, 5)], rows: [['two', 2, '0.1', null, '{}', '\\x']], rowIdentities: [['2']] });
    expect(shownValue(s, reordered, reordered.rows[0], 0)).toBe('x');
    expect(staleChanges(s, reordered)).toEqual([]);
  });
});

describe('deleting rows', () => {
  it('drops the staged edits of a deleted row, and they are not sent', () => {
    let s = commitCell(nothingStaged, page, first, 'note', 'x');
    s = commitCell(s, page, second, 'note', 'y');
    const { staged, added } = stageDeletes(s, page, [first, first]);
    expect(added).toBe(1);
    expect(pendingCount(staged)).toBe(2);
    expect(cellEdit(staged, first.key, 'note')).toBeUndefined();
    expect(commitCell(staged, page, first, 'note', 'again')).toBe(staged);
    const request = buildRequest(staged, target, page.columns);
    expect(request.edits.map((e) => e.identity)).toEqual([['2']]);
    expect(request.deletes).toEqual([{ identity: ['9007199254740993'], identityColumns: ['id'] }]);
    expect(stageDeletes(staged, page, [first]).added).toBe(0);
  });

  it('revert row unstages the delete; unstage delete alone keeps the other rows', () => {
    const { staged } = stageDeletes(nothingStaged, page, [first, second]);
    expect(pendingCount(revertRow(staged, first.key))).toBe(1);
    expect(unstageDelete(staged, second.key).deletes.map((d) => d.key)).toEqual([first.key]);
  });

  it('revert cell drops one cell and keeps the rest of the row', () => {
    let s = commitCell(nothingStaged, page, second, 'note', 'x');
    s = commitCell(s, page, second, 'doc', '{}');
    expect(revertCell(s, second.key, 'note').edits[0].cells.map((c) => c.column)).toEqual(['doc']);
  });
});

describe('new rows', () => {
  it('start at their defaults; NULL, a value and default again are told apart', () => {
    let s: Staged = addInsert(addInsert(nothingStaged));
    expect(s.inserts.map((r) => r.id)).toEqual([1, 2]);
    expect(insertValue(s.inserts[0], 'note')).toBe(useDefault);
    s = setInsertCell(s, 1, 'note', null);
    s = setInsertCell(s, 1, 'price', '3.10');
    s = setInsertCell(s, 2, 'note', '');
    s = setInsertCell(s, 2, 'note', useDefault);
    expect(insertValue(s.inserts[0], 'note')).toBeNull();
    expect(buildRequest(s, target, page.columns).inserts).toEqual([
      { columns: [{ column: 'price', value: '3.10' }, { column: 'note', value: null }] },
      { columns: [] },
    ]);
    expect(pendingCount(removeInsert(s, 1))).toBe(1);
  });
});

describe('the change request', () => {
  it('is written byte for byte, int8 and numeric digits exact', () => {
    let s = commitCell(nothingStaged, page, first, 'price', '12.500000000000000000001');
    s = commitCell(s, page, first, 'raw', '\\x0001');
    s = commitCell(s, page, second, 'tags', '{"a,b",NULL}');
    s = commitCell(s, page, second, 'id', '9223372036854775807');
    s = setInsertCell(addInsert(s), 1, 'doc', '{"k": 1}');
    expect(stringifyJson(buildRequest(s, target, page.columns))).toBe(
      '{"connId":"c1","schema":"public","table":"items","edits":[' +
        '{"identity":["9007199254740993"],"identityColumns":["id"],"changes":[' +
        '{"column":"price","original":"12.50","value":"12.500000000000000000001"},{"column":"raw","original":"\\\\x00ff","value":"\\\\x0001"}]},' +
        '{"identity":["2"],"identityColumns":["id"],"changes":[' +
        '{"column":"tags","original":"{}","value":"{\\"a,b\\",NULL}"},{"column":"id","original":2,"value":"9223372036854775807"}]}],' +
        '"inserts":[{"columns":[{"column":"doc","value":"{\\"k\\": 1}"}]}],"deletes":[]}',
    );
  });

  it('sends a BigInt original with all its digits', () => {
    const s = commitCell(nothingStaged, page, first, 'id', '1');
    expect(stringifyJson(buildRequest(s, target, page.columns).edits[0].changes[0])).toBe('{"column":"id","original":9007199254740993,"value":"1"}');
  });
});

describe('staged changes after the table changed', () => {
  const staged = () => {
    let s = commitCell(nothingStaged, page, second, 'note', 'x');
    s = stageDeletes(s, page, [first]).staged;
    return setInsertCell(addInsert(s), 1, 'note', 'n');
  };

  it('are refused naming the column that is gone, and kept', () => {
    const s = staged();
    const without = itemsPage({ columns: page.columns.slice(0, 5), rows: [] });
    expect(staleChanges(s, without)).toEqual(['edit of row (id=2): column "note" no longer exists', 'new row 1: column "note" no longer exists']);
    expect(pendingCount(s)).toBe(3);
    const dropped = dropStale(s, without);
    expect(staleChanges(dropped, without)).toEqual([]);
    expect([dropped.edits, dropped.deletes.length, dropped.inserts]).toEqual([[], 1, [{ id: 1, cells: [] }]]);
  });

  it('are refused naming the rows when the identity columns changed', () => {
    const rekeyed = itemsPage({ identity: { strategy: 'ctid', columns: ['ctid', 'xmin'], editable: true }, rowIdentities: [['(0,1)', '7'], ['(0,2)', '7']] });
    expect(staleChanges(staged(), rekeyed)).toEqual([
      'edit of row (id=2): rows were identified by (id), now by (ctid, xmin)',
      'delete of row (id=9007199254740993): rows were identified by (id), now by (ctid, xmin)',
    ]);
    const locked = itemsPage({ identity: { strategy: 'none', columns: null, editable: false, reason: 'Views are not editable.' }, rowIdentities: undefined });
    expect(staleChanges(staged(), locked)[0]).toBe('edit of row (id=2): rows were identified by (id), now not identifiable for editing');
    const dropped = dropStale(staged(), rekeyed);
    expect([dropped.edits, dropped.deletes, dropped.inserts.length]).toEqual([[], [], 1]);
  });

  it('fit a reload that changed nothing', () => {
    expect(staleChanges(staged(), itemsPage())).toEqual([]);
  });
});

describe('reading a page', () => {
  it('keys rows by identity, and a page without identity is not editable', () => {
    expect(first.key).toBe('[["id"],["9007199254740993"]]');
    const view = itemsPage({ identity: { strategy: 'none', columns: null, editable: false, reason: 'Views are not editable.' }, rowIdentities: undefined });
    expect(view.editable).toBe(false);
    expect(view.reason).toBe('Views are not editable.');
    expect(stageDeletes(nothingStaged, view, view.rows).added).toBe(0);
    expect(readPage({ ...itemsPage(), columns: null, rows: null, identity: { strategy: 'pk', columns: ['id'], editable: true }, page: 3, pageSize: 100, totalEstimatedRows: 0, rowCount: 0, executionTimeMs: 0 } as TableDataResult).rows).toEqual([]);
  });
});
