// The schema browser's tree as data: its nodes and their keys, which nodes open again after a
// reload, the rows the view shows (the open tree flattened, or the filter's matches) and where an
// object of the search index lives in the tree. No loading and no rendering here.

import type { FunctionInfo, SequenceInfo, TableInfo, TypeInfo, ViewInfo } from '../bridge';

export type FolderKind = 'tables' | 'views' | 'functions' | 'sequences' | 'types';
export type ObjectType = 'table' | 'view' | 'function' | 'sequence' | 'type';
export type NodeType = 'schema' | 'folder' | ObjectType;

export interface TreeNode {
  key: string;
  label: string;
  type: NodeType;
  // the owning schema (a schema node's own name)
  schema: string;
  folder?: FolderKind;
  hasChildren: boolean;
  // the catalogue record of an object node
  metadata?: Record<string, unknown>;
  // the label in lower case, for the filter
  lower: string;
}

export const folders: { kind: FolderKind; label: string; type: ObjectType }[] = [
  { kind: 'tables', label: 'Tables', type: 'table' },
  { kind: 'views', label: 'Views', type: 'view' },
  { kind: 'functions', label: 'Functions', type: 'function' },
  { kind: 'sequences', label: 'Sequences', type: 'sequence' },
  { kind: 'types', label: 'Types', type: 'type' },
];

export const schemaKey = (schema: string) => `schema:${schema}`;
export const folderKey = (schema: string, kind: FolderKind) => `folder:${schema}:${kind}`;
// An object's key is type:schema:name; a function's adds its identity arguments in parentheses,
// so that overloads stay apart.
export function objectKey(type: ObjectType, schema: string, name: string, identityArgs?: string): string {
  return type === 'function' ? `function:${schema}:${name}(${identityArgs ?? ''})` : `${type}:${schema}:${name}`;
}

const labelOf = (text: string) => text || 'Unnamed node';

export function schemaNode(name: string): TreeNode {
  return { key: schemaKey(name), label: labelOf(name), type: 'schema', schema: name, hasChildren: true, lower: name.toLowerCase() };
}

export function folderNodes(schema: string): TreeNode[] {
  return folders.map((f) => ({ key: folderKey(schema, f.kind), label: f.label, type: 'folder', schema, folder: f.kind, hasChildren: true, lower: f.label.toLowerCase() }));
}

type ObjectRecord = TableInfo | ViewInfo | FunctionInfo | SequenceInfo | TypeInfo;

// The object nodes of a folder from its catalogue records, in the order returned.
export function objectNodes(kind: FolderKind, schema: string, records: readonly ObjectRecord[]): TreeNode[] {
  const type = folders.find((f) => f.kind === kind)!.type;
  return records.map((r) => {
    const owner = r.schema || schema;
    const args = type === 'function' ? (r as FunctionInfo).identity_args : undefined;
    return {
      key: objectKey(type, owner, r.name, args),
      label: labelOf(r.name),
      type,
      schema: owner,
      hasChildren: false,
      metadata: r as unknown as Record<string, unknown>,
      lower: r.name.toLowerCase(),
    };
  });
}

export type Loaded = { status: 'loading' } | { status: 'error' } | { status: 'loaded'; nodes: TreeNode[] };

export interface TreeData {
  // null until the root was listed
  schemas: TreeNode[] | null;
  // a folder's children by folder key (a schema's folders are fixed and never listed)
  children: ReadonlyMap<string, Loaded>;
  open: ReadonlySet<string>;
}

// A node row knows its place among its siblings (`pos` from 1 of `size`), since only the rows
// in view are rendered.
export type Row =
  | { kind: 'node'; node: TreeNode; depth: number; open: boolean; pos: number; size: number; count?: number; loading?: boolean; where?: string }
  | { kind: 'note'; key: string; depth: number; text: string };

