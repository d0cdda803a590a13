// The buffer of a running tab's streamed results: one per statement that returns rows, filled
// by the "query:*" events in the order the back end sends them.

import type { QueryColumn, QueryEndEvent } from '../bridge';
import type { ResultData } from './outcome';

export interface RunStream {
  // by result index
  results: ResultData[];
  // the result shown: the one streaming, or the one the user picked since
  selected: number;
}

export function createRunStream(): RunStream {
  return { results: [], selected: 0 };
}

// The result index an event names; events without one (a single result) name the first.
export function eventIndex(ev: { index?: unknown }): number {
  return typeof ev.index === 'number' && Number.isInteger(ev.index) && ev.index >= 0 ? ev.index : 0;
}

// Result `index` begins with its columns and is shown; the results before it are complete.
// False (nothing changes) unless `index` is the next result.
export function startResult(stream: RunStream, index: number, columns: QueryColumn[]): boolean {
  if (index !== stream.results.length) return false;
  for (const r of stream.results) {
    if (!r.streaming) continue;
    r.streaming = false;
    r.rowCount = r.rows.length;
  }
  stream.results.push({ columns, rows: [], rowCount: undefined, truncated: false, executionTimeMs: undefined, streaming: true });
  stream.selected = index;
  return true;
}

// Appends rows to result `index`; false when that result is not streaming.
export function appendRows(stream: RunStream, index: number, rows: unknown[][]): boolean {
  const result = stream.results[index];
  if (!result?.streaming) return false;
  for (const row of rows) result.rows.push(row);
  return true;
}

// Completes every result from the end of the run: the counts and truncation the back end
// reports per result (for a back end that reports none, the run's count and truncation are the
// last result's), the run's time; the last result is shown.
export function finishStream(stream: RunStream, end: Pick<QueryEndEvent, 'rowCount' | 'truncated' | 'executionTimeMs' | 'results'>): void {
  const last = stream.results.length - 1;
  const reported = Array.isArray(end.results) ? end.results : [];
  stream.results.forEach((r, i) => {
    const info = reported[i];
    const count = typeof info?.rowCount === 'number' ? info.rowCount : i === last && typeof end.rowCount === 'number' ? end.rowCount : r.rows.length;
    r.streaming = false;
    r.rowCount = count;
    r.truncated = info ? !!info.truncated : i === last && !!end.truncated;
    r.executionTimeMs = typeof end.executionTimeMs === 'number' ? end.executionTimeMs : 0;
  });
  stream.selected = Math.max(0, last);
}
