// What a run of a query tab ended with: its results, a statement's summary, an error or a
// cancellation, with the notices the server sent and the session's transaction state after it.
// Values from the back end are checked here; anything malformed reads as absent.

import { BridgeError, type Notice, type QueryColumn, type QueryResult, type RunSummary, type TransactionState } from '../bridge';

// Rows of one statement that returned rows. While it streams, `rows` grows in place and
// `streaming` is true.
export interface ResultData {
  columns: QueryColumn[];
  rows: unknown[][];
  // The count reported at the end; undefined while streaming or when none was reported.
  rowCount: number | undefined;
  truncated: boolean;
  // The run's time; undefined until the run ends.
  executionTimeMs: number | undefined;
  streaming: boolean;
}

// What the results area says of a run that succeeded.
export interface RunInfo {
  executionTimeMs: number;
  statementCount: number;
  // the last statement's completion tag ("" when the back end sent none)
  commandTag: string;
  notices: Notice[];
}

export interface RunError {
  message: string;
  // the server error's SQLSTATE
  code?: string;
  detail?: string;
  hint?: string;
  // 1-based character position in the whole text sent
  position?: number;
  // of a script: the 1-based number of the failing statement and the position of its start
  statementIndex?: number;
  statementPosition?: number;
}

export type Outcome =
  // `selected`: the result shown (the last one when the run ended, then the user's pick)
  | { kind: 'result'; results: ResultData[]; selected: number; run: RunInfo }
  | { kind: 'action'; rowCount: number; run: RunInfo }
  | { kind: 'error'; error: RunError; notices: Notice[] }
  | { kind: 'cancelled'; notices: Notice[] };

const txStates: readonly string[] = ['idle', 'inTransaction', 'failed'] satisfies TransactionState[];

// The transaction state a value names, or undefined when it names none.
export function transactionOf(value: unknown): TransactionState | undefined {
  return typeof value === 'string' && txStates.includes(value) ? (value as TransactionState) : undefined;
}

const text = (value: unknown): string | undefined => (typeof value === 'string' && value !== '' ? value : undefined);
const positive = (value: unknown): number | undefined => (typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : undefined);

// The well-formed notices of a list (those with a message), in order.
export function noticesOf(value: unknown): Notice[] {
  if (!Array.isArray(value)) return [];
  const out: Notice[] = [];
  for (const n of value) {
    if (typeof n !== 'object' || n === null) continue;
    const r = n as Record<string, unknown>;
    const message = text(r.message);
    if (!message) continue;
    out.push({ severity: text(r.severity) ?? 'NOTICE', code: text(r.code) ?? '', message, detail: text(r.detail), hint: text(r.hint) });
  }
  return out;
}

// The run summary of an answer or a "query:end" event; a back end that reports no statement
// count ran one statement.
export function runInfoOf(summary: Partial<RunSummary>): RunInfo {
  const ms = summary.executionTimeMs;
  return {
    executionTimeMs: typeof ms === 'number' && ms >= 0 ? ms : 0,
    statementCount: positive(summary.statementCount) ?? 1,
    commandTag: text(summary.commandTag) ?? '',
    notices: noticesOf(summary.notices),
  };
}

// The outcome a call answered with; null for a streamed run with rows, whose results arrived
// through the events (a streamed run whose statements returned no rows is an action).
export function outcomeOfResult(result: QueryResult | null | undefined): Outcome | null {
  if (!result) return { kind: 'error', error: { message: 'No response from backend.' }, notices: [] };
  if (result.streamed && result.isSelect) return null;
  const run = runInfoOf(result);
  const sets = Array.isArray(result.results) ? result.results : [];
  const results: ResultData[] = sets.map((set) => {
    const rows = set.rows ?? [];
    return { columns: set.columns ?? [], rows, rowCount: set.rowCount ?? rows.length, truncated: !!set.truncated, executionTimeMs: run.executionTimeMs, streaming: false };
  });
  if (results.length === 0 && result.isSelect) {
    const rows = result.rows ?? [];
    results.push({ columns: result.columns ?? [], rows, rowCount: result.rowCount ?? rows.length, truncated: !!result.truncated, executionTimeMs: run.executionTimeMs, streaming: false });
  }
  if (results.length > 0) return { kind: 'result', results, selected: results.length - 1, run };
  return { kind: 'action', rowCount: result.rowCount ?? 0, run };
}

function causeOf(err: unknown): Record<string, unknown> {
  return err instanceof BridgeError && err.cause ? err.cause : {};
}

// The outcome of a failed call: cancelled when the envelope's code says so or the user asked
// to cancel this run (never judged by the text); otherwise the error, with the server's fields
// and the failing statement of a script when the failure carries them.
export function outcomeOfFailure(err: unknown, cancelRequested: boolean): Outcome {
  const cause = causeOf(err);
  const notices = noticesOf(cause.notices);
  if (cancelRequested || (err instanceof BridgeError && err.code === 'cancelled')) return { kind: 'cancelled', notices };
  const message = err instanceof Error ? err.message : String(err);
  const sqlstate = text(cause.code);
  const statementIndex = positive(cause.statementIndex);
  const error: RunError = sqlstate
    ? { message: text(cause.message) ?? message, code: sqlstate, detail: text(cause.detail), hint: text(cause.hint), position: positive(cause.position) }
    : { message };
  if (statementIndex) Object.assign(error, { statementIndex, statementPosition: positive(cause.statementPosition) });
  return { kind: 'error', error, notices };
}

// SQLSTATEs of failures that end the server session: the connection classes, and the server
// shutting the session down (pg_terminate_backend and the like).
const sessionEnding = /^(08|57P0[1-3])/;

// The tab's transaction state after a failed run: the state the failure reports; idle when it
// reports none but the session was lost (the server rolled back); else unchanged.
export function txStateAfterFailure(previous: TransactionState, err: unknown): TransactionState {
  const cause = causeOf(err);
  const reported = transactionOf(cause.transactionState);
  if (reported) return reported;
  return sessionEnding.test(text(cause.code) ?? '') ? 'idle' : previous;
}
