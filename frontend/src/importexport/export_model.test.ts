import { describe, expect, it } from 'vitest';
import { exportDoneText, exportWrote, newExecId, parseRowLimit } from './export_model';

const refused = { error: '⚠ Row limit must be a whole number such as 1000 (or empty for all rows)' };

describe('the row limit field', () => {
  it.each<[string, { limit: number } | { error: string }]>([
    ['', { limit: 0 }],
    ['   ', { limit: 0 }],
    ['1000', { limit: 1000 }],
    [' 25 ', { limit: 25 }],
    ['007', { limit: 7 }],
    ['0', { limit: 0 }],
    ['abc', { limit: 0 }],
    ['-5', { limit: 0 }],
    ['1,000', refused],
    ['1.5', refused],
    ['10 rows', refused],
    ['1e3', refused],
    ['99999999999999999999', refused],
  ])('%j reads as %j', (text, want) => expect(parseRowLimit(text)).toEqual(want));
});

describe('an export run', () => {
  it('is named by the time and six base-36 characters', () => {
    expect(newExecId(1700000000123, 0.123456789)).toMatch(/^exp_1700000000123_[0-9a-z]{6}$/);
    // a random number with few digits still gives six characters
    expect(newExecId(5, 0.5)).toBe('exp_5_i00000');
    expect(newExecId()).not.toBe(newExecId());
  });

  it.each<[string, Parameters<typeof exportDoneText>[0], string, boolean]>([
    ['no answer', undefined, 'Export cancelled.', false],
    ['cancelled after writing rows', { cancelled: true, rowCount: 4000 }, 'Export cancelled.', false],
    ['done', { rowCount: 1000, path: '/tmp/out/big.csv' }, '✓ Exported 1000 row(s) to big.csv.', true],
    ['a Windows path', { rowCount: 2, path: 'C:\\data\\t.json' }, '✓ Exported 2 row(s) to t.json.', true],
    ['nothing matched', { rowCount: 0, path: '/tmp/e.csv' }, '✓ Exported 0 row(s) to e.csv.', false],
  ])('%s', (_, summary, text, wrote) => {
    expect(exportDoneText(summary)).toBe(text);
    expect(exportWrote(summary)).toBe(wrote);
  });
});
