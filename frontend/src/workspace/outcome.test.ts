import { describe, expect, it } from 'vitest';
import { BridgeError, type QueryResult, type TransactionState } from '../bridge';
import { outcomeOfFailure, outcomeOfResult, runInfoOf, txStateAfterFailure, type ResultData } from './outcome';

const data = (patch: Partial<ResultData>): ResultData => ({ columns: [], rows: [], rowCount: undefined, truncated: false, executionTimeMs: 0, streaming: false, ...patch });
const answer = (patch: Partial<QueryResult>): QueryResult => ({ columns: null, rows: null, rowCount: 0, executionTimeMs: 0, isSelect: false, statementCount: 1, commandTag: '', ...patch });
const colA = [{ name: 'a', dataType: 'int4' }];
const colB = [{ name: 'b', dataType: 'text' }];
const oneStatement = { executionTimeMs: 3, statementCount: 1, commandTag: '', notices: [] };

describe('classifying what a run answered', () => {
  it.each([
    { what: 'a streamed run with rows waits for its events', result: answer({ streamed: true, isSelect: true }), want: null },
    {
      what: 'a streamed run whose statements returned no rows is an action',
      result: answer({ streamed: true, rowCount: 1, executionTimeMs: 3, statementCount: 4, commandTag: 'INSERT 0 1' }),
      want: { kind: 'action', rowCount: 1, run: { executionTimeMs: 3, statementCount: 4, commandTag: 'INSERT 0 1', notices: [] } },
    },
    {
      what: 'a query answered with rows is a result',
      result: answer({ isSelect: true, columns: colA, rows: [[1]], rowCount: 1, executionTimeMs: 3 }),
      want: { kind: 'result', results: [data({ columns: colA, rows: [[1]], rowCount: 1, executionTimeMs: 3 })], selected: 0, run: oneStatement },
    },
    {
      what: 'a script answered with collected results has one result each, the last one shown',
      result: answer({
        isSelect: true,
        columns: colB,
        rowCount: 2,
        executionTimeMs: 7,
        statementCount: 3,
        commandTag: 'SELECT 2',
        results: [
          { columns: colA, rowCount: 1, commandTag: 'SELECT 1', rows: [[1]] },
          { columns: colB, rowCount: 2, commandTag: 'SELECT 2', rows: [['x'], ['y']], truncated: true },
        ],
      }),
      want: {
        kind: 'result',
        results: [data({ columns: colA, rows: [[1]], rowCount: 1, executionTimeMs: 7 }), data({ columns: colB, rows: [['x'], ['y']], rowCount: 2, truncated: true, executionTimeMs: 7 })],
        selected: 1,
        run: { executionTimeMs: 7, statementCount: 3, commandTag: 'SELECT 2', notices: [] },
      },
    },
    {
      what: 'a statement is an action with its tag and notices',
      result: answer({ rowCount: 0, executionTimeMs: 2, commandTag: 'ROLLBACK', notices: [{ severity: 'WARNING', code: '25P01', message: 'there is no transaction in progress' }] }),
      want: {
        kind: 'action',
        rowCount: 0,
        run: { executionTimeMs: 2, statementCount: 1, commandTag: 'ROLLBACK', notices: [{ severity: 'WARNING', code: '25P01', message: 'there is no transaction in progress' }] },
      },
    },
    { what: 'no answer at all is an error', result: null, want: { kind: 'error', error: { message: 'No response from backend.' }, notices: [] } },
  ])('$what', ({ result, want }) => {
    expect(outcomeOfResult(result)).toEqual(want);
  });

  it('reads a summary without statement count or tag as one untagged statement and drops malformed notices', () => {
    expect(runInfoOf({ executionTimeMs: -1, statementCount: 0, notices: [{ severity: 'NOTICE' }, 'x', { message: 'kept', detail: '' }] as never })).toEqual({
      executionTimeMs: 0,
      statementCount: 1,
      commandTag: '',
      notices: [{ severity: 'NOTICE', code: '', message: 'kept' }],
    });
  });
});

