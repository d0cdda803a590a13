import { describe, expect, it } from 'vitest';
import { gridRow, withoutRow } from './ColumnGrid';
import { emptyRow } from './table_sql';

describe('removing a row of the table designer', () => {
  const rows = [gridRow({ ...emptyRow(), name: 'a' }), gridRow({ ...emptyRow(), name: 'b' })];

  it('keeps the other rows with their keys, in order', () => {
    expect(withoutRow(rows, 0)).toEqual([rows[1]]);
  });

  it('leaves one empty text row when the last one goes', () => {
    const [left] = withoutRow(withoutRow(rows, 1), 0);
    expect(left).toEqual({ ...emptyRow(), key: left.key });
    expect([rows[0].key, rows[1].key]).not.toContain(left.key);
  });
});
