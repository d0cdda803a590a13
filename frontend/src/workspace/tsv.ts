// The text Ctrl+C puts on the clipboard: the cells of a range as tab-separated lines.

import type { QueryColumn } from '../bridge';
import { cellText } from './cells';
import type { Bounds } from './selection';

// One cell as TSV: NULL is empty; anything else is its whole grid text with every tab and line
// break replaced by a space, so that each row stays one line and each cell one field.
export function tsvCell(value: unknown): string {
  if (value === null || value === undefined) return '';
  return cellText(value).replace(/\r\n|[\t\n\r]/g, ' ');
}

// The cells of `bounds` (positions in display order, `rowAt` giving each row) as lines joined by
// "\n", fields by "\t"; with `headers`, the column names of the range come first.
export function tsvText(columns: readonly QueryColumn[], rowAt: (position: number) => readonly unknown[], bounds: Bounds, headers: boolean): string {
  const lines: string[] = [];
  const cols = columns.slice(bounds.left, bounds.right + 1);
  if (headers) lines.push(cols.map((c) => tsvCell(c.name)).join('\t'));
  for (let r = bounds.top; r <= bounds.bottom; r++) {
    const row = rowAt(r);
    lines.push(cols.map((_, i) => tsvCell(row[bounds.left + i])).join('\t'));
  }
  return lines.join('\n');
}
