import { describe, expect, it } from 'vitest';
import type { HistoryEntry } from '../bridge';
import { connectionOptions, filterHistory, historyOutcome, sqlPreview } from './history_model';

const entry = (patch: Partial<HistoryEntry>): HistoryEntry => ({ id: 1, sql: 'select 1', started_at_ms: 0, duration_ms: 5, success: true, row_count: 1, is_select: true, ...patch });

describe('history filtering', () => {
  const entries = [
    entry({ id: 3, sql: 'SELECT * FROM Orders', conn_id: 'a' }),
    entry({ id: 2, sql: 'update orders set x = 1', conn_id: 'b' }),
    entry({ id: 1, sql: 'select now()' }),
  ];
  it.each([
    { text: '', connId: '', ids: [3, 2, 1] },
    { text: 'orders', connId: '', ids: [3, 2] },
    { text: 'ORDERS', connId: 'b', ids: [2] },
    { text: 'now', connId: 'a', ids: [] },
  ])('text "$text" on connection "$connId" keeps $ids', ({ text, connId, ids }) => {
    expect(filterHistory(entries, { text, connId }).map((e) => e.id)).toEqual(ids);
  });

  it('offers each connection once, in first-seen order, by profile name or id', () => {
    const list = [entry({ conn_id: 'b' }), entry({ conn_id: '' }), entry({ conn_id: 'a' }), entry({ conn_id: 'b' })];
    expect(connectionOptions(list, { a: 'Primary' })).toEqual([
      { id: 'b', label: 'b' },
      { id: 'a', label: 'Primary' },
    ]);
  });
});

describe('history rows', () => {
  it.each([
    { e: entry({ success: false, duration_ms: 12 }), want: '12 ms · failed' },
    { e: entry({ row_count: 1 }), want: '1 row · 5 ms' },
    { e: entry({ row_count: 250 }), want: '250 rows · 5 ms' },
    { e: entry({ is_select: false, row_count: 3 }), want: '3 affected · 5 ms' },
  ])('outcome $want', ({ e, want }) => {
    expect(historyOutcome(e)).toBe(want);
  });

  it('collapses white space and cuts the SQL at 140 characters', () => {
    expect(sqlPreview('select\n\t a,   b\nfrom t ')).toBe('select a, b from t');
    const long = 'x'.repeat(150);
    expect(sqlPreview(long)).toBe(`${'x'.repeat(140)}…`);
    expect(sqlPreview('y'.repeat(140))).toBe('y'.repeat(140));
  });
});
