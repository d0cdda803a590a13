// The texts the results area shows for a run: status lines, the run's statements and
// transaction, errors and notices.

import type { Notice, TransactionState } from '../bridge';
import type { ResultData, RunError, RunInfo } from './outcome';

export function rowsText(n: number): string {
  return n === 1 ? '1 row' : `${n} rows`;
}

// The status bar of a result: rows so far while streaming, then count, time and truncation.
export function resultStatus(data: ResultData): { text: string; truncatedTip: string } {
  if (data.streaming) return { text: `${rowsText(data.rows.length)} … streaming`, truncatedTip: '' };
  const n = data.rowCount ?? data.rows.length;
  const text = data.executionTimeMs === undefined ? rowsText(n) : `${rowsText(n)} · ${data.executionTimeMs} ms`;
  if (!data.truncated) return { text, truncatedTip: '' };
  return { text: `${text} · truncated`, truncatedTip: `Row limit reached — showing the first ${n} rows` };
}

// The status line of a run whose statements returned no rows.
export function actionStatus(rowCount: number, executionTimeMs: number): string {
  const what = rowCount === 0 ? 'Query executed successfully' : rowCount === 1 ? '1 row affected' : `${rowCount} rows affected`;
  return `${what} · ${executionTimeMs} ms`;
}

// What a script ran: the statement count and the last command's tag ("3 statements · UPDATE 2");
// empty for a single statement, which its result says enough about.
export function statementsText(run: RunInfo): string {
  if (run.statementCount < 2) return '';
  return [`${run.statementCount} statements`, run.commandTag].filter(Boolean).join(' · ');
}

// The session's transaction as the status line names it; empty when there is none.
export function transactionText(state: TransactionState): string {
  if (state === 'inTransaction') return 'Transaction open';
  if (state === 'failed') return 'Transaction failed — ROLLBACK to continue';
  return '';
}

// The lines under "Execution failed": the server's code, message, detail, hint and position,
// or the error's text when it has no code; a script's failing statement is named first.
export function errorLines(error: RunError): string[] {
  const head = error.code ? `ERROR: ${error.code} — ${error.message}` : error.message;
  const lines = [error.statementIndex ? `Statement ${error.statementIndex}: ${head}` : head];
  if (error.detail) lines.push(error.detail);
  if (error.hint) lines.push(`Hint: ${error.hint}`);
  if (error.position) lines.push(`Position: ${error.position}`);
  return lines;
}

// The lines of a notice: "SEVERITY: message", then its detail and hint when present.
export function noticeLines(notice: Notice): string[] {
  const lines = [`${notice.severity}: ${notice.message}`];
  if (notice.detail) lines.push(`DETAIL: ${notice.detail}`);
  if (notice.hint) lines.push(`HINT: ${notice.hint}`);
  return lines;
}
