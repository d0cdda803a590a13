// How a result cell reads as text in the grid and in sorting.

import { stringifyJson } from '../bridge';

// The text of a cell: null is "NULL", structured values are compact JSON (large integers kept
// digit for digit), anything else its plain text.
export function cellText(value: unknown): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'object') return stringifyJson(value);
  return String(value);
}

export type ViewerKind = 'json' | 'hex' | 'text' | 'null';

// A cell as the cell viewer shows it in full: JSON (json/jsonb columns, structured values)
// pretty-printed with two spaces, bytea (sent as Base64) as "\x" and lower-case hex, NULL as
// "NULL", anything else its whole text. A json column's text that does not parse, or bytea
// that is no Base64, is shown as sent.
export function viewerText(value: unknown, dataType: string): { kind: ViewerKind; text: string } {
  if (value === null || value === undefined) return { kind: 'null', text: 'NULL' };
  if (typeof value === 'object') return { kind: 'json', text: stringifyJson(value, 2) };
  if (dataType === 'bytea' && typeof value === 'string') {
    const hex = base64Hex(value);
    if (hex !== null) return { kind: 'hex', text: `\\x${hex}` };
  }
  if ((dataType === 'json' || dataType === 'jsonb') && typeof value !== 'string') return { kind: 'json', text: stringifyJson(value, 2) };
  return { kind: 'text', text: String(value) };
}

function base64Hex(b64: string): string | null {
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(b64) || b64.length % 4 !== 0) return null;
  const bytes = atob(b64);
  let hex = '';
  for (let i = 0; i < bytes.length; i++) hex += bytes.charCodeAt(i).toString(16).padStart(2, '0');
  return hex;
}
