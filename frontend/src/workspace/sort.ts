// Sorting result rows in the page.

// Orders two cells: nulls are equal to each other and come first; two numbers (or BigInts)
// compare by value; anything else compares by its lower-cased text.
export function compareCells(a: unknown, b: unknown): number {
  const aNull = a === null || a === undefined;
  const bNull = b === null || b === undefined;
  if (aNull || bNull) return aNull && bNull ? 0 : aNull ? -1 : 1;
  if (isNumeric(a) && isNumeric(b)) return a < b ? -1 : a > b ? 1 : 0;
  const x = sortText(a);
  const y = sortText(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

function isNumeric(v: unknown): v is number | bigint {
  return typeof v === 'number' || typeof v === 'bigint';
}

function sortText(v: unknown): string {
  return (typeof v === 'object' ? JSON.stringify(v, (_k, x: unknown) => (typeof x === 'bigint' ? x.toString() : x)) : String(v)).toLowerCase();
}

// The row order for sorting by one column: indexes into `rows`. Ascending puts nulls first,
// descending puts them last; equal cells keep their order.
export function sortOrder(rows: readonly unknown[][], column: number, ascending: boolean): number[] {
  const order = rows.map((_, i) => i);
  const sign = ascending ? 1 : -1;
  order.sort((i, j) => sign * compareCells(rows[i][column], rows[j][column]) || i - j);
  return order;
}
