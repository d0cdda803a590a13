import { describe, expect, it } from 'vitest';
import { allCells, cellRange, clickRow, emptySelection, inRange, keyMove, moveCell, rangeBounds, rowsOfRange, selectAll, selectedInOrder, type CellRange, type ClickKind, type Move, type Selection } from './selection';

const sel = (rows: number[], anchor: number | null): Selection => ({ rows: new Set(rows), anchor });

describe('row selection', () => {
  it.each<{ what: string; from: Selection; index: number; kind: ClickKind; rows: number[]; anchor: number | null }>([
    { what: 'a click selects one row', from: sel([1, 2], 1), index: 5, kind: 'plain', rows: [5], anchor: 5 },
    { what: 'toggle adds a row and moves the anchor', from: sel([1], 1), index: 4, kind: 'toggle', rows: [1, 4], anchor: 4 },
    { what: 'toggle removes a selected row', from: sel([1, 4], 4), index: 1, kind: 'toggle', rows: [4], anchor: 1 },
    { what: 'a range runs down from the anchor', from: sel([2], 2), index: 5, kind: 'range', rows: [2, 3, 4, 5], anchor: 2 },
    { what: 'a range runs up from the anchor', from: sel([6], 6), index: 4, kind: 'range', rows: [4, 5, 6], anchor: 6 },
    { what: 'a range without an anchor is a click', from: emptySelection, index: 3, kind: 'range', rows: [3], anchor: 3 },
  ])('$what', ({ from, index, kind, rows, anchor }) => {
    const next = clickRow(from, index, kind);
    expect(selectedInOrder(next)).toEqual(rows);
    expect(next.anchor).toBe(anchor);
  });

  it('selects every loaded row', () => {
    expect(selectedInOrder(selectAll(3))).toEqual([0, 1, 2]);
    expect(selectAll(0).rows.size).toBe(0);
  });
});

describe('the cell range under the keyboard', () => {
  const size = { rows: 100, cols: 5, page: 10 };
  const at = (row: number, col: number, anchorRow = row, anchorCol = col): CellRange => ({ anchor: { row: anchorRow, col: anchorCol }, current: { row, col } });
  it.each<{ what: string; from: CellRange | null; move: Move; extend: boolean; want: CellRange | null }>([
    { what: 'the first move without a range starts at the first cell', from: null, move: 'down', extend: false, want: at(0, 0) },
    { what: 'down moves one row', from: at(3, 2), move: 'down', extend: false, want: at(4, 2) },
    { what: 'up stops at the first row', from: at(0, 2), move: 'up', extend: false, want: at(0, 2) },
    { what: 'right stops at the last column', from: at(3, 4), move: 'right', extend: false, want: at(3, 4) },
    { what: 'a plain move collapses a range', from: at(5, 3, 2, 1), move: 'left', extend: false, want: at(5, 2) },
    { what: 'Home goes to the row start', from: at(7, 3), move: 'rowStart', extend: false, want: at(7, 0) },
    { what: 'End goes to the row end', from: at(7, 1), move: 'rowEnd', extend: false, want: at(7, 4) },
    { what: 'PageDown moves a page', from: at(7, 1), move: 'pageDown', extend: false, want: at(17, 1) },
    { what: 'PageDown stops at the last row', from: at(95, 1), move: 'pageDown', extend: false, want: at(99, 1) },
    { what: 'PageUp stops at the first row', from: at(4, 1), move: 'pageUp', extend: false, want: at(0, 1) },
    { what: 'the last row keeps the column', from: at(4, 3), move: 'last', extend: false, want: at(99, 3) },
    { what: 'shift extends from the anchor', from: at(2, 2), move: 'down', extend: true, want: at(3, 2, 2, 2) },
    { what: 'extending past the anchor flips the range', from: at(3, 2, 4, 3), move: 'up', extend: true, want: at(2, 2, 4, 3) },
  ])('$what', ({ from, move, extend, want }) => {
    expect(moveCell(from, move, extend, size)).toEqual(want);
  });

  it('has no cell to move to in an empty grid', () => {
    expect(moveCell(null, 'down', false, { rows: 0, cols: 3, page: 10 })).toBeNull();
    expect(allCells(0, 3)).toBeNull();
  });

  it('spans a rectangle whichever way it was drawn', () => {
    const r = at(1, 0, 3, 2);
    expect(rangeBounds(r)).toEqual({ top: 1, bottom: 3, left: 0, right: 2 });
    expect([inRange(r, 2, 1), inRange(r, 0, 1), inRange(r, 2, 3), inRange(null, 0, 0)]).toEqual([true, false, false, false]);
    expect(selectedInOrder(rowsOfRange(r))).toEqual([1, 2, 3]);
    expect(rowsOfRange(r).anchor).toBe(3);
  });

  it('selects every cell with Ctrl+A', () => {
    expect(rangeBounds(allCells(4, 3)!)).toEqual({ top: 0, bottom: 3, left: 0, right: 2 });
    expect(cellRange({ row: 2, col: 1 })).toEqual(at(2, 1));
  });
});

describe('the keys of the grid', () => {
  it.each([
    { key: 'ArrowDown', mod: false, want: 'down' },
    { key: 'ArrowDown', mod: true, want: 'last' },
    { key: 'ArrowUp', mod: true, want: 'first' },
    { key: 'ArrowLeft', mod: false, want: 'left' },
    { key: 'ArrowRight', mod: true, want: 'rowEnd' },
    { key: 'Home', mod: false, want: 'rowStart' },
    { key: 'End', mod: false, want: 'rowEnd' },
    { key: 'Home', mod: true, want: 'first' },
    { key: 'PageDown', mod: false, want: 'pageDown' },
    { key: 'a', mod: false, want: null },
    { key: 'Enter', mod: false, want: null },
  ])('$key (mod: $mod) moves $want', ({ key, mod, want }) => {
    expect(keyMove(key, mod)).toBe(want);
  });
});
