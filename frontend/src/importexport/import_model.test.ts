import { describe, expect, it } from 'vitest';
import type { ImportColumn, ImportResult } from '../bridge';
import { analysed, autoMap, buildImportRequest, buildPreview, defaultOptions, previewCell, resultText } from './import_model';

const col = (name: string, dataType = 'text'): ImportColumn => ({ name, dataType, notNull: false, hasDefault: false });
const table = [col('id', 'integer'), col('email'), col('Full Name'), col('note')];

describe('the automatic assignment', () => {
  it.each<[string, string[], number[]]>([
    ['names differing in case and surrounding space', ['ID', 'Email ', ' full name', 'extra'], [0, 1, 2, -1]],
    ['the first of two equal headers', ['email', 'EMAIL', 'id'], [2, 0, -1, -1]],
    ['no header in common', ['a', 'b'], [-1, -1, -1, -1]],
    ['an empty file', [], [-1, -1, -1, -1]],
  ])('%s', (_, headers, want) => expect(autoMap(headers, table)).toEqual(want));

  it('is redone by every analysis, dropping choices made by hand', () => {
    const withHeader = analysed({ headers: ['id', 'Email '], rows: [['1', 'a@x']] }, table);
    expect(withHeader.mapping).toEqual([0, 1, -1, -1]);
    const byHand = { ...withHeader, mapping: [1, 0, -1, -1] };
    expect(byHand.mapping).not.toEqual(withHeader.mapping);
    // "Header row" switched off: the back end names the columns itself
    const without = analysed({ headers: ['Column 1', 'Column 2'], rows: [['id', 'Email '], ['1', 'a@x']] }, table);
    expect(without).toEqual({ headers: ['Column 1', 'Column 2'], rows: [['id', 'Email '], ['1', 'a@x']], mapping: [-1, -1, -1, -1] });
    expect(analysed({ headers: null, rows: null }, table)).toEqual({ headers: [], rows: [], mapping: [-1, -1, -1, -1] });
  });
});

describe('the preview', () => {
  it.each<[string, string[], number, string, string | null]>([
    ['a field', ['1', 'x'], 1, '', 'x'],
    ['an empty field under the empty token', ['1', ''], 1, '', null],
    ['an empty field under another token', ['1', ''], 1, 'NA', ''],
    ['the token', ['1', 'NA'], 1, 'NA', null],
    ['a short row', ['1'], 3, '', null],
  ])('%s', (_, row, index, token, want) => expect(previewCell(row, index, token)).toBe(want));

  it('shows the first ten rows in the mapped table columns, in table column order', () => {
    const sample = Array.from({ length: 12 }, (_, i) => [`mail${i}`, String(i), i % 2 ? '' : 'n']);
    const preview = buildPreview(sample, table, [1, 0, -1, 2], '');
    expect(preview?.columns).toEqual(['id', 'email', 'note']);
    expect(preview?.sampled).toBe(12);
    expect(preview?.rows).toHaveLength(10);
    expect(preview?.rows.slice(0, 2)).toEqual([
      ['0', 'mail0', 'n'],
      ['1', 'mail1', null],
    ]);
  });

  it('is absent while nothing is mapped', () => expect(buildPreview([['1']], table, [-1, -1, -1, -1], '')).toBeNull());
});

describe('the import request', () => {
  const target = { connId: 'c7', schema: 's', table: 't' };

  it('lists only mapped columns, in table column order, and keeps the connection', () => {
    const request = buildImportRequest(target, '/f.csv', defaultOptions, table, [3, -1, 0, 1], 'continue');
    expect(request).toEqual({
      connId: 'c7',
      schema: 's',
      table: 't',
      path: '/f.csv',
      options: defaultOptions,
      mapping: [
        { targetColumn: 'id', csvIndex: 3 },
        { targetColumn: 'Full Name', csvIndex: 0 },
        { targetColumn: 'note', csvIndex: 1 },
      ],
      continueOnError: true,
    });
    expect(buildImportRequest(target, '/f.csv', defaultOptions, table, [0, -1, -1, -1], 'atomic').continueOnError).toBe(false);
  });

  it.each([
    ['', '"'],
    ["'", "'"],
  ])('sends the quote field %j as %j', (quote, sent) => expect(buildImportRequest(target, '/f.csv', { ...defaultOptions, quote }, table, [0], 'atomic').options.quote).toBe(sent));
});

describe('the result', () => {
  it.each<[string, ImportResult, ReturnType<typeof resultText>]>([
    ['all rows in one go', { imported: 3, skipped: 0, errors: null, mode: 'atomic' }, { summary: '✓ Imported 3 row(s) (atomic).', skippedTitle: '', lines: [], more: '' }],
    [
      'skipped rows, all listed',
      { imported: 2, skipped: 2, errors: [{ line: 3, message: 'bad' }, { line: 5, message: 'worse' }], mode: 'continue' },
      { summary: '✓ Imported 2 row(s), skipped 2 (continue).', skippedTitle: 'Skipped rows (2)', lines: ['Line 3: bad', 'Line 5: worse'], more: '' },
    ],
    [
      'more skipped than listed',
      { imported: 0, skipped: 150, errors: [{ line: 2, message: 'x' }], mode: 'continue' },
      { summary: '✓ Imported 0 row(s), skipped 150 (continue).', skippedTitle: 'Skipped rows (150)', lines: ['Line 2: x'], more: '…and 149 more' },
    ],
  ])('%s', (_, result, want) => expect(resultText(result)).toEqual(want));
});
