// "Go to Object…": ranking the connection's search index against a typed query, and what
// choosing an object does.

import type { SearchObject } from '../bridge';
import type { PageEvents } from '../ui';

// A schema's name; a column's schema.table.name; anything else schema.name.
export function displayName(o: SearchObject): string {
  if (o.kind === 'schema') return o.name;
  if (o.kind === 'column') return `${o.schema}.${o.table ?? ''}.${o.name}`;
  return `${o.schema}.${o.name}`;
}

const chips: Record<string, string> = { table: 'table', view: 'view', matview: 'matview', function: 'func', sequence: 'seq', type: 'type', column: 'col', schema: 'schema' };

export function kindChip(kind: string): string {
  return chips[kind] ?? kind;
}

const weights: Record<string, number> = { table: 0, view: 1, matview: 1, function: 2, sequence: 3, schema: 4, type: 5, column: 6 };

function kindWeight(kind: string): number {
  return weights[kind] ?? 9;
}

// The subsequence score of q in text: each letter is searched from just after the previous
// match; the first adds twice its position, each later one that is not directly after the
// previous match adds its distance from it. Null when a letter is missing.
export function subsequenceScore(q: string, text: string): number | null {
  let score = 0;
  let prev = -1;
  for (let i = 0; i < q.length; i++) {
    const at = text.indexOf(q[i], prev + 1);
    if (at < 0) return null;
    if (i === 0) score += 2 * at;
    else if (at !== prev + 1) score += at - prev;
    prev = at;
  }
  return score;
}

export interface RankedObject {
  object: SearchObject;
  display: string;
  score: number;
}

interface Prepared {
  object: SearchObject;
  display: string;
  name: string; // lower case
  haystack: string; // the display name in lower case
}

// Display names and lower-cased texts, made once per index (an index runs to hundreds of
// thousands of objects, and every keystroke ranks it again).
const preparedIndexes = new WeakMap<readonly SearchObject[], Prepared[]>();

function prepare(objects: readonly SearchObject[]): Prepared[] {
  let prepared = preparedIndexes.get(objects);
  if (!prepared) {
    prepared = objects.map((object) => {
      const display = displayName(object);
      return { object, display, name: object.name.toLowerCase(), haystack: display.toLowerCase() };
    });
    preparedIndexes.set(objects, prepared);
  }
  return prepared;
}

function compareRanked(a: RankedObject, b: RankedObject): number {
  return (
    a.score - b.score ||
    kindWeight(a.object.kind) - kindWeight(b.object.kind) ||
    a.object.name.length - b.object.name.length ||
    (a.display < b.display ? -1 : a.display > b.display ? 1 : 0)
  );
}

// The best 50 objects for the query (trimmed, lower-cased): by score, then kind, then name
// length, then display name. An empty query scores every object 0. Only the best `limit` are
// ever kept in order, so a keystroke costs one pass over the index.
export function rankObjects(objects: readonly SearchObject[], query: string, limit = 50): RankedObject[] {
  const q = query.trim().toLowerCase();
  const best: RankedObject[] = [];
  for (const { object, display, name, haystack } of prepare(objects)) {
    let score = 0;
    if (q) {
      const byName = subsequenceScore(q, name);
      const byDisplay = subsequenceScore(q, haystack);
      if (byName === null && byDisplay === null) continue;
      score = byName === null ? byDisplay! + 100 : byDisplay === null ? byName : Math.min(byName, byDisplay + 100);
      if (name === q) score -= 1000;
      else if (name.startsWith(q)) score -= 100;
    }
    const candidate = { object, display, score };
    if (best.length === limit && compareRanked(candidate, best[limit - 1]) >= 0) continue;
    let lo = 0;
    let hi = best.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (compareRanked(best[mid], candidate) <= 0) lo = mid + 1;
      else hi = mid;
    }
    best.splice(lo, 0, candidate);
    if (best.length > limit) best.pop();
  }
  return best;
}

export type ObjectChoice = { data: PageEvents['quorvel:object-selected'] } | { ddl: PageEvents['quorvel:view-ddl'] } | { toast: string };

// What choosing an object does: a table, materialized view or sequence opens its data, a column
// its table's data; a view or function opens its DDL; anything else has no viewer.
export function chooseObject(o: SearchObject): ObjectChoice {
  switch (o.kind) {
    case 'table':
    case 'matview':
    case 'sequence':
      return { data: { type: o.kind, schema: o.schema, name: o.name } };
    case 'column':
      return { data: { type: 'table', schema: o.schema, name: o.table ?? '' } };
    case 'view':
    case 'function':
      return { ddl: { type: o.kind, schema: o.schema, name: o.name, metadata: {} } };
    default:
      return { toast: `No viewer for ${o.kind} "${o.schema}.${o.name}"` };
  }
}
