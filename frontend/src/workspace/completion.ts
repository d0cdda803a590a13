// The editor's schema completion, built from a connection's completion metadata: schemas,
// their tables and views with columns, and functions.

import type { Completion } from '@codemirror/autocomplete';
import type { SQLNamespace } from '@codemirror/lang-sql';
import type { CompletionMetadata } from '../bridge';
import type { CompletionMap } from '../editor';


export const emptyCompletionMap: CompletionMap = { namespace: {}, defaultSchema: 'public' };

const plainIdentifier = /^[a-z_][a-z0-9_]*$/;

// The identifier as it must be written: unchanged when it is lower-case letters, digits and
// underscores starting with a letter or underscore; otherwise double-quoted with inner double
// quotes doubled.
export function quoteIdent(name: string): string {
  return plainIdentifier.test(name) ? name : `"${name.replace(/"/g, '""')}"`;
}

function entry(name: string, type: string, detail?: string): Completion {
  const apply = quoteIdent(name);
  return apply === name ? { label: name, type, detail } : { label: name, type, detail, apply };
}

// Dots inside a name would split it into levels.
function key(name: string): string {
  return name.replace(/\./g, '\\.');
}

type Level = Record<string, SQLNamespace>;

// Builds the completion map: one namespace per schema; under it each relation (type "class"
// for views, "type" otherwise) with its columns (type "property", the data type as detail),
// and each function (type "function") unless a relation of that name is there. The default
// schema is public.
export function buildCompletionMap(meta: CompletionMetadata | null | undefined): CompletionMap {
  const schemas = new Map<string, Level>();
  const schemaLevel = (name: string): Level => {
    let level = schemas.get(name);
    if (!level) schemas.set(name, (level = {}));
    return level;
  };
  for (const s of meta?.schemas ?? []) schemaLevel(s);
  for (const r of meta?.relations ?? []) {
    if (!r.schema || !r.name) continue;
    schemaLevel(r.schema)[key(r.name)] = {
      self: entry(r.name, r.kind === 'view' ? 'class' : 'type'),
      children: (r.columns ?? []).map((c) => entry(c.name, 'property', c.data_type)),
    };
  }
  for (const f of meta?.functions ?? []) {
    if (!f.schema || !f.name) continue;
    const level = schemaLevel(f.schema);
    if (!(key(f.name) in level)) level[key(f.name)] = { self: entry(f.name, 'function'), children: [] };
  }
  const namespace: Record<string, SQLNamespace> = {};
  for (const [name, level] of schemas) namespace[key(name)] = { self: entry(name, 'namespace'), children: level };
  return { namespace, defaultSchema: 'public' };
}