describe('classifying a failed run', () => {
  const serverError = new BridgeError('42601: syntax error at or near "SELEC"', 'RuntimeError', { code: '42601', message: 'syntax error at or near "SELEC"', position: 1, severity: 'ERROR' });
  const missingRelation = new BridgeError('execute: relation "cancellations" does not exist', 'RuntimeError', { code: '42P01', message: 'relation "cancellations" does not exist', position: 15 });
  const cancelledByCode = new BridgeError('execute: canceling statement due to user request', 'RuntimeError', { code: '57014', message: 'canceling statement due to user request' }, 'cancelled');
  const scriptError = new BridgeError('execute: division by zero', 'RuntimeError', {
    code: '22012',
    message: 'division by zero',
    transactionState: 'failed',
    statementIndex: 2,
    statementPosition: 8,
    notices: [{ severity: 'NOTICE', code: '00000', message: 'before', hint: 'h' }],
  });

  it.each([
    { what: 'the cancelled code is cancelled whatever the text', err: cancelledByCode, cancel: false, want: { kind: 'cancelled', notices: [] } },
    { what: 'a requested cancel is cancelled whatever the text', err: new BridgeError('connection reset', 'RuntimeError'), cancel: true, want: { kind: 'cancelled', notices: [] } },
    {
      what: 'a text that mentions cancelling, without the code, is an error',
      err: missingRelation,
      cancel: false,
      want: { kind: 'error', error: { message: 'relation "cancellations" does not exist', code: '42P01', position: 15 }, notices: [] },
    },
    { what: 'a plain text saying cancelled, without the code, is an error', err: new BridgeError('query CANCELLED', 'RuntimeError'), cancel: false, want: { kind: 'error', error: { message: 'query CANCELLED' }, notices: [] } },
    {
      what: 'a server error keeps code, message and position',
      err: serverError,
      cancel: false,
      want: { kind: 'error', error: { message: 'syntax error at or near "SELEC"', code: '42601', position: 1 }, notices: [] },
    },
    {
      what: 'a script’s failure names its statement and keeps the run’s notices',
      err: scriptError,
      cancel: false,
      want: {
        kind: 'error',
        error: { message: 'division by zero', code: '22012', statementIndex: 2, statementPosition: 8 },
        notices: [{ severity: 'NOTICE', code: '00000', message: 'before', hint: 'h' }],
      },
    },
    { what: 'a plain failure keeps its text', err: new BridgeError('connection "x" not found', 'RuntimeError', {}, 'not_found'), cancel: false, want: { kind: 'error', error: { message: 'connection "x" not found' }, notices: [] } },
    { what: 'a thrown non-error is shown as text', err: 'boom', cancel: false, want: { kind: 'error', error: { message: 'boom' }, notices: [] } },
  ])('$what', ({ err, cancel, want }) => {
    expect(outcomeOfFailure(err, cancel)).toEqual(want);
  });

  it.each<{ what: string; before: TransactionState; cause: Record<string, unknown> | undefined; after: TransactionState }>([
    { what: 'an error inside a transaction fails it', before: 'inTransaction', cause: { code: '22012', message: 'division by zero', transactionState: 'failed' }, after: 'failed' },
    { what: 'a lost session that reports idle resets the transaction', before: 'inTransaction', cause: { message: 'session lost', transactionState: 'idle' }, after: 'idle' },
    { what: 'a terminated session without a state resets the transaction', before: 'failed', cause: { code: '57P01', message: 'terminating connection due to administrator command' }, after: 'idle' },
    { what: 'a broken connection without a state resets the transaction', before: 'inTransaction', cause: { code: '08006', message: 'connection failure' }, after: 'idle' },
    { what: 'a failure that reports nothing keeps the state', before: 'inTransaction', cause: undefined, after: 'inTransaction' },
    { what: 'a state the page does not know is ignored', before: 'inTransaction', cause: { transactionState: 'weird' }, after: 'inTransaction' },
  ])('$what', ({ before, cause, after }) => {
    expect(txStateAfterFailure(before, new BridgeError('x', 'RuntimeError', cause))).toBe(after);
  });
});
