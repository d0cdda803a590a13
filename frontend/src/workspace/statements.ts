// The statements of an SQL text, split the way the back end splits a script before it runs it,
// and the statement under the editor's cursor. Pure functions over the text (offsets are
// string indexes).
//
// A semicolon ends a statement except inside a quoted string ('...' with '' doubling; E'...'
// with backslash escapes), a quoted identifier ("..."), a dollar-quoted string ($$...$$,
// $tag$...$tag$; $1 is a parameter, a$b$ an identifier), a comment (-- to the end of the line,
// nesting /* */), parentheses, or the body of CREATE [OR REPLACE] FUNCTION|PROCEDURE ...
// BEGIN ATOMIC ... END. An unterminated quote or comment runs to the end of the text.

// One statement: its text is sql.slice(from, to) (from its first character that is neither
// white space nor comment to its last such character or comment); `end` is the position after
// the semicolon that ends it, or the length of the text for a last statement without one.
export interface StatementSpan {
  from: number;
  to: number;
  end: number;
}

const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f' || c === '\v';
const isDigit = (c: string) => c >= '0' && c <= '9';
const isAlpha = (c: string) => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
const isIdentStart = (c: string) => isAlpha(c) || c === '_' || c.charCodeAt(0) >= 0x80;
const isIdentChar = (c: string) => isIdentStart(c) || isDigit(c) || c === '$';

// The position after the quote that closes the one at `quote` ('' and "" are doubled quotes).
function quotedEnd(sql: string, quote: number, backslashEscapes: boolean): number {
  const q = sql[quote];
  for (let j = quote + 1; j < sql.length; j++) {
    if (sql[j] === '\\' && backslashEscapes) j++;
    else if (sql[j] === q) {
      if (sql[j + 1] !== q) return j + 1;
      j++;
    }
  }
  return sql.length;
}

// The position after the comment that opens at `i`, or -1 when it is not closed.
function blockCommentEnd(sql: string, i: number): number {
  let depth = 0;
  for (let j = i; j < sql.length; ) {
    if (sql.startsWith('/*', j)) {
      depth++;
      j += 2;
    } else if (sql.startsWith('*/', j)) {
      j += 2;
      if (--depth === 0) return j;
    } else {
      j++;
    }
  }
  return -1;
}

// What the scanner hands out: a comment, a word (keyword or unquoted name), a literal (a quoted
// string or name, a dollar-quoted string, a number, a parameter, an unterminated comment) or a
// single other character.
type TokenKind = 'comment' | 'word' | 'literal' | 'char';

// Calls `visit` for every token of `sql` in order, white space left out.
function scan(sql: string, visit: (kind: TokenKind, from: number, to: number) => void): void {
  const n = sql.length;
  let i = 0;
  while (i < n) {
    const c = sql[i];
    if (isSpace(c)) {
      i++;
    } else if (sql.startsWith('--', i)) {
      const nl = sql.indexOf('\n', i);
      const end = nl < 0 ? n : nl;
      visit('comment', i, end);
      i = end;
    } else if (sql.startsWith('/*', i)) {
      // An unterminated comment is kept as a token, so that the server reports it.
      const end = blockCommentEnd(sql, i);
      if (end < 0) visit('literal', i, n);
      else visit('comment', i, end);
      i = end < 0 ? n : end;
    } else if (c === "'" || c === '"') {
      const end = quotedEnd(sql, i, false);
      visit('literal', i, end);
      i = end;
    } else if (c === '$') {
      let j = i + 1;
      if (isDigit(sql[j] ?? '')) {
        while (isDigit(sql[j] ?? '')) j++;
        visit('literal', i, j);
        i = j;
        continue;
      }
      if (isIdentStart(sql[j] ?? '')) while (j < n && isIdentChar(sql[j]) && sql[j] !== '$') j++;
      if (sql[j] !== '$') {
        visit('literal', i, i + 1);
        i++;
        continue;
      }
      const tag = sql.slice(i, j + 1);
      const close = sql.indexOf(tag, j + 1);
      const end = close < 0 ? n : close + tag.length;
      visit('literal', i, end);
      i = end;
    } else if (isIdentStart(c)) {
      let end = i;
      while (end < n && isIdentChar(sql[end])) end++;
      const prefix = end === i + 1 ? c.toLowerCase() : '';
      let quote = -1;
      if (prefix && sql[end] === "'" && 'ebxn'.includes(prefix)) quote = end;
      else if (prefix === 'u' && (sql.startsWith("&'", end) || sql.startsWith('&"', end))) quote = end + 1;
      if (quote >= 0) {
        end = quotedEnd(sql, quote, prefix === 'e');
        visit('literal', i, end);
      } else {
        visit('word', i, end);
      }
      i = end;
    } else if (isDigit(c) || (c === '.' && isDigit(sql[i + 1] ?? ''))) {
      let end = i + 1;
      while (end < n && (isDigit(sql[end]) || isAlpha(sql[end]) || sql[end] === '_' || sql[end] === '.')) end++;
      visit('literal', i, end);
      i = end;
    } else {
      visit('char', i, i + 1);
      i++;
    }
  }
}

