import { describe, expect, it } from 'vitest';
import { BridgeError } from '../bridge';
import { actionStatus, errorLines, errorRange, outcomeOfFailure, outcomeOfResult, resultStatus, type ResultData } from './outcome';

const data = (patch: Partial<ResultData>): ResultData => ({ columns: [], rows: [], rowCount: undefined, truncated: false, executionTimeMs: 0, streaming: false, ...patch });

describe('classifying what a run answered', () => {
  it.each([
    { what: 'a streamed query waits for its events', result: { streamed: true, isSelect: true, rows: null, columns: null, rowCount: 0, executionTimeMs: 0 }, want: null },
    {
      what: 'a query answered with rows is a result',
      result: { isSelect: true, columns: [{ name: 'a', dataType: 'int4' }], rows: [[1]], rowCount: 1, executionTimeMs: 3 },
      want: { kind: 'result', data: data({ columns: [{ name: 'a', dataType: 'int4' }], rows: [[1]], rowCount: 1, executionTimeMs: 3 }) },
    },
    { what: 'a statement is an action', result: { isSelect: false, columns: null, rows: null, rowCount: 4, executionTimeMs: 2 }, want: { kind: 'action', rowCount: 4, executionTimeMs: 2 } },
    { what: 'no answer at all is an error', result: null, want: { kind: 'error', error: { message: 'No response from backend.' } } },
  ])('$what', ({ result, want }) => {
    expect(outcomeOfResult(result)).toEqual(want);
  });

  const serverError = new BridgeError('42601: syntax error at or near "SELEC"', 'RuntimeError', {
    code: '42601',
    message: 'syntax error at or near "SELEC"',
    position: 1,
    severity: 'ERROR',
  });
  it.each([
    { what: 'a requested cancel is cancelled whatever the text', err: new BridgeError('connection reset', 'RuntimeError'), cancel: true, want: { kind: 'cancelled' } },
    { what: 'a text that mentions cancelling is cancelled', err: new BridgeError('query CANCELLED', 'RuntimeError'), cancel: false, want: { kind: 'cancelled' } },
    {
      what: 'a server error keeps code, message and position',
      err: serverError,
      cancel: false,
      want: { kind: 'error', error: { message: 'syntax error at or near "SELEC"', code: '42601', detail: undefined, hint: undefined, position: 1 } },
    },
    { what: 'a plain failure keeps its text', err: new BridgeError('connection "x" not found', 'RuntimeError', {}), cancel: false, want: { kind: 'error', error: { message: 'connection "x" not found' } } },
    { what: 'a thrown non-error is shown as text', err: 'boom', cancel: false, want: { kind: 'error', error: { message: 'boom' } } },
  ])('$what', ({ err, cancel, want }) => {
    expect(outcomeOfFailure(err, cancel)).toEqual(want);
  });
});

describe('status texts', () => {
  it.each([
    { what: 'streaming counts the rows so far', d: data({ rows: [[1], [2]], streaming: true }), text: '2 rows … streaming', tip: '' },
    { what: 'one row is singular', d: data({ rows: [[1]], rowCount: 1, executionTimeMs: 5 }), text: '1 row · 5 ms', tip: '' },
    { what: 'the reported count wins over the loaded rows', d: data({ rows: [], rowCount: 7, executionTimeMs: 0 }), text: '7 rows · 0 ms', tip: '' },
    { what: 'loaded rows count when none was reported', d: data({ rows: [[1], [2], [3]], executionTimeMs: 9 }), text: '3 rows · 9 ms', tip: '' },
    {
      what: 'a truncated result says so',
      d: data({ rows: [], rowCount: 100000, truncated: true, executionTimeMs: 812 }),
      text: '100000 rows · 812 ms · truncated',
      tip: 'Row limit reached — showing the first 100000 rows',
    },
  ])('$what', ({ d, text, tip }) => {
    expect(resultStatus(d)).toEqual({ text, truncatedTip: tip });
  });

  it.each([
    [0, 'Query executed successfully · 4 ms'],
    [1, '1 row affected · 4 ms'],
    [12, '12 rows affected · 4 ms'],
  ])('a statement affecting %i rows reads %s', (n, text) => {
    expect(actionStatus(n, 4)).toBe(text);
  });

  it.each([
    { what: 'a plain error is its text', e: { message: 'no connection' }, want: ['no connection'] },
    {
      what: 'a server error lists code, detail, hint and position',
      e: { message: 'boom', code: '23505', detail: 'Key (id)=(1) already exists.', hint: 'try again', position: 8 },
      want: ['ERROR: 23505 — boom', 'Key (id)=(1) already exists.', 'Hint: try again', 'Position: 8'],
    },
  ])('$what', ({ e, want }) => {
    expect(errorLines(e)).toEqual(want);
  });
});

describe('errorRange', () => {
  it.each([
    { what: 'the word at the position', doc: 'select 1;\nselec 2', base: 0, position: 11, want: { from: 10, to: 15 } },
    { what: 'a selection run starts at its offset', doc: 'select 1;\nselec 2', base: 10, position: 1, want: { from: 10, to: 15 } },
    { what: 'a quoted name is one word', doc: 'select * from "No ""Table"""', base: 0, position: 15, want: { from: 14, to: 28 } },
    { what: 'a symbol is one character', doc: 'select (1', base: 0, position: 8, want: { from: 7, to: 8 } },
    { what: 'a position past the text marks nothing', doc: 'select', base: 0, position: 7, want: null },
  ])('$what', ({ doc, base, position, want }) => {
    expect(errorRange(doc, base, position)).toEqual(want);
  });
});
