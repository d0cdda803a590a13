// How a result cell reads as text in the grid and in sorting.

import { stringifyJson } from '../bridge/json';

// The text of a cell: null is "NULL", structured values are compact JSON (large integers kept
// digit for digit), anything else its plain text.
export function cellText(value: unknown): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'object') return stringifyJson(value);
  return String(value);
}
