// The CSV import dialog's rules, apart from its view: the automatic assignment of CSV columns
// to table columns, the preview, the request the Import button sends and the text of its result.

import type { AnalyzeResult, CsvOptions, ImportColumn, ImportRequest, ImportResult } from '../bridge';

export type ImportMode = 'atomic' | 'continue';

export const defaultOptions: CsvOptions = { hasHeader: true, delimiter: ',', quote: '"', nullToken: '', encoding: 'utf-8' };

export const delimiterChoices: { label: string; value: string }[] = [
  { label: 'Comma', value: ',' },
  { label: 'Tab', value: '\t' },
  { label: 'Semicolon', value: ';' },
  { label: 'Pipe', value: '|' },
];

export const encodingChoices: CsvOptions['encoding'][] = ['utf-8', 'latin1', 'windows-1252'];

// "skip": the table column gets no CSV column
export const skip = -1;

const key = (name: string) => name.trim().toLowerCase();

// For each table column, the index of the first CSV header with the same trimmed, lower-cased
// name, or `skip`.
export function autoMap(headers: readonly string[], columns: readonly ImportColumn[]): number[] {
  const keys = headers.map(key);
  return columns.map((c) => keys.indexOf(key(c.name)));
}

export interface Sample {
  headers: string[];
  rows: string[][];
  // the CSV index of each table column, or `skip`
  mapping: number[];
}

// The state an analysis leaves: its headers and rows (none for an empty file) and the automatic
// assignment, which replaces whatever was chosen by hand before.
export function analysed(result: AnalyzeResult, columns: readonly ImportColumn[]): Sample {
  const headers = result.headers ?? [];
  return { headers, rows: result.rows ?? [], mapping: autoMap(headers, columns) };
}

// A preview cell: null when the row has no field at `index` or the field equals the NULL token.
export function previewCell(row: readonly string[], index: number, nullToken: string): string | null {
  if (index < 0 || index >= row.length) return null;
  return row[index] === nullToken ? null : row[index];
}

export const previewRows = 10;

export interface Preview {
  // the mapped table columns, in table column order
  columns: string[];
  rows: (string | null)[][];
  // the sample's size
  sampled: number;
}

// The first sample rows as they would land in the mapped table columns; null when no column
// is mapped.
export function buildPreview(sample: readonly string[][], columns: readonly ImportColumn[], mapping: readonly number[], nullToken: string): Preview | null {
  const mapped = columns.flatMap((c, i) => (mapping[i] >= 0 ? [{ name: c.name, index: mapping[i] }] : []));
  if (mapped.length === 0) return null;
  return {
    columns: mapped.map((m) => m.name),
    rows: sample.slice(0, previewRows).map((row) => mapped.map((m) => previewCell(row, m.index, nullToken))),
    sampled: sample.length,
  };
}

// The options as sent: an empty quote field means the double quote.
export function sentOptions(options: CsvOptions): CsvOptions {
  return { ...options, quote: options.quote || '"' };
}

// The table a dialog works on and the connection it was opened for.
export interface TableTarget {
  connId: string;
  schema: string;
  table: string;
}

// The request of the Import button: every mapped table column with its CSV index, in table
// column order.
export function buildImportRequest(target: TableTarget, path: string, options: CsvOptions, columns: readonly ImportColumn[], mapping: readonly number[], mode: ImportMode): ImportRequest {
  return {
    ...target,
    path,
    options: sentOptions(options),
    mapping: columns.flatMap((c, i) => (mapping[i] >= 0 ? [{ targetColumn: c.name, csvIndex: mapping[i] }] : [])),
    continueOnError: mode === 'continue',
  };
}

export interface ResultText {
  summary: string;
  // "Skipped rows (k)" and its lines, when the import listed refused rows
  skippedTitle: string;
  lines: string[];
  more: string;
}

// What the dialog shows after an import.
export function resultText(result: ImportResult): ResultText {
  const errors = result.errors ?? [];
  const skipped = result.skipped > 0 ? `, skipped ${result.skipped}` : '';
  const unlisted = result.skipped - errors.length;
  return {
    summary: `✓ Imported ${result.imported} row(s)${skipped} (${result.mode}).`,
    skippedTitle: errors.length > 0 ? `Skipped rows (${result.skipped})` : '',
    lines: errors.map((e) => `Line ${e.line}: ${e.message}`),
    more: errors.length > 0 && unlisted > 0 ? `…and ${unlisted} more` : '',
  };
}
