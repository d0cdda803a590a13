// "Go to Object…": ranking the connection's search index against a typed query, and what
// choosing an object does.

import type { SearchObject } from '../bridge';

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

// The best 50 objects for the query (trimmed, lower-cased): by score, then kind, then name
// length, then display name. An empty query scores every object 0.
export function rankObjects(objects: readonly SearchObject[], query: string, limit = 50): RankedObject[] {
  const q = query.trim().toLowerCase();
  const ranked: RankedObject[] = [];
  for (const object of objects) {
    const display = displayName(object);
    if (!q) {
      ranked.push({ object, display, score: 0 });
      continue;
    }
    const name = object.name.toLowerCase();
    const byName = subsequenceScore(q, name);
    const byDisplay = subsequenceScore(q, display.toLowerCase());
    if (byName === null && byDisplay === null) continue;
    let score = byName === null ? byDisplay! + 100 : byDisplay === null ? byName : Math.min(byName, byDisplay + 100);
    if (name === q) score -= 1000;
    else if (name.startsWith(q)) score -= 100;
    ranked.push({ object, display, score });
  }
  ranked.sort(
    (a, b) =>
      a.score - b.score ||
      kindWeight(a.object.kind) - kindWeight(b.object.kind) ||
      a.object.name.length - b.object.name.length ||
      (a.display < b.display ? -1 : a.display > b.display ? 1 : 0),
  );
  return ranked.slice(0, limit);
}

export type ObjectChoice =
  | { event: 'quorvel:object-selected'; detail: { type: string; schema: string; name: string } }
  | { event: 'quorvel:view-ddl'; detail: { type: string; schema: string; name: string; metadata: Record<string, unknown> } }
  | { toast: string };

// What choosing an object does: a table, materialized view or sequence is selected; a column
// selects its table; a view or function opens its DDL; anything else has no viewer.
export function chooseObject(o: SearchObject): ObjectChoice {
  switch (o.kind) {
    case 'table':
    case 'matview':
    case 'sequence':
      return { event: 'quorvel:object-selected', detail: { type: o.kind, schema: o.schema, name: o.name } };
    case 'column':
      return { event: 'quorvel:object-selected', detail: { type: 'table', schema: o.schema, name: o.table ?? '' } };
    case 'view':
    case 'function':
      return { event: 'quorvel:view-ddl', detail: { type: o.kind, schema: o.schema, name: o.name, metadata: {} } };
    default:
      return { toast: `No viewer for ${o.kind} "${o.schema}.${o.name}"` };
  }
}
