import { describe, expect, it } from 'vitest';
import { fillParams, findParams } from './params';

describe('query parameters', () => {
  it.each([
    { sql: 'select * from t where id = :id', names: ['id'] },
    { sql: 'select :a, :b, :a', names: ['a', 'b'] },
    { sql: 'select x::int, y::text from t where id = :id', names: ['id'] },
    { sql: "select 'a:b', ratio:x from t", names: [] },
    { sql: 'select :_first, :9bad, :Mixed_1', names: ['_first', 'Mixed_1'] },
    { sql: 'select 1', names: [] },
  ])('finds $names in $sql', ({ sql, names }) => {
    expect(findParams(sql)).toEqual(names);
  });

  it.each<{ sql: string; values: Record<string, string>; want: string }>([
    { sql: 'where id = :id and owner = :id', values: { id: '42' }, want: 'where id = 42 and owner = 42' },
    { sql: 'select x::int where a = :a', values: { a: "'it''s'" }, want: "select x::int where a = 'it''s'" },
    { sql: 'select :a, :ab', values: { a: '1', ab: '2' }, want: 'select 1, 2' },
    { sql: 'select :a, :b', values: { a: '$1' }, want: 'select $1, :b' },
  ])('fills $sql', ({ sql, values, want }) => {
    expect(fillParams(sql, values)).toBe(want);
  });
});
