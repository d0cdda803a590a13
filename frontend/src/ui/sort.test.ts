import { describe, expect, it } from 'vitest';
import { compareCells, intervalMicros, sortKindOf, sortOrder } from './sort';

describe('compareCells of a text column', () => {
  it.each([
    { a: null, b: null, want: 0 },
    { a: null, b: 1, want: 1 },
    { a: 'x', b: null, want: -1 },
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

describe('compareCells of a numeric column compares the exact value', () => {
  it.each([
    { a: '10.5', b: '9.2', want: 1 },
    { a: '12.5', b: '12.50', want: 0 },
    { a: '12.50', b: '9.2', want: 1 },
    { a: '-1', b: '-0.5', want: -1 },
    { a: '-10', b: '-9', want: -1 },
    { a: '0', b: '-0.000', want: 0 },
    { a: '0.001', b: '0', want: 1 },
    { a: '12345678901234567890.123456789', b: '12345678901234567890.123456788', want: 1 },
    { a: '0.30000000000000000001', b: '0.3', want: 1 },
    { a: '100000000000000000001', b: '1e20', want: 1 },
    { a: 1.5e-7, b: '0.00000015', want: 0 },
    { a: 9223372036854775807n, b: '9223372036854775806', want: 1 },
    { a: 'NaN', b: 'Infinity', want: 1 },
    { a: 'Infinity', b: '99999999999999999999', want: 1 },
    { a: '-Infinity', b: '-99999999999999999999', want: -1 },
    { a: 'NaN', b: null, want: -1 },
    { a: '$1,234.50', b: '$999.99', want: 1 },
    { a: '-$1,234.50', b: '$0.00', want: -1 },
    { a: '($5.00)', b: '-$4.00', want: -1 },
    { a: '$1,234.50', b: '$1,234.5', want: 0 },
  ])('compares $a with $b as $want', ({ a, b, want }) => {
    expect(Math.sign(compareCells(a, b, 'number'))).toBe(want);
  });
});

describe('intervalMicros', () => {
  const day = 86_400_000_000n;
  it.each([
    { text: '00:00:00', want: 0n },
    { text: '1 day', want: day },
    { text: '1 mon', want: 30n * day },
    { text: '1 year 2 mons 3 days 04:05:06.5', want: (12n * 30n + 60n + 3n) * day + 14_706_500_000n },
    { text: '-1 days +02:00:00', want: -day + 7_200_000_000n },
    { text: '-00:00:01.25', want: -1_250_000n },
    { text: '@ 1 day 2 hours ago', want: -(day + 7_200_000_000n) },
    { text: 'P1Y2M3DT4H5M6.5S', want: (12n * 30n + 60n + 3n) * day + 14_706_500_000n },
    { text: 'PT-1.5S', want: -1_500_000n },
    { text: '1-2 3 4:05:06', want: (12n * 30n + 60n + 3n) * day + 14_706_000_000n },
    { text: 'soon', want: null },
  ])('reads "$text"', ({ text, want }) => {
    expect(intervalMicros(text)).toBe(want);
  });

  it('orders intervals by their length, not their text', () => {
    const rows = [['1 day'], ['23:00:00'], [null], ['1 mon'], ['-1 days'], ['2 days']];
    expect(sortOrder(rows, 0, true, 'interval')).toEqual([4, 1, 0, 5, 3, 2]);
  });
});

describe('sortOrder', () => {
  const rows = [[3], [null], ['b'], [1], [null], ['A']];
  it('puts nulls last ascending and keeps equal rows in order', () => {
    expect(sortOrder(rows, 0, true)).toEqual([3, 0, 5, 2, 1, 4]);
  });
  it('puts nulls last descending', () => {
    expect(sortOrder(rows, 0, false)).toEqual([2, 5, 0, 3, 1, 4]);
  });
  it('sorts a numeric column by value, NaN above every number', () => {
    const numeric = [['10.5'], ['9.2'], [null], ['-1'], ['NaN'], ['12.50'], ['12.5']];
    expect(sortOrder(numeric, 0, true, 'number')).toEqual([3, 1, 0, 5, 6, 4, 2]);
    expect(sortOrder(numeric, 0, false, 'number')).toEqual([4, 5, 6, 0, 1, 3, 2]);
  });
});

describe('sortKindOf', () => {
  it.each([
    ['int2', 'number'],
    ['int8', 'number'],
    ['float8', 'number'],
    ['numeric', 'number'],
    ['money', 'number'],
    ['oid', 'number'],
    ['interval', 'interval'],
    ['text', 'text'],
    ['int4[]', 'text'],
    [undefined, 'text'],
  ])('sorts %s as %s', (type, kind) => {
    expect(sortKindOf(type)).toBe(kind);
  });
});
