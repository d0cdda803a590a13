// The workspace's page-lifetime state: the tab store, the stream buffers of running tabs, the
// panels that are open and the editor the query pane has mounted. Tabs, results and streams
// survive leaving and re-entering the workspace.

import { shellStore } from '../app';
import { createStore } from '../ui';
import { createEditorStates } from './editor_store';
import { keepTabs } from './kept_tabs';
import type { ResultData } from './outcome';
import { emptySelection, type CellRange, type Selection } from './selection';
import type { RunStream } from './stream';
import { createTabStore, type ConnRef } from './tabs';

export const tabs = createTabStore();

// The query tabs kept in local storage across reloads.
export const keptTabs = keepTabs(tabs);

// Per running tab id: the results received so far.
export const streams = new Map<string, RunStream>();

const streamListeners = new Map<string, Set<() => void>>();

// Tells the views showing `tabId` that its stream grew or ended.
export function notifyStream(tabId: string): void {
  for (const listener of [...(streamListeners.get(tabId) ?? [])]) listener();
}

export function onStream(tabId: string, listener: () => void): () => void {
  let set = streamListeners.get(tabId);
  if (!set) streamListeners.set(tabId, (set = new Set()));
  set.add(listener);
  return () => {
    set.delete(listener);
    if (set.size === 0) streamListeners.delete(tabId);
  };
}

export interface SavedFormState {
  id: number;
  name: string;
  folder: string;
  tags: string;
  description: string;
  sql: string;
}

export const panels = createStore({
  history: false,
  saved: false,
  // the saved-query form when it shows (id 0: a new query)
  savedForm: null as SavedFormState | null,
  // the plan panel under the grid (filled by the query-plan views)
  plan: false,
});

// Editor states (text, undo history, selection) of query tabs, kept while the page lives;
// typing into one updates its tab's content.
export const editorStates = createEditorStates((tabId, text) => tabs.update(tabId, { content: text }));

// What the workspace needs of the mounted SQL editor.
export interface EditorHandle {
  // The selected text, or the whole text, with the offset where it starts.
  selectionOrAll(): { text: string; from: number; selected: boolean };
  // Replaces the selection (or inserts at the cursor) and leaves the cursor after the text.
  insert(text: string): void;
  // Replaces a range and selects the new text when `select` is set.
  replace(from: number, to: number, text: string, select: boolean): void;
  clear(): void;
  focus(): void;
}

let editor: EditorHandle | null = null;

export function setEditor(handle: EditorHandle | null): void {
  editor = handle;
}

export function currentEditor(): EditorHandle | null {
  return editor;
}

// An open connection as tabs record it: id, profile name and colour.
export function connRef(connId: string): ConnRef {
  const s = shellStore.get();
  const info = s.open.find((c) => c.conn_id === connId);
  const active = connId === s.activeId;
  return {
    connId,
    connName: info?.profile_name || (active ? s.status.name : '') || connId,
    connColor: s.colors[info?.profile_id ?? connId] || (active ? s.accent : '') || '',
  };
}

// The shell's active connection as tabs record it.
export function activeConn(): ConnRef {
  return connRef(shellStore.get().activeId);
}

// True when the connection runs in read-only safe mode.
export function isReadOnly(connId: string): boolean {
  const s = shellStore.get();
  if (connId === s.activeId && s.status.state === 'connected') return s.status.readOnly;
  return !!s.open.find((c) => c.conn_id === connId)?.read_only;
}

// What the copy commands need of the grid on screen.
export interface GridView {
  columns: () => import('../bridge').QueryColumn[];
  // The loaded rows in display order.
  rowCount: () => number;
  rowAt: (position: number) => unknown[];
  // Selected positions in ascending order.
  selected: () => number[];
}

let grid: GridView | null = null;

export function setGridView(view: GridView | null): void {
  grid = view;
}

export function currentGrid(): GridView | null {
  return grid;
}

// What a result's grid looked like when it was last shown, so that switching tabs or result
// tabs and back finds it as it was: kept per result for as long as the result is.
export interface GridMemory {
  sort: { column: number; ascending: boolean } | null;
  // the row order of `sort`, once computed over the finished rows
  order: { column: number; ascending: boolean; positions: number[] } | null;
  widths: number[];
  selection: Selection;
  range: CellRange | null;
  scrollTop: number;
  scrollLeft: number;
}

const gridMemories = new WeakMap<ResultData, GridMemory>();

// The memory of `result`'s grid, created with the given column widths when it has none.
export function gridMemory(result: ResultData, widths: () => number[]): GridMemory {
  let memory = gridMemories.get(result);
  if (!memory) {
    memory = { sort: null, order: null, widths: widths(), selection: emptySelection, range: null, scrollTop: 0, scrollLeft: 0 };
    gridMemories.set(result, memory);
  }
  return memory;
}
