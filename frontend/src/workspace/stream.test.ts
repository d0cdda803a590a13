import { describe, expect, it } from 'vitest';
import { appendRows, createRunStream, eventIndex, finishStream, startResult } from './stream';

const colA = [{ name: 'a', dataType: 'int4' }];
const colB = [{ name: 'b', dataType: 'text' }];

// Feeds events to a stream as the runner does: start/chunk name their result by index.
function feed(events: ({ start: number; columns?: typeof colA } | { chunk: number; rows: unknown[][] })[]) {
  const stream = createRunStream();
  const applied = events.map((ev) => ('start' in ev ? startResult(stream, ev.start, ev.columns ?? colA) : appendRows(stream, ev.chunk, ev.rows)));
  return { stream, applied };
}

describe('a run’s stream buffer', () => {
  it('keeps the rows of each result apart and shows the one streaming', () => {
    const { stream, applied } = feed([{ start: 0 }, { chunk: 0, rows: [[1], [2]] }, { chunk: 0, rows: [[3]] }, { start: 1, columns: colB }, { chunk: 1, rows: [['x']] }]);
    expect(applied).toEqual([true, true, true, true, true]);
    expect(stream.results.map((r) => r.rows)).toEqual([[[1], [2], [3]], [['x']]]);
    expect(stream.results.map((r) => r.columns)).toEqual([colA, colB]);
    expect(stream.selected).toBe(1);
    expect(stream.results.map((r) => [r.streaming, r.rowCount])).toEqual([
      [false, 3],
      [true, undefined],
    ]);
  });

  it.each([
    { what: 'rows for a result that has not started are dropped', events: [{ start: 0 }, { chunk: 1, rows: [[9]] }], applied: [true, false], rows: [[]] },
    { what: 'rows for a finished result are dropped', events: [{ start: 0 }, { start: 1 }, { chunk: 0, rows: [[9]] }], applied: [true, true, false], rows: [[], []] },
    { what: 'a result that skips an index is ignored', events: [{ start: 0 }, { start: 2 }], applied: [true, false], rows: [[]] },
    { what: 'a result started twice is ignored the second time', events: [{ start: 0 }, { chunk: 0, rows: [[1]] }, { start: 0 }], applied: [true, true, false], rows: [[[1]]] },
  ])('$what', ({ events, applied, rows }) => {
    const fed = feed(events);
    expect(fed.applied).toEqual(applied);
    expect(fed.stream.results.map((r) => r.rows)).toEqual(rows);
  });

  it('ends with the counts reported per result, the run’s time, and the last result shown', () => {
    const { stream } = feed([{ start: 0 }, { chunk: 0, rows: [[1], [2]] }, { start: 1 }, { chunk: 1, rows: [[3]] }]);
    stream.selected = 0;
    finishStream(stream, { rowCount: 1, truncated: false, executionTimeMs: 12, results: [{ columns: colA, rowCount: 100000, truncated: true, commandTag: 'SELECT 100000' }, { columns: colA, rowCount: 1, commandTag: 'SHOW' }] });
    expect(stream.selected).toBe(1);
    expect(stream.results.map(({ rowCount, truncated, executionTimeMs, streaming }) => ({ rowCount, truncated, executionTimeMs, streaming }))).toEqual([
      { rowCount: 100000, truncated: true, executionTimeMs: 12, streaming: false },
      { rowCount: 1, truncated: false, executionTimeMs: 12, streaming: false },
    ]);
  });

  it('ends a single result from the run’s own count when no list of results is reported', () => {
    const { stream } = feed([{ start: eventIndex({}) }, { chunk: eventIndex({}), rows: [[1]] }]);
    finishStream(stream, { rowCount: 150000, truncated: true, executionTimeMs: 40 });
    expect(stream.results).toEqual([{ columns: colA, rows: [[1]], rowCount: 150000, truncated: true, executionTimeMs: 40, streaming: false }]);
  });

  it.each([
    [{ index: 2 }, 2],
    [{ index: 0 }, 0],
    [{}, 0],
    [{ index: -1 }, 0],
    [{ index: 1.5 }, 0],
    [{ index: '1' }, 0],
  ])('the event %j names result %i', (ev, want) => {
    expect(eventIndex(ev)).toBe(want);
  });
});
