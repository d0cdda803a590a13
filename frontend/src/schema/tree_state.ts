// The schema browser's state for the active connection: the listed schemas, each folder's
// objects loaded on its first opening, which nodes are open and which is selected. It lives
// outside the view, so that a collapsed sidebar keeps it. Every reload or clear starts a new
// generation; answers of an older one are dropped.

import { SchemaService } from '../bridge';
import { createStore } from '../ui';
import { folderKey, folders, objectNodes, placeOf, reopenOrder, schemaKey, schemaNode, type FolderKind, type Loaded, type TreeData, type TreeNode } from './tree_model';

export interface TreeState extends TreeData {
  // the root is being listed
  loadingRoot: boolean;
  selected: string;
  filter: string;
  // bumped to ask the view to scroll `selected` into view
  revealSeq: number;
}

export const treeStore = createStore<TreeState>({
  schemas: null,
  children: new Map(),
  open: new Set(),
  loadingRoot: false,
  selected: '',
  filter: '',
  revealSeq: 0,
});

let generation = 0;

const listers: Record<FolderKind, (schema: string) => Promise<unknown[] | null>> = {
  tables: SchemaService.ListTables,
  views: SchemaService.ListViews,
  functions: SchemaService.ListFunctions,
  sequences: SchemaService.ListSequences,
  types: SchemaService.ListTypes,
};

function setChild(key: string, loaded: Loaded): void {
  treeStore.set((s) => ({ children: new Map(s.children).set(key, loaded) }));
}

function setOpen(key: string, open: boolean): void {
  treeStore.set((s) => {
    const next = new Set(s.open);
    if (open) next.add(key);
    else next.delete(key);
    return { open: next };
  });
}

// The listings of the current generation on their way, by folder key.
const listing = new Map<string, Promise<void>>();

// Lists a folder's objects unless they are loaded (`again`: lists them anew, showing the old ones
// meanwhile); resolves when they are (a listing on its way is waited for, not repeated). A failed
// listing is shown and logged, and the next opening tries again.
function loadFolder(schema: string, kind: FolderKind, again = false): Promise<void> {
  const key = folderKey(schema, kind);
  const had = treeStore.get().children.get(key);
  const pending = listing.get(key);
  if (pending) return pending;
  if (had?.status === 'loaded' && !again) return Promise.resolve();
  const gen = generation;
  if (had?.status !== 'loaded') setChild(key, { status: 'loading' });
  const done = listers[kind](schema).then(
    (records) => {
      if (gen === generation) setChild(key, { status: 'loaded', nodes: objectNodes(kind, schema, (records ?? []) as Parameters<typeof objectNodes>[2]) });
    },
    (err: unknown) => {
      if (gen !== generation) return;
      console.error(`Error loading items of ${key}:`, err instanceof Error ? err.message : err);
      setChild(key, { status: 'error' });
    },
  );
  const tracked = done.finally(() => listing.get(key) === tracked && listing.delete(key));
  listing.set(key, tracked);
  return tracked;
}

function folderOf(key: string): { schema: string; kind: FolderKind } | null {
  const m = /^folder:(.*):(tables|views|functions|sequences|types)$/s.exec(key);
  return m ? { schema: m[1], kind: m[2] as FolderKind } : null;
}

// Opens a node (loading a folder's objects on its first opening).
export async function openNode(key: string): Promise<void> {
  setOpen(key, true);
  const folder = folderOf(key);
  if (folder) await loadFolder(folder.schema, folder.kind);
}

export function closeNode(key: string): void {
  setOpen(key, false);
}

// Opens a closed node and closes an open one.
export function toggleNode(key: string): Promise<void> {
  if (!treeStore.get().open.has(key)) return openNode(key);
  closeNode(key);
  return Promise.resolve();
}

export function selectNode(key: string): void {
  if (treeStore.get().selected !== key) treeStore.set({ selected: key });
}

export function setFilter(filter: string): void {
  treeStore.set({ filter });
}

// Forgets everything shown; answers still on their way are dropped.
export function clearTree(): void {
  generation++;
  listing.clear();
  treeStore.set({ schemas: null, children: new Map(), open: new Set(), loadingRoot: false, selected: '' });
}

// Lists the schemas anew and opens again, depth first in display order, the nodes that were
// open, listing their objects again (the old ones stay in view until the new ones arrive). A
// failed listing is logged and leaves an empty tree; the next reload opens the same nodes again.
// Resolves when the tree is complete again (or a newer reload or clear took over).
export async function reloadTree(): Promise<void> {
  const gen = ++generation;
  listing.clear();
  treeStore.set({ loadingRoot: true });
  let names: string[];
  try {
    names = ((await SchemaService.ListSchemas()) ?? []).map((s) => s.name);
  } catch (err) {
    console.error('Failed to load schemas', err instanceof Error ? err.message : err);
    // The open nodes are kept for the next reload.
    if (gen === generation) treeStore.set({ schemas: [], children: new Map(), loadingRoot: false });
    return;
  }
  if (gen !== generation) return;
  const { open, children } = treeStore.get();
  const order = reopenOrder(open, names);
  const kept = new Map(order.flatMap((k) => (children.get(k)?.status === 'loaded' ? [[k, children.get(k)!] as const] : [])));
  treeStore.set({ schemas: names.map(schemaNode), open: new Set(order), children: kept, loadingRoot: false });
  for (const key of order) {
    const folder = folderOf(key);
    if (folder) await loadFolder(folder.schema, folder.kind, true);
    if (gen !== generation) return;
  }
}

// Shows an object of the search index: opens its schema and folder, selects its node and asks
// the view to scroll to it. The index may know objects made since the tree was loaded: when the
// node is not found, the tree is reloaded (open nodes kept) and searched once more. Resolves
// false when the tree has no such node.
export async function revealObject(o: { kind: string; schema: string; name: string; table?: string }): Promise<boolean> {
  const place = placeOf(o);
  if (!place) return false;
  if (!treeStore.get().schemas) await reloadTree();
  if (await revealPlace(place)) return true;
  await reloadTree();
  return revealPlace(place);
}

async function revealPlace(place: NonNullable<ReturnType<typeof placeOf>>): Promise<boolean> {
  if (!treeStore.get().schemas?.some((n) => n.schema === place.schema)) return false;
  treeStore.set({ filter: '' });
  await openNode(schemaKey(place.schema));
  let key = schemaKey(place.schema);
  if (place.folder) {
    const fkey = folderKey(place.schema, place.folder);
    await openNode(fkey);
    const loaded = treeStore.get().children.get(fkey);
    const node = loaded?.status === 'loaded' ? loaded.nodes.find((n) => n.type === place.type && n.metadata?.name === place.name) : undefined;
    if (!node) return false;
    key = node.key;
  }
  treeStore.set((st) => ({ selected: key, revealSeq: st.revealSeq + 1 }));
  return true;
}

// Shows a node (a filter's match) in the tree: clears the filter, opens its schema and folder,
// selects it and asks the view to scroll to it.
export async function showInTree(node: TreeNode): Promise<void> {
  treeStore.set({ filter: '' });
  if (node.type !== 'schema') await openNode(schemaKey(node.schema));
  const folder = folders.find((f) => f.type === node.type);
  if (folder) await openNode(folderKey(node.schema, folder.kind));
  treeStore.set((st) => ({ selected: node.key, revealSeq: st.revealSeq + 1 }));
}
