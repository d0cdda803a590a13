// Sorting grid rows in the page (the result grid, the table data view). Every cell is turned
// into a sort key once per sort; keys follow the column's type: numbers compare exactly on
// their digits (never through a double), intervals by their length, anything else as before
// (numbers by value, else lower-cased text).

export type SortKind = 'number' | 'interval' | 'text';

const numberTypes = new Set(['int2', 'int4', 'int8', 'float4', 'float8', 'numeric', 'money', 'oid']);

// How a column of type `dataType` sorts.
export function sortKindOf(dataType: string | undefined): SortKind {
  if (dataType && numberTypes.has(dataType)) return 'number';
  return dataType === 'interval' ? 'interval' : 'text';
}

// A decimal number as sign, the place of its first significant digit and its significant
// digits (no leading or trailing zeros): 12.50 → { sign: 1, exp: 2, digits: "125" }.
interface Decimal {
  sign: -1 | 0 | 1;
  exp: number;
  digits: string;
}

const decimalPattern = /^([+-]?)(\d*)(?:\.(\d*))?(?:e([+-]?\d+))?$/i;

// The exact decimal a number's text stands for: plain or exponent notation, money text
// ("$1,234.50", "-$1,234.50", "($5.00)": currency signs, spaces and grouping commas are
// dropped). Null when the text is no finite number.
export function parseDecimal(text: string): Decimal | null {
  let t = text.trim();
  let negate = false;
  if (/^\(.*\)$/.test(t)) {
    negate = true;
    t = t.slice(1, -1);
  }
  t = t.replace(/[^\d.eE+-]/g, '');
  const m = decimalPattern.exec(t);
  if (!m || (m[2] === '' && !m[3])) return null;
  const whole = m[2];
  const fraction = m[3] ?? '';
  const all = whole + fraction;
  const lead = all.search(/[1-9]/);
  if (lead < 0) return { sign: 0, exp: 0, digits: '' };
  const digits = all.slice(lead).replace(/0+$/, '');
  const exp = whole.length - lead + Number(m[4] ?? 0);
  const sign = (m[1] === '-') !== negate ? -1 : 1;
  return { sign, exp, digits };
}

function compareDecimals(a: Decimal, b: Decimal): number {
  if (a.sign !== b.sign) return a.sign - b.sign;
  if (a.sign === 0) return 0;
  const magnitude = a.exp !== b.exp ? a.exp - b.exp : a.digits < b.digits ? -1 : a.digits > b.digits ? 1 : 0;
  return a.sign * magnitude;
}

// Rank of a numeric key: -Infinity, finite numbers, Infinity, NaN (as PostgreSQL orders them),
// then cells that are no number at all (by text).
type NumberKey = { rank: 0 | 2 | 3 } | { rank: 1; value: Decimal } | { rank: 4; text: string };

function numberKey(v: unknown): NumberKey {
  const text = typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'bigint' ? String(v) : sortText(v);
  const special = text.trim().toLowerCase();
  if (special === '-infinity') return { rank: 0 };
  if (special === 'infinity' || special === '+infinity') return { rank: 2 };
  if (special === 'nan') return { rank: 3 };
  const value = parseDecimal(text);
  return value ? { rank: 1, value } : { rank: 4, text: text.toLowerCase() };
}

function compareNumberKeys(a: NumberKey, b: NumberKey): number {
  if (a.rank !== b.rank) return a.rank - b.rank;
  if (a.rank === 1 && b.rank === 1) return compareDecimals(a.value, b.value);
  if (a.rank === 4 && b.rank === 4) return compareText(a.text, b.text);
  return 0;
}

const usPerSecond = 1_000_000n;
const usPerDay = 86_400n * usPerSecond;
const usPerMonth = 30n * usPerDay;
const unitMicros: [RegExp, bigint][] = [
  [/^(y|yr|yrs|year|years)$/, 12n * usPerMonth],
  [/^(mon|mons|month|months)$/, usPerMonth],
  [/^(w|week|weeks)$/, 7n * usPerDay],
  [/^(d|day|days)$/, usPerDay],
  [/^(h|hr|hrs|hour|hours)$/, 3600n * usPerSecond],
  [/^(m|min|mins|minute|minutes)$/, 60n * usPerSecond],
  [/^(s|sec|secs|second|seconds)$/, usPerSecond],
];

// Microseconds of a possibly fractional, signed count of `unit` microseconds.
function scaled(count: string, unit: bigint): bigint {
  const d = parseDecimal(count);
  if (!d || d.sign === 0) return 0n;
  // count = 0.digits × 10^exp; keep six fractional places of a second at most
  const shift = d.exp - d.digits.length;
  const n = BigInt(d.digits) * unit;
  const v = shift >= 0 ? n * 10n ** BigInt(shift) : n / 10n ** BigInt(-shift);
  return d.sign < 0 ? -v : v;
}

function clockMicros(sign: string, h: string, m: string, s: string): bigint {
  const v = scaled(h, 3600n * usPerSecond) + scaled(m, 60n * usPerSecond) + scaled(s || '0', usPerSecond);
  return sign === '-' ? -v : v;
}

