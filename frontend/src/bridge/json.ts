// The one place where the page turns the back end's JSON text into values and its own values
// into JSON text: call replies and event payloads of both transports, call arguments.
//
// Integers that a JavaScript number cannot hold exactly (beyond ±(2^53 − 1): int8 cells, large
// json integers) are parsed as BigInt, so the grid shows them digit for digit; stringifyJson
// writes a BigInt back as a plain JSON number with the same digits.

// A run of 16 digits is the shortest text that can hold an unsafe integer; text without one
// goes straight to JSON.parse.
const longDigitRun = /\d{16}/;

// Parses JSON text; throws SyntaxError on text that is not JSON. Integers beyond the safe
// range become BigInt; every other value is what JSON.parse gives.
export function parseJson(text: string): unknown {
  if (!longDigitRun.test(text)) return JSON.parse(text);
  return new LosslessParser(text).parseDocument();
}

// Serialises a value as JSON text (undefined becomes null, so an argument list keeps its
// length). A BigInt is written as a JSON number with all its digits. With `indent`, nested
// values go on lines of their own, indented by that many spaces per level.
export function stringifyJson(value: unknown, indent?: number): string {
  let sawBigInt = false;
  const text = JSON.stringify(value === undefined ? null : value, (_key, v: unknown) => {
    if (typeof v !== 'bigint') return v;
    sawBigInt = true;
    return `\u0000bigint:${v.toString()}\u0000`;
  }, indent);
  return sawBigInt ? text.replace(/"\\u0000bigint:(-?\d+)\\u0000"/g, '$1') : text;
}

const Ch = {
  Quote: 34,
  Backslash: 92,
  Comma: 44,
  Colon: 58,
  Minus: 45,
  Zero: 48,
  Nine: 57,
  Dot: 46,
  OpenBracket: 91,
  CloseBracket: 93,
  OpenBrace: 123,
  CloseBrace: 125,
  LowerE: 101,
  UpperE: 69,
  LowerT: 116,
  LowerF: 102,
  LowerN: 110,
} as const;

const isDigit = (c: number) => c >= Ch.Zero && c <= Ch.Nine;

// A hand-written JSON parser; tuned for row payloads (arrays of short scalars).
class LosslessParser {
  private at = 0;
  // Position of the next backslash at or after `at` (Infinity when there is none), so that
  // strings without escapes are sliced without scanning the rest of the text each time.
  private nextBackslash = -1;

  constructor(private readonly text: string) {}

  parseDocument(): unknown {
    const value = this.value();
    this.skipSpace();
    if (this.at !== this.text.length) this.fail('unexpected text after the value');
    return value;
  }

  private fail(what: string): never {
    throw new SyntaxError(`JSON: ${what} at position ${this.at}`);
  }

  private skipSpace(): void {
    const text = this.text;
    let i = this.at;
    for (;;) {
      const c = text.charCodeAt(i);
      if (c !== 32 && c !== 10 && c !== 13 && c !== 9) break;
      i++;
    }
    this.at = i;
  }

  private value(): unknown {
    this.skipSpace();
    const c = this.text.charCodeAt(this.at);
    switch (c) {
      case Ch.Quote:
        return this.string();
      case Ch.OpenBracket:
        return this.array();
      case Ch.OpenBrace:
        return this.object();
      case Ch.LowerT:
        return this.literal('true', true);
      case Ch.LowerF:
        return this.literal('false', false);
      case Ch.LowerN:
        return this.literal('null', null);
      default:
        return this.number();
    }
  }

  private literal<T>(word: string, value: T): T {
    if (!this.text.startsWith(word, this.at)) this.fail('unexpected character');
    this.at += word.length;
    return value;
  }

  private digits(from: number): number {
    let i = from;
    while (isDigit(this.text.charCodeAt(i))) i++;
    return i;
  }

  private number(): number | bigint {
    const text = this.text;
    const start = this.at;
    let i = start;
    if (text.charCodeAt(i) === Ch.Minus) i++;
    const intStart = i;
    if (text.charCodeAt(i) === Ch.Zero) i++;
    else if (isDigit(text.charCodeAt(i))) i = this.digits(i);
    else this.fail('unexpected character');
    let integer = true;
    if (text.charCodeAt(i) === Ch.Dot) {
      if (!isDigit(text.charCodeAt(i + 1))) this.fail('expected a digit');
      i = this.digits(i + 1);
      integer = false;
    }
    const e = text.charCodeAt(i);
    if (e === Ch.LowerE || e === Ch.UpperE) {
      i++;
      const sign = text.charCodeAt(i);
      if (sign === 43 || sign === Ch.Minus) i++;
      if (!isDigit(text.charCodeAt(i))) this.fail('expected a digit');
      i = this.digits(i);
      integer = false;
    }
    this.at = i;
    const token = text.slice(start, i);
    // Up to 15 digits always fit a double exactly.
    if (!integer || i - intStart <= 15) return +token;
    const n = +token;
    return Number.isSafeInteger(n) ? n : BigInt(token);
  }

  private string(): string {
    const text = this.text;
    const start = this.at;
    const end = text.indexOf('"', start + 1);
    if (end < 0) this.fail('unterminated string');
    if (this.nextBackslash <= start) {
      const found = text.indexOf('\\', start + 1);
      this.nextBackslash = found < 0 ? Infinity : found;
    }
    const backslash = this.nextBackslash;
    if (backslash > end) {
      this.at = end + 1;
      return text.slice(start + 1, end);
    }
    let i = backslash;
    for (;;) {
      const c = text.charCodeAt(i);
      if (Number.isNaN(c)) this.fail('unterminated string');
      if (c === Ch.Quote) break;
      i += c === Ch.Backslash ? 2 : 1;
    }
    this.at = i + 1;
    return JSON.parse(text.slice(start, i + 1)) as string;
  }

  private expect(c: number, what: string): void {
    this.skipSpace();
    if (this.text.charCodeAt(this.at) !== c) this.fail(`expected ${what}`);
    this.at++;
  }

  // True (and consumes it) when the next character is `c`.
  private take(c: number): boolean {
    this.skipSpace();
    if (this.text.charCodeAt(this.at) !== c) return false;
    this.at++;
    return true;
  }

  private array(): unknown[] {
    this.at++;
    const out: unknown[] = [];
    if (this.take(Ch.CloseBracket)) return out;
    do out.push(this.value());
    while (this.take(Ch.Comma));
    this.expect(Ch.CloseBracket, '"]"');
    return out;
  }

  private object(): Record<string, unknown> {
    this.at++;
    const out: Record<string, unknown> = {};
    if (this.take(Ch.CloseBrace)) return out;
    do {
      this.skipSpace();
      if (this.text.charCodeAt(this.at) !== Ch.Quote) this.fail('expected a key');
      const key = this.string();
      this.expect(Ch.Colon, '":"');
      // defineProperty keeps a "__proto__" key an ordinary property, as JSON.parse does.
      Object.defineProperty(out, key, { value: this.value(), enumerable: true, writable: true, configurable: true });
    } while (this.take(Ch.Comma));
    this.expect(Ch.CloseBrace, '"}"');
    return out;
  }
}
