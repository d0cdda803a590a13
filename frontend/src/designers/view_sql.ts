// Statements of the view designer and of the view actions (drop, refresh).

import { built, qualified, refused, type Built } from './sql_blocks';

// The view as it was loaded in alter mode, with what a recreation would lose.
export interface LoadedView {
  materialized: boolean;
  definition: string;
  // the indexes of a materialized view, each by name and statement
  indexes: readonly { name: string; definition: string }[];
  // GRANT statements on the view (the owner's own left out)
  grants: readonly string[];
}

export interface ViewInput {
  schema: string;
  name: string;
  definition: string;
  materialized: boolean;
  // set in alter mode
  loaded?: LoadedView;
}

// "view" or "materialized view", as titles and warnings name the object.
export const viewKindName = (materialized: boolean): string => (materialized ? 'materialized view' : 'view');
const kindSql = (materialized: boolean) => (materialized ? 'MATERIALIZED VIEW' : 'VIEW');

// The query as it is sent: trimmed, without one final semicolon and the blanks around it.
export function viewQuery(definition: string): string {
  const text = definition.trim();
  return text.endsWith(';') ? text.slice(0, -1).trim() : text;
}

// Creates the view, or changes it. A plain view stays a plain view through CREATE OR REPLACE;
// a materialized view whose query changed, or a view that changes between plain and
// materialized, is dropped and created again in the same batch. No statement when a materialized
// view is left as it was loaded.
export function buildView(v: ViewInput): Built {
  const name = v.name.trim();
  if (name === '') return refused('View name is required.');
  const query = viewQuery(v.definition);
  if (query === '') return refused('View definition (a SELECT query) is required.');
  const q = qualified(v.schema, name);
  const loaded = v.loaded;
  const recreate = loaded !== undefined && (loaded.materialized !== v.materialized || (v.materialized && viewQuery(loaded.definition) !== query));
  if (loaded?.materialized && v.materialized && !recreate) return built([]);
  if (v.materialized) {
    const create = `CREATE MATERIALIZED VIEW ${q} AS\n${query}`;
    if (!recreate) return built([create], ['A materialized view has no CREATE OR REPLACE — if one already exists with this name, creation fails; drop it first.']);
    return built([`DROP ${kindSql(loaded.materialized)} ${q}`, create], recreateCaveats(name, loaded));
  }
  const create = `CREATE OR REPLACE VIEW ${q} AS\n${query}`;
  if (!recreate) {
    return built([create], ['CREATE OR REPLACE VIEW cannot rename, drop, or reorder existing columns — only add columns at the end. For incompatible changes, drop and recreate the view.']);
  }
  return built([`DROP ${kindSql(loaded.materialized)} ${q}`, create], recreateCaveats(name, loaded));
}

// What dropping the loaded view to create it anew costs.
function recreateCaveats(name: string, loaded: LoadedView): string[] {
  const kind = viewKindName(loaded.materialized);
  return [
    `The ${kind} "${name}" is dropped and created again in one transaction; views or other objects that depend on it block the change (drop them first).`,
    ...loaded.indexes.map((i) => `Index "${i.name}" is lost with the old ${kind} — recreate it afterwards: ${i.definition}`),
    ...loaded.grants.map((g) => `This grant is lost with the old ${kind} — run it again afterwards: ${g}`),
  ];
}

export function buildDropView(schema: string, name: string, materialized: boolean): Built {
  if (name.trim() === '') return refused('View name is required.');
  const kind = viewKindName(materialized);
  return built(
    [`DROP ${kindSql(materialized)} ${qualified(schema, name)}`],
    [`Dropping ${kind} "${name}" is destructive and fails if other objects depend on it (use it manually with CASCADE if intended).`],
  );
}

export const concurrentRefreshCaveat = 'CONCURRENTLY requires the materialized view to have a UNIQUE index covering all rows; without one PostgreSQL rejects the refresh.';

export function buildRefreshMatview(schema: string, name: string, concurrently: boolean): Built {
  return built([`REFRESH MATERIALIZED VIEW ${concurrently ? 'CONCURRENTLY ' : ''}${qualified(schema, name)}`], concurrently ? [concurrentRefreshCaveat] : []);
}
