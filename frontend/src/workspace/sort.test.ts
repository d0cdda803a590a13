import { describe, expect, it } from 'vitest';
import { compareCells, sortOrder } from './sort';

describe('compareCells', () => {
  it.each([
    { a: null, b: null, want: 0 },
    { a: null, b: 1, want: -1 },
    { a: 'x', b: null, want: 1 },
    { a: 2, b: 10, want: -1 },
    { a: 9007199254740993n, b: 9007199254740992, want: 1 },
    { a: -5n, b: -5, want: 0 },
    { a: 10, b: '9', want: -1 },
    { a: 'B', b: 'a', want: 1 },
    { a: 'abc', b: 'ABC', want: 0 },
    { a: true, b: false, want: 1 },
    { a: { k: 2 }, b: { k: 10 }, want: 1 },
  ])('compares $a with $b as $want', ({ a, b, want }) => {
    expect(Math.sign(compareCells(a, b))).toBe(want);
  });
});

describe('sortOrder', () => {
  const rows = [[3], [null], ['b'], [1], [null], ['A']];
  it('puts nulls first ascending and keeps equal rows in order', () => {
    expect(sortOrder(rows, 0, true)).toEqual([1, 4, 3, 0, 5, 2]);
  });
  it('puts nulls last descending', () => {
    expect(sortOrder(rows, 0, false)).toEqual([2, 5, 0, 3, 1, 4]);
  });
});
