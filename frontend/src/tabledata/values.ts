// Cell values of the table data view: the kind of a column, how a cell reads, the JSON text
// layout and the array literal form. Numbers are never passed through a double here: a cell
// that arrives as a BigInt or as numeric text keeps its digits, and JSON text is laid out by
// moving its white space, never by parsing its numbers.

import { stringifyJson } from '../bridge';

export type ValueKind = 'json' | 'array' | 'bool' | 'number' | 'text';

const numberTypes = new Set(['int2', 'int4', 'int8', 'smallint', 'integer', 'bigint', 'float4', 'float8', 'real', 'double precision', 'numeric', 'decimal', 'money', 'oid']);

// The kind of a column of `dataType` (any letter case).
export function kindOf(dataType: string): ValueKind {
  const t = dataType.trim().toLowerCase();
  if (t === 'json' || t === 'jsonb') return 'json';
  if (t.endsWith('[]')) return 'array';
  if (t === 'bool' || t === 'boolean') return 'bool';
  return numberTypes.has(t) ? 'number' : 'text';
}

// The element type of an array type: "int4[]" → "int4".
export function elementType(dataType: string): string {
  return dataType.trim().toLowerCase().replace(/\[\]$/, '');
}

// The plain text of a value: structured values as compact JSON (BigInts digit for digit),
// anything else its text. Null reads as "".
export function plainText(value: unknown): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'object' ? stringifyJson(value) : String(value);
}

// JSON text laid out again: without `indent` every white space outside strings is dropped;
// with it, nested values go on lines of their own, indented by that many spaces per level
// (empty objects and arrays stay "{}" and "[]"). String contents and number digits are kept
// as written. Throws SyntaxError when the text is not JSON.
export function layoutJson(text: string, indent?: number): string {
  JSON.parse(text);
  const pad = (level: number) => (indent ? `\n${' '.repeat(indent * level)}` : '');
  let out = '';
  let level = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j;
    } else if (c === '{' || c === '[') {
      const close = c === '{' ? '}' : ']';
      let next = i + 1;
      while (/\s/.test(text[next] ?? '')) next++;
      if (text[next] === close) {
        out += c + close;
        i = next;
      } else {
        out += c + pad(++level);
      }
    } else if (c === '}' || c === ']') {
      out += pad(--level) + c;
    } else if (c === ',') {
      out += c + pad(level);
    } else if (c === ':') {
      out += indent ? ': ' : ':';
    } else if (!/\s/.test(c)) {
      out += c;
    }
  }
  return out;
}

// The JSON text of a json cell: text as it is, a decoded value as its JSON.
function jsonTextOf(value: unknown): string {
  return typeof value === 'string' ? value : stringifyJson(value);
}

// A json cell's compact text (its text unchanged when it is no JSON).
export function compactJson(value: unknown): string {
  const text = jsonTextOf(value);
  try {
    return layoutJson(text);
  } catch {
    return text;
  }
}

// A json cell's text indented by two spaces (its text unchanged when it is no JSON).
export function indentedJson(value: unknown): string {
  const text = jsonTextOf(value);
  try {
    return layoutJson(text, 2);
  } catch {
    return text;
  }
}

// An array's elements; null for a NULL element.
export type ArrayElements = (string | null)[];

// The elements of an array cell: a list (elements as their plain text), or array literal text
// — trimmed; empty or "{}" is the empty array; text not wrapped in braces is one element;
// otherwise elements separated by commas, a quoted element with its backslash escapes taken
// literally, an unquoted one trimmed and NULL (any case) read as null. Nested arrays are not
// read (their text stays inside one element).
export function readArray(value: unknown): ArrayElements {
  if (Array.isArray(value)) return value.map((v) => (v === null || v === undefined ? null : plainText(v)));
  const text = plainText(value).trim();
  if (text === '' || text === '{}') return [];
  if (!text.startsWith('{') || !text.endsWith('}')) return [text];
  const body = text.slice(1, -1);
  const out: ArrayElements = [];
  let i = 0;
  for (;;) {
    while (body[i] === ' ' || body[i] === '\t' || body[i] === '\n' || body[i] === '\r') i++;
    if (body[i] === '"') {
      let element = '';
      for (i++; i < body.length && body[i] !== '"'; i++) element += body[i] === '\\' ? (body[++i] ?? '') : body[i];
      out.push(element);
      i = body.indexOf(',', i);
    } else {
      const comma = body.indexOf(',', i);
      const element = body.slice(i, comma < 0 ? undefined : comma).trim();
      out.push(element.toUpperCase() === 'NULL' ? null : element);
      i = comma;
    }
    if (i < 0) return out;
    i++;
  }
}

function quoted(element: string): string {
  return `"${element.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

// The array literal that is sent: every element quoted, NULL as NULL.
export function quotedArrayLiteral(elements: ArrayElements): string {
  return `{${elements.map((e) => (e === null ? 'NULL' : quoted(e))).join(',')}}`;
}

// The array literal that is shown: an element is quoted only when it is empty, reads NULL in
// any case, or holds a comma, a brace, a double quote, a backslash or white space.
export function displayArrayLiteral(elements: ArrayElements): string {
  const needsQuotes = (e: string) => e === '' || e.toUpperCase() === 'NULL' || /[,{}"\\\s]/.test(e);
  return `{${elements.map((e) => (e === null ? 'NULL' : needsQuotes(e) ? quoted(e) : e)).join(',')}}`;
}

// How a non-null cell of `kind` reads in the grid, and its tooltip.
export function cellDisplay(value: unknown, kind: ValueKind): { text: string; tooltip: string } {
  if (kind === 'json') return { text: compactJson(value), tooltip: indentedJson(value) };
  if (kind === 'array') {
    const text = displayArrayLiteral(readArray(value));
    return { text, tooltip: text };
  }
  const text = plainText(value);
  return { text, tooltip: text };
}

const isNull = (v: unknown) => v === null || v === undefined;

// Whether `value` is the cell's loaded value again: json by compact JSON text, arrays by their
// quoted literal, null only equal to null, anything else by its text.
export function sameValue(loaded: unknown, value: unknown, kind: ValueKind): boolean {
  if (isNull(loaded) || isNull(value)) return isNull(loaded) && isNull(value);
  if (kind === 'json') return compactJson(loaded) === compactJson(value);
  if (kind === 'array') return quotedArrayLiteral(readArray(loaded)) === quotedArrayLiteral(readArray(value));
  return plainText(loaded) === plainText(value);
}
