import { describe, expect, it } from 'vitest';
import { clickRow, emptySelection, selectAll, selectedInOrder, type ClickKind, type Selection } from './selection';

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
