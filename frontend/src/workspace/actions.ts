// The workspace's actions behind buttons, menus and commands: new tabs, formatting, copy and
// export of results, the export of the open table, and opening or inserting saved queries with
// their parameters.

import { ExportService, SavedQueryService, type SavedQuery } from '../bridge';
import { commands, keys, parseExportOptions, parseFormatOptions, readPref, route, shellStore } from '../app';
import { openExportTable } from '../importexport';
import { createStore, promptDialog, toast } from '../ui';
import type { Outcome } from './outcome';
import { fillParams, findParams } from './params';
import { isReadingStatement } from './statements';
import { activeConn, currentEditor, currentGrid, tabs } from './state';
import type { Tab } from './tabs';

export const copyFormats = [
  { id: 'csv', label: 'CSV' },
  { id: 'json', label: 'JSON' },
  { id: 'markdown', label: 'Markdown' },
  { id: 'insert', label: 'SQL INSERT' },
] as const;
export type CopyFormat = (typeof copyFormats)[number];

function message(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

// Shows the workspace unless it is already showing.
export function showWorkspace(): void {
  if (shellStore.get().view !== 'query') route('query');
}

// Shows the workspace and opens a new query tab on the active connection holding `sql`.
export function openInNewTab(sql = ''): void {
  showWorkspace();
  tabs.newQueryTab(activeConn(), sql);
}

// Shows the workspace with its most recent query tab, or a new one when there is none;
// nothing while no connection is live.
export function goToQuery(): void {
  if (!shellStore.get().connected) return;
  const tab = tabs.mostRecentQueryTab();
  if (tab) tabs.activate(tab.id);
  else tabs.newQueryTab(activeConn());
  showWorkspace();
}

// Formats the editor's selection (kept selected) or its whole text. The formatter is loaded on
// first use, not with the page.
export async function formatActive(): Promise<void> {
  if (tabs.active()?.kind !== 'query') return;
  const { formatSql } = await import('./format');
  const editor = currentEditor();
  if (!editor) return;
  const { text, from, selected } = editor.selectionOrAll();
  if (!text.trim()) return;
  let formatted: string;
  try {
    formatted = formatSql(text, parseFormatOptions(readPref(keys.formatOptions)));
  } catch {
    toast('Could not format SQL — check for syntax errors');
    return;
  }
  if (formatted !== text) editor.replace(from, from + text.length, formatted, selected);
}

function exportOptions() {
  return { ...parseExportOptions(readPref(keys.exportOptions)), tableName: 'exported_table' };
}

// Copies the selected rows (all loaded rows when none is selected) in a format.
export async function copyResults(format: CopyFormat): Promise<void> {
  const grid = currentGrid();
  if (!grid || grid.rowCount() === 0) {
    toast('No results to copy');
    return;
  }
  const selected = grid.selected();
  const positions = selected.length ? selected : Array.from({ length: grid.rowCount() }, (_, i) => i);
  try {
    const text = await ExportService.FormatRows({ format: format.id, columns: grid.columns(), rows: positions.map(grid.rowAt), options: exportOptions() });
    await navigator.clipboard.writeText(text);
    const n = positions.length;
    toast(`Copied ${n} ${selected.length ? 'selected ' : ''}${n === 1 ? 'row' : 'rows'} as ${format.label}`);
  } catch (err) {
    toast(`Copy failed: ${message(err)}`);
  }
}

// True when the outcome comes from a text of several statements.
function fromScript(outcome: Outcome | null): boolean {
  if (outcome?.kind === 'result' || outcome?.kind === 'action') return outcome.run.statementCount > 1;
  return outcome?.kind === 'error' && outcome.error.statementIndex !== undefined;
}

const runFirst = 'Run a query first to export its full result';

// Why the active tab's result cannot be exported to a file, or null when it can. An export runs
// the tab's last SQL again on the server, so it is offered only when that run was one statement
// that only reads and returned rows: a script's other statements, or a statement that writes
// (an INSERT … RETURNING, a writing WITH), would run again — their results are for copying.
export function exportRefusal(tab: Tab | undefined): string | null {
  if (!tab || tab.kind !== 'query' || !tab.lastSql) return runFirst;
  if (fromScript(tab.result)) return 'Export runs the SQL again, which is not done for a script of several statements — copy its results instead';
  if (tab.result?.kind !== 'result') return 'Only a query that returned rows can be exported';
  if (!isReadingStatement(tab.lastSql)) return 'Export runs the SQL again, which is done only for a statement that only reads — copy its results instead';
  return null;
}

// Runs the active query tab's last SQL again on the server and writes the whole result to a
// file the user picks, when exportRefusal allows it (else says why).
export async function exportResults(format: CopyFormat): Promise<void> {
  const tab = tabs.active();
  const refusal = exportRefusal(tab);
  if (!tab || refusal !== null) {
    toast(refusal ?? runFirst);
    return;
  }
  try {
    const summary = await ExportService.ExportQuery({ connId: tab.connId, sql: tab.lastSql, format: format.id, options: exportOptions() });
    if (!summary || summary.cancelled) return;
    const file = (summary.path ?? '').split(/[\\/]/).pop();
    toast(`Exported ${summary.rowCount ?? 0} row(s) to ${file}`);
  } catch (err) {
    toast(`Export failed: ${message(err)}`);
  }
}

// Opens the export dialog for the table of the active table tab, on that tab's connection.
export function exportActiveTable(): void {
  const tab = tabs.active();
  if (tab?.kind !== 'table') return toast('Open a table (double-click it in the schema tree) to export it');
  void openExportTable({ connId: tab.connId, schema: tab.schema, table: tab.name });
}

// The SQL with its parameters filled in through the prompt, or null when the user cancelled.
export async function withParams(sql: string): Promise<string | null> {
  const names = findParams(sql);
  if (!names.length) return sql;
  const values = await promptDialog({
    title: 'Fill query parameters',
    fields: names.map((name) => ({ name, label: `:${name}`, placeholder: `value for :${name}` })),
    okText: 'Use values',
  });
  return values ? fillParams(sql, values) : null;
}

export async function openSaved(query: SavedQuery): Promise<void> {
  const sql = await withParams(query.sql);
  if (sql !== null) openInNewTab(sql);
}

// Inserts a saved query at the editor's cursor, or opens it in a new tab when no editor shows.
export async function insertSaved(query: SavedQuery): Promise<void> {
  const sql = await withParams(query.sql);
  if (sql === null) return;
  const editor = shellStore.get().view === 'query' && tabs.active()?.kind === 'query' ? currentEditor() : null;
  if (!editor) {
    openInNewTab(sql);
    return;
  }
  editor.insert(sql);
  editor.focus();
}

export const savedStore = createStore({ list: [] as SavedQuery[], loaded: false });

let savedCommandIds: string[] = [];

// Reloads the saved queries and registers one "Saved: name" command per query.
export async function reloadSaved(): Promise<boolean> {
  let list: SavedQuery[];
  try {
    list = (await SavedQueryService.List()) ?? [];
  } catch (err) {
    console.warn('quorvel: list saved queries:', message(err));
    return false;
  }
  savedStore.set({ list, loaded: true });
  for (const id of savedCommandIds) commands.unregister(id);
  savedCommandIds = list.map((q) => `saved.${q.id}`);
  for (const q of list) commands.register({ id: `saved.${q.id}`, title: `Saved: ${q.name}`, category: 'Saved Queries', run: () => openSaved(q) });
  return true;
}