// The statements of `sql` in order; statements of only white space and comments are left out.
export function splitStatements(sql: string): StatementSpan[] {
  const out: StatementSpan[] = [];
  let start = -1;
  let lastEnd = 0;
  let parens = 0;
  let blocks = 0;
  let words = 0;
  let head = '';
  const endStatement = (end: number) => {
    if (start >= 0) out.push({ from: start, to: lastEnd, end });
    start = -1;
    parens = blocks = words = 0;
    head = '';
  };
  // Once the first words are CREATE [OR REPLACE] FUNCTION|PROCEDURE, BEGIN opens a block, CASE
  // opens one inside a block and END closes one (outside parentheses).
  const trackRoutineBody = (word: string) => {
    if (words < 4) head += ['create', 'or', 'replace', 'function', 'procedure'].includes(word) ? word[0] : '-';
    words++;
    if (!/^c(f|p|orf|orp)/.test(head) || parens !== 0) return;
    if (word === 'begin' || (word === 'case' && blocks > 0)) blocks++;
    if (word === 'end' && blocks > 0) blocks--;
  };

  scan(sql, (kind, from, to) => {
    if (kind === 'comment') {
      if (start >= 0) lastEnd = to;
      return;
    }
    if (kind === 'char') {
      const c = sql[from];
      if (c === ';' && parens === 0 && blocks === 0) {
        endStatement(to);
        return;
      }
      if (c === '(') parens++;
      if (c === ')' && parens > 0) parens--;
    }
    if (kind === 'word') trackRoutineBody(sql.slice(from, to).toLowerCase());
    if (start < 0) start = from;
    lastEnd = to;
  });
  endStatement(sql.length);
  return out;
}

const readingStarts = new Set(['select', 'table', 'values', 'with', 'show', 'explain']);
const writingWords = new Set(['insert', 'update', 'delete', 'merge', 'into']);

// True when `sql` is one statement that only reads, so that running it again changes nothing:
// it starts with SELECT, TABLE, VALUES, WITH, SHOW or EXPLAIN (or a parenthesis) and holds no
// word that writes or locks outside strings, quoted names and comments — INSERT, UPDATE,
// DELETE, MERGE (a writing WITH, EXPLAIN ANALYZE of a write), INTO (SELECT … INTO makes a
// table), FOR UPDATE and FOR [KEY] SHARE.
export function isReadingStatement(sql: string): boolean {
  if (splitStatements(sql).length !== 1) return false;
  const words: string[] = [];
  let first = '';
  scan(sql, (kind, from, to) => {
    if (kind === 'comment') return;
    if (!first) first = kind === 'word' ? sql.slice(from, to).toLowerCase() : sql[from];
    if (kind === 'word') words.push(sql.slice(from, to).toLowerCase());
  });
  if (first !== '(' && !readingStarts.has(first)) return false;
  return words.every((w, k) => !writingWords.has(w) && !(w === 'share' && (words[k - 1] === 'for' || words[k - 1] === 'key')));
}

// The statement the cursor is in. Between two statements (white space, comments) it is the one
// before; right after a semicolon it is the statement that semicolon ends; before the first it
// is the first. Null when the text holds no statement.
export function statementAt(sql: string, cursor: number): StatementSpan | null {
  const spans = splitStatements(sql);
  let at = 0;
  while (at + 1 < spans.length && spans[at + 1].from <= cursor) at++;
  if (at > 0 && cursor <= spans[at - 1].end) at--;
  return spans[at] ?? null;
}
