// Server positions in the editor. The server counts characters (code points), 1-based, in the
// text it was sent; the editor counts UTF-16 units, in which a character outside the Basic
// Multilingual Plane (most emoji) takes two.

import type { RunError } from './outcome';

// The UTF-16 offset `count` characters after `from` in `text`; null when the text ends first.
export function advanceCodePoints(text: string, from: number, count: number): number | null {
  let at = from;
  for (let i = 0; i < count; i++) {
    if (at >= text.length) return null;
    at += text.codePointAt(at)! > 0xffff ? 2 : 1;
  }
  return at;
}

// The server position to mark for an error: its own, or else the start of the failing
// statement of a script; undefined when it has neither.
export function markedPosition(error: RunError): number | undefined {
  return error.position ?? error.statementPosition;
}

// The range to mark for a server position (1-based, in characters of the SQL that was sent,
// which started at UTF-16 offset `base` in the editor's text): the quoted name or word there,
// or the single character; null when the position lies outside the text.
export function errorRange(doc: string, base: number, position: number): { from: number; to: number } | null {
  if (base < 0 || position < 1) return null;
  const from = advanceCodePoints(doc, base, position - 1);
  if (from === null || from >= doc.length) return null;
  const word = /^(?:"(?:[^"]|"")*"|[\w$]+)/.exec(doc.slice(from, from + 200));
  return { from, to: from + (word ? word[0].length : doc.codePointAt(from)! > 0xffff ? 2 : 1) };
}