// The rows of the open tree, depth first in display order: a schema's folders, a folder's
// objects, a loading folder's "Loading…", an empty one's "(empty)", a failed one's "Error
// loading items". An empty root is one row "No items found.".
export function visibleRows(data: TreeData): Row[] {
  const rows: Row[] = [];
  if (!data.schemas) return rows;
  if (data.schemas.length === 0) return [{ kind: 'note', key: 'note:root', depth: 0, text: 'No items found.' }];
  data.schemas.forEach((schema, s) => {
    const schemaOpen = data.open.has(schema.key);
    rows.push({ kind: 'node', node: schema, depth: 0, open: schemaOpen, pos: s + 1, size: data.schemas!.length });
    if (!schemaOpen) return;
    folderNodes(schema.schema).forEach((folder, f) => {
      const loaded = data.children.get(folder.key);
      const open = data.open.has(folder.key);
      rows.push({
        kind: 'node',
        node: folder,
        depth: 1,
        open,
        pos: f + 1,
        size: folders.length,
        count: loaded?.status === 'loaded' ? loaded.nodes.length : undefined,
        loading: loaded?.status === 'loading',
      });
      if (!open || !loaded) return;
      if (loaded.status === 'loading') rows.push({ kind: 'note', key: `note:${folder.key}`, depth: 2, text: 'Loading…' });
      else if (loaded.status === 'error') rows.push({ kind: 'note', key: `note:${folder.key}`, depth: 2, text: 'Error loading items' });
      else if (loaded.nodes.length === 0) rows.push({ kind: 'note', key: `note:${folder.key}`, depth: 2, text: '(empty)' });
      else {
        const size = loaded.nodes.length;
        for (let i = 0; i < size; i++) rows.push({ kind: 'node', node: loaded.nodes[i], depth: 2, open: false, pos: i + 1, size });
      }
    });
  });
  return rows;
}

// The loaded objects whose name contains the text (trimmed, any case), in tree order, each
// with where it lives ("schema · Folder"). Nothing matches an empty text.
export function filterRows(data: TreeData, text: string): Row[] {
  const q = text.trim().toLowerCase();
  const rows: Row[] = [];
  if (!q || !data.schemas) return rows;
  for (const schema of data.schemas) {
    for (const f of folders) {
      const loaded = data.children.get(folderKey(schema.schema, f.kind));
      if (loaded?.status !== 'loaded') continue;
      let where: string | undefined;
      for (const node of loaded.nodes) {
        if (!node.lower.includes(q)) continue;
        where ??= `${schema.schema} · ${f.label}`;
        rows.push({ kind: 'node', node, depth: 0, open: false, pos: rows.length + 1, size: 0, where });
      }
    }
  }
  for (const r of rows) if (r.kind === 'node') r.size = rows.length;
  return rows;
}

// The open nodes to open again after the root was listed anew, in the order to open them: depth
// first in display order, a schema before its folders; only nodes that still exist and whose
// schema is open again.
export function reopenOrder(open: ReadonlySet<string>, schemas: readonly string[]): string[] {
  const order: string[] = [];
  for (const schema of schemas) {
    if (!open.has(schemaKey(schema))) continue;
    order.push(schemaKey(schema));
    for (const f of folders) if (open.has(folderKey(schema, f.kind))) order.push(folderKey(schema, f.kind));
  }
  return order;
}

// Where an object of the search index is shown: its schema, its folder (none for a schema) and
// the node's type and name. A column is shown as its table. Null for kinds the tree lacks.
export function placeOf(o: { kind: string; schema: string; name: string; table?: string }): { schema: string; folder?: FolderKind; type: NodeType; name: string } | null {
  switch (o.kind) {
    case 'schema':
      return { schema: o.name, type: 'schema', name: o.name };
    case 'table':
      return { schema: o.schema, folder: 'tables', type: 'table', name: o.name };
    case 'column':
      return o.table ? { schema: o.schema, folder: 'tables', type: 'table', name: o.table } : null;
    case 'view':
    case 'matview':
      return { schema: o.schema, folder: 'views', type: 'view', name: o.name };
    case 'function':
      return { schema: o.schema, folder: 'functions', type: 'function', name: o.name };
    case 'sequence':
      return { schema: o.schema, folder: 'sequences', type: 'sequence', name: o.name };
    case 'type':
      return { schema: o.schema, folder: 'types', type: 'type', name: o.name };
    default:
      return null;
  }
}

// The rows a keyboard can move between: the nodes (notes are skipped).
export function nodeIndexes(rows: readonly Row[]): number[] {
  const at: number[] = [];
  rows.forEach((r, i) => r.kind === 'node' && at.push(i));
  return at;
}

// The row of a node's parent (a folder's schema, an object's folder), or -1.
export function parentRow(rows: readonly Row[], index: number): number {
  const depth = rows[index]?.depth ?? 0;
  for (let i = index - 1; i >= 0; i--) if (rows[i].kind === 'node' && rows[i].depth < depth) return i;
  return -1;
}
