// What a run of a query tab ended with, and the texts the results area shows for it.

import { BridgeError, type QueryColumn, type QueryError, type QueryResult } from '../bridge';

// Rows of a query result. While a stream runs, `rows` grows in place and `streaming` is true.
export interface ResultData {
  columns: QueryColumn[];
  rows: unknown[][];
  // The count reported at the end; undefined while streaming or when none was reported.
  rowCount: number | undefined;
  truncated: boolean;
  executionTimeMs: number;
  streaming: boolean;
}

export interface RunError {
  message: string;
  code?: string;
  detail?: string;
  hint?: string;
  position?: number;
}

export type Outcome =
  | { kind: 'result'; data: ResultData }
  | { kind: 'action'; rowCount: number; executionTimeMs: number }
  | { kind: 'error'; error: RunError }
  | { kind: 'cancelled' };

// The outcome of a call that answered without streaming; null for a streamed query, whose
// outcome arrives through the events.
export function outcomeOfResult(result: QueryResult | null | undefined): Outcome | null {
  if (!result) return { kind: 'error', error: { message: 'No response from backend.' } };
  if (result.streamed) return null;
  if (result.isSelect) {
    const rows = result.rows ?? [];
    return {
      kind: 'result',
      data: {
        columns: result.columns ?? [],
        rows,
        rowCount: result.rowCount ?? rows.length,
        truncated: !!result.truncated,
        executionTimeMs: result.executionTimeMs ?? 0,
        streaming: false,
      },
    };
  }
  return { kind: 'action', rowCount: result.rowCount ?? 0, executionTimeMs: result.executionTimeMs ?? 0 };
}

// The outcome of a failed call: cancelled when the user asked to cancel or the text mentions
// cancelling; otherwise the error, with the server's fields when the failure carries them.
export function outcomeOfFailure(err: unknown, cancelRequested: boolean): Outcome {
  const message = err instanceof Error ? err.message : String(err);
  if (cancelRequested || /cancel/i.test(message)) return { kind: 'cancelled' };
  const cause = err instanceof BridgeError ? (err.cause as Partial<QueryError> | undefined) : undefined;
  if (!cause || typeof cause.code !== 'string' || !cause.code) return { kind: 'error', error: { message } };
  return {
    kind: 'error',
    error: {
      message: typeof cause.message === 'string' ? cause.message : message,
      code: cause.code,
      detail: cause.detail || undefined,
      hint: cause.hint || undefined,
      position: typeof cause.position === 'number' && cause.position > 0 ? cause.position : undefined,
    },
  };
}

export function rowsText(n: number): string {
  return n === 1 ? '1 row' : `${n} rows`;
}

// The status bar of a result: rows so far while streaming, then count, time and truncation.
export function resultStatus(data: ResultData): { text: string; truncatedTip: string } {
  if (data.streaming) return { text: `${rowsText(data.rows.length)} … streaming`, truncatedTip: '' };
  const n = data.rowCount ?? data.rows.length;
  const text = `${rowsText(n)} · ${data.executionTimeMs} ms`;
  if (!data.truncated) return { text, truncatedTip: '' };
  return { text: `${text} · truncated`, truncatedTip: `Row limit reached — showing the first ${n} rows` };
}

// The status line of a statement that returned no rows.
export function actionStatus(rowCount: number, executionTimeMs: number): string {
  const what = rowCount === 0 ? 'Query executed successfully' : rowCount === 1 ? '1 row affected' : `${rowCount} rows affected`;
  return `${what} · ${executionTimeMs} ms`;
}

// The lines under "Execution failed": the server's code, message, detail, hint and position,
// or the error's text when it has no code.
export function errorLines(error: RunError): string[] {
  if (!error.code) return [error.message];
  const lines = [`ERROR: ${error.code} — ${error.message}`];
  if (error.detail) lines.push(error.detail);
  if (error.hint) lines.push(`Hint: ${error.hint}`);
  if (error.position) lines.push(`Position: ${error.position}`);
  return lines;
}

// The range to mark for a server error position (1-based, in the SQL that was sent, which
// started at `base` in the editor's text): the quoted name or word there, or the single
// character; null when the position lies outside the text.
export function errorRange(doc: string, base: number, position: number): { from: number; to: number } | null {
  const from = base + position - 1;
  if (from < 0 || from >= doc.length) return null;
  const word = /^(?:"(?:[^"]|"")*"|[\w$]+)/.exec(doc.slice(from, from + 200));
  return { from, to: from + (word ? word[0].length : 1) };
}
