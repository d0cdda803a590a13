// Running and cancelling the SQL of query tabs, and routing the streamed "query:*" events to
// the tab named by their execId and the result named by their index. Several tabs may run at
// once; each runs one text at a time (one statement or a script) in its own server session.
// Events of a tab that was closed, or that no longer waits for a stream, are ignored.

import { on, QueryService, type QueryChunkEvent, type QueryEndEvent, type QueryResult, type QueryStartEvent } from '../bridge';
import { outcomeOfFailure, outcomeOfResult, runInfoOf, transactionOf, txStateAfterFailure, type Outcome } from './outcome';
import { currentEditor, notifyStream, panels, streams, tabs } from './state';
import { appendRows, createRunStream, eventIndex, finishStream, startResult } from './stream';

const cancelRequested = new Set<string>();
// Tabs whose run may still deliver stream events.
const awaitingStream = new Set<string>();
// The run of each running tab; settles (never rejects) when the run has ended.
const runs = new Map<string, Promise<void>>();
// Who waits for a tab's stream to end (its "query:end", or the stream being dropped).
const streamEndWaiters = new Map<string, () => void>();
// How long an answer that reports streamed rows waits for its "query:end" before it ends the
// run with the rows that came.
const streamEndGraceMs = 10_000;

// Resolves when the tab's stream has ended (or was dropped), or after `ms`.
function streamEnded(tabId: string, ms: number): Promise<void> {
  if (!awaitingStream.has(tabId)) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      if (streamEndWaiters.get(tabId) === done) streamEndWaiters.delete(tabId);
      resolve();
    }
    streamEndWaiters.set(tabId, done);
  });
}

function wakeStreamEndWaiter(tabId: string): void {
  streamEndWaiters.get(tabId)?.();
}

// Where the SQL of the last failed run of a tab started in its editor, and the text the editor
// held then; the server's error position is marked only while the text is unchanged.
export const errorBase = new Map<string, { offset: number; content: string }>();

function store(tabId: string, outcome: Outcome): void {
  const lastExecMs = outcome.kind === 'result' || outcome.kind === 'action' ? outcome.run.executionTimeMs : undefined;
  tabs.update(tabId, lastExecMs === undefined ? { result: outcome } : { result: outcome, lastExecMs });
}

// Drops the tab's stream buffer; its later events are ignored.
export function forgetStream(tabId: string): void {
  awaitingStream.delete(tabId);
  if (streams.delete(tabId)) notifyStream(tabId);
  wakeStreamEndWaiter(tabId);
}

// Resolves when the tab's current run (if any) has ended.
export function runEnded(tabId: string): Promise<void> {
  return runs.get(tabId) ?? Promise.resolve();
}

// SQL picked for a run, with the offset where it starts in the editor (-1: not from it).
export interface PickedSql {
  text: string;
  from: number;
}

// Runs the active query tab: `picked` when given, else the editor's selection or whole text,
// trimmed. Nothing happens for another kind of tab, a tab that runs, or blank SQL. Resolves
// when the run has ended.
export function runActive(picked?: PickedSql): Promise<void> {
  const tab = tabs.active();
  if (!tab || tab.kind !== 'query' || tab.running) return Promise.resolve();
  picked ??= currentEditor()?.selectionOrAll() ?? { text: tab.content, from: 0 };
  const text = picked.text.trim();
  if (!text) return Promise.resolve();
  const id = tab.id;
  panels.set({ plan: false });
  if (picked.from >= 0) errorBase.set(id, { offset: picked.from + picked.text.indexOf(text), content: tab.content });
  else errorBase.delete(id);
  cancelRequested.delete(id);
  forgetStream(id);
  awaitingStream.add(id);
  tabs.update(id, { lastSql: text, running: true });
  const run = execute(id, tab.connId, text).finally(() => runs.delete(id));
  runs.set(id, run);
  return run;
}

async function execute(id: string, connId: string, text: string): Promise<void> {
  try {
    const result = await QueryService.ExecuteQueryOn(id, connId, text);
    const outcome = outcomeOfResult(result);
    if (outcome) {
      forgetStream(id);
      store(id, outcome);
    } else if (result) {
      // The rows travel on the event stream, which may arrive after this answer (browser mode
      // answers a call on its own connection): the run ends with its "query:end".
      await streamEnded(id, streamEndGraceMs);
      complete(id, result);
    }
    const txState = transactionOf(result?.transactionState);
    if (txState) tabs.update(id, { txState });
  } catch (err) {
    forgetStream(id);
    store(id, outcomeOfFailure(err, cancelRequested.has(id)));
    const tab = tabs.find(id);
    if (tab) tabs.update(id, { txState: txStateAfterFailure(tab.txState, err) });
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

// Shows result `index` of the tab's run (its stream while it runs, else its stored results).
export function showResult(tabId: string, index: number): void {
  const stream = streams.get(tabId);
  if (stream) {
    if (!stream.results[index]) return;
    stream.selected = index;
    notifyStream(tabId);
    return;
  }
  const outcome = tabs.find(tabId)?.result;
  if (outcome?.kind === 'result' && outcome.results[index]) tabs.update(tabId, { result: { ...outcome, selected: index } });
}

// Ends the tab's stream with the run's summary and stores its results; nothing when the
// stream has already ended or never began.
function complete(tabId: string, end: QueryEndEvent | QueryResult): void {
  awaitingStream.delete(tabId);
  const stream = streams.get(tabId);
  if (!stream) return;
  finishStream(stream, end);
  streams.delete(tabId);
  store(tabId, { kind: 'result', results: stream.results, selected: stream.selected, run: runInfoOf(end) });
  notifyStream(tabId);
  wakeStreamEndWaiter(tabId);
}

function onStart(ev: QueryStartEvent): void {
  if (!awaitingStream.has(ev.execId) || !tabs.find(ev.execId)) return;
  let stream = streams.get(ev.execId);
  if (!stream) streams.set(ev.execId, (stream = createRunStream()));
  if (startResult(stream, eventIndex(ev), ev.columns ?? [])) notifyStream(ev.execId);
}

function onChunk(ev: QueryChunkEvent): void {
  const stream = streams.get(ev.execId);
  if (stream && ev.rows && appendRows(stream, eventIndex(ev), ev.rows)) notifyStream(ev.execId);
}

// Subscribes to the back end's query events; returns the function that unsubscribes.
export function listenToQueryEvents(): () => void {
  const stops = [on('query:start', onStart), on('query:chunk', onChunk), on('query:end', (ev) => complete(ev.execId, ev))];
  return () => stops.forEach((stop) => stop());
}