// The length of an interval's text in microseconds, a month counting 30 days and a day 24 hours
// (as PostgreSQL compares intervals). Reads the postgres and postgres_verbose styles
// ("1 year 2 mons -3 days +04:05:06.5", "@ 1 day 2 hours ago"), ISO 8601 ("P1Y2M3DT4H5M6.5S")
// and sql_standard ("1-2 3 4:05:06"). Null when the text is none of these.
export function intervalMicros(text: string): bigint | null {
  const t = text.trim().toLowerCase();
  if (t.startsWith('p')) {
    const m = /^p(?:([+-]?[\d.]+)y)?(?:([+-]?[\d.]+)m)?(?:([+-]?[\d.]+)w)?(?:([+-]?[\d.]+)d)?(?:t(?:([+-]?[\d.]+)h)?(?:([+-]?[\d.]+)m)?(?:([+-]?[\d.]+)s)?)?$/.exec(t);
    if (!m || t === 'p' || t.endsWith('t')) return null;
    const units = [12n * usPerMonth, usPerMonth, 7n * usPerDay, usPerDay, 3600n * usPerSecond, 60n * usPerSecond, usPerSecond];
    return units.reduce((sum, unit, i) => sum + (m[i + 1] ? scaled(m[i + 1], unit) : 0n), 0n);
  }
  const tokens = t.replace(/^@\s*/, '').split(/\s+/).filter(Boolean);
  const ago = tokens.at(-1) === 'ago';
  if (ago) tokens.pop();
  if (!tokens.length) return null;
  let total = 0n;
  for (let i = 0; i < tokens.length; i++) {
    const tok = tokens[i];
    let m: RegExpExecArray | null;
    if ((m = /^([+-]?)(\d+):(\d+)(?::(\d+(?:\.\d*)?))?$/.exec(tok))) {
      total += clockMicros(m[1], m[2], m[3], m[4] ?? '0');
    } else if ((m = /^([+-]?)(\d+)-(\d+)$/.exec(tok))) {
      const v = scaled(m[2], 12n * usPerMonth) + scaled(m[3], usPerMonth);
      total += m[1] === '-' ? -v : v;
    } else if (/^[+-]?\d+(\.\d*)?$/.test(tok)) {
      const unit = tokens[i + 1] && unitMicros.find(([re]) => re.test(tokens[i + 1]))?.[1];
      if (unit) i++;
      total += scaled(tok, unit || usPerDay);
    } else {
      return null;
    }
  }
  return ago ? -total : total;
}

type IntervalKey = { micros: bigint } | { text: string };

function intervalKey(v: unknown): IntervalKey {
  const text = sortText(v);
  const micros = typeof v === 'string' ? intervalMicros(v) : null;
  return micros === null ? { text } : { micros };
}

function compareIntervalKeys(a: IntervalKey, b: IntervalKey): number {
  if ('micros' in a && 'micros' in b) return a.micros < b.micros ? -1 : a.micros > b.micros ? 1 : 0;
  if ('micros' in a) return -1;
  if ('micros' in b) return 1;
  return compareText(a.text, b.text);
}

function compareText(x: string, y: string): number {
  return x < y ? -1 : x > y ? 1 : 0;
}

function isNumeric(v: unknown): v is number | bigint {
  return typeof v === 'number' || typeof v === 'bigint';
}

function sortText(v: unknown): string {
  return (typeof v === 'object' ? JSON.stringify(v, (_k, x: unknown) => (typeof x === 'bigint' ? x.toString() : x)) : String(v)).toLowerCase();
}

type Key = NumberKey | IntervalKey | number | bigint | string;

// A non-null cell's sort key for a column of `kind`.
function keyOf(v: unknown, kind: SortKind): Key {
  if (kind === 'number') return numberKey(v);
  if (kind === 'interval') return intervalKey(v);
  return isNumeric(v) ? v : sortText(v);
}

function compareKeys(a: Key, b: Key, kind: SortKind): number {
  if (kind === 'number') return compareNumberKeys(a as NumberKey, b as NumberKey);
  if (kind === 'interval') return compareIntervalKeys(a as IntervalKey, b as IntervalKey);
  if (isNumeric(a) && isNumeric(b)) return a < b ? -1 : a > b ? 1 : 0;
  return compareText(String(a).toLowerCase(), String(b).toLowerCase());
}

const isNull = (v: unknown): v is null | undefined => v === null || v === undefined;

// Orders two cells of a column of `kind` ("text": two numbers or BigInts by value, anything
// else by its lower-cased text). Nulls are equal to each other and come after everything.
export function compareCells(a: unknown, b: unknown, kind: SortKind = 'text'): number {
  if (isNull(a) || isNull(b)) return isNull(a) && isNull(b) ? 0 : isNull(a) ? 1 : -1;
  return compareKeys(keyOf(a, kind), keyOf(b, kind), kind);
}

// The row order for sorting by one column: indexes into `rows`. Nulls come last in both
// directions; equal cells keep their order. Each cell's key is computed once.
export function sortOrder(rows: readonly unknown[][], column: number, ascending: boolean, kind: SortKind = 'text'): number[] {
  const sign = ascending ? 1 : -1;
  const keys = rows.map((r) => (isNull(r[column]) ? null : keyOf(r[column], kind)));
  const order = rows.map((_, i) => i);
  order.sort((i, j) => {
    const a = keys[i];
    const b = keys[j];
    if (a === null || b === null) return a === b ? i - j : a === null ? 1 : -1;
    return sign * compareKeys(a, b, kind) || i - j;
  });
  return order;
}
