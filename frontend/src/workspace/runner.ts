// Running and cancelling the SQL of query tabs, and routing the streamed "query:*" events to
// the tab named by their execId. Several tabs may run at once; each runs one statement at a
// time. Events of a tab that was closed, or that no longer waits for a stream, are ignored.

import { on, QueryService, type QueryChunkEvent, type QueryEndEvent, type QueryStartEvent } from '../bridge';
import { confirmDialog } from '../ui';
import { outcomeOfFailure, outcomeOfResult, type Outcome } from './outcome';
import { currentEditor, editorStates, notifyStream, panels, streams, tabs } from './state';
import { isDirty } from './tabs';

const cancelRequested = new Set<string>();
// Tabs whose run may still deliver stream events.
const awaitingStream = new Set<string>();

// Where the SQL of the last failed run of a tab started in its editor, and the text the editor
// held then; the server's error position is marked only while the text is unchanged.
export const errorBase = new Map<string, { offset: number; content: string }>();

function store(tabId: string, outcome: Outcome): void {
  const lastExecMs = outcome.kind === 'result' ? outcome.data.executionTimeMs : outcome.kind === 'action' ? outcome.executionTimeMs : undefined;
  tabs.update(tabId, lastExecMs === undefined ? { result: outcome } : { result: outcome, lastExecMs });
}

function forgetStream(tabId: string): void {
  awaitingStream.delete(tabId);
  if (streams.delete(tabId)) notifyStream(tabId);
}

// SQL picked for a run, with the offset where it starts in the editor (-1: not from it).
export interface PickedSql {
  text: string;
  from: number;
}

// Runs the active query tab: `picked` when given, else the editor's selection or whole text,
// trimmed. Nothing happens for another kind of tab, a tab that runs, or blank SQL.
export async function runActive(picked?: PickedSql): Promise<void> {
  const tab = tabs.active();
  if (!tab || tab.kind !== 'query' || tab.running) return;
  picked ??= currentEditor()?.selectionOrAll() ?? { text: tab.content, from: 0 };
  const text = picked.text.trim();
  if (!text) return;
  const id = tab.id;
  panels.set({ plan: false });
  if (picked.from >= 0) errorBase.set(id, { offset: picked.from + picked.text.indexOf(text), content: tab.content });
  else errorBase.delete(id);
  cancelRequested.delete(id);
  forgetStream(id);
  awaitingStream.add(id);
  tabs.update(id, { lastSql: text, running: true });
  try {
    const outcome = outcomeOfResult(await QueryService.ExecuteQueryOn(id, tab.connId, text));
    if (outcome) {
      forgetStream(id);
      store(id, outcome);
    }
  } catch (err) {
    forgetStream(id);
    store(id, outcomeOfFailure(err, cancelRequested.has(id)));
  } finally {
    cancelRequested.delete(id);
    tabs.update(id, { running: false });
  }
}

// Asks the back end to cancel the active tab's run; a failure of that call is ignored.
export function cancelActive(): void {
  const tab = tabs.active();
  if (!tab?.running) return;
  cancelRequested.add(tab.id);
  QueryService.CancelQuery(tab.id).catch(() => {});
}

// Closes a tab, asking first when it holds SQL. A running statement of the tab is cancelled.
export function closeTab(id: string): void {
  const tab = tabs.find(id);
  if (!tab) return;
  const close = () => {
    if (tabs.find(id)?.running) QueryService.CancelQuery(id).catch(() => {});
    forgetStream(id);
    errorBase.delete(id);
    editorStates.delete(id);
    tabs.close(id);
  };
  if (!isDirty(tab)) {
    close();
    return;
  }
  confirmDialog({ title: 'Close tab?', body: 'This tab has unsaved SQL. Close it and discard the changes?', confirmText: 'Close tab', onConfirm: close });
}

// Forgets every tab of a connection without asking; running statements are cancelled.
export function dropConnectionTabs(connId: string): void {
  for (const tab of tabs.tabsOf(connId)) {
    if (tab.running) QueryService.CancelQuery(tab.id).catch(() => {});
    forgetStream(tab.id);
    errorBase.delete(tab.id);
    editorStates.delete(tab.id);
  }
  tabs.dropConnection(connId);
}

function onStart(ev: QueryStartEvent): void {
  if (!awaitingStream.has(ev.execId) || !tabs.find(ev.execId)) return;
  streams.set(ev.execId, { columns: ev.columns ?? [], rows: [], rowCount: undefined, truncated: false, executionTimeMs: 0, streaming: true });
  notifyStream(ev.execId);
}

function onChunk(ev: QueryChunkEvent): void {
  const buffer = streams.get(ev.execId);
  if (!buffer || !ev.rows) return;
  for (const row of ev.rows) buffer.rows.push(row);
  notifyStream(ev.execId);
}

function onEnd(ev: QueryEndEvent): void {
  const buffer = streams.get(ev.execId);
  if (!buffer) return;
  buffer.streaming = false;
  buffer.rowCount = ev.rowCount ?? buffer.rows.length;
  buffer.truncated = !!ev.truncated;
  buffer.executionTimeMs = ev.executionTimeMs ?? 0;
  streams.delete(ev.execId);
  awaitingStream.delete(ev.execId);
  store(ev.execId, { kind: 'result', data: buffer });
  notifyStream(ev.execId);
}

// Subscribes to the back end's query events; returns the function that unsubscribes.
export function listenToQueryEvents(): () => void {
  const stops = [on('query:start', onStart), on('query:chunk', onChunk), on('query:end', onEnd)];
  return () => stops.forEach((stop) => stop());
}
