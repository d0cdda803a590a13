import { describe, expect, it } from 'vitest';
import type { ResultData } from './outcome';
import { actionStatus, errorLines, noticeLines, resultStatus, statementsText, transactionText } from './outcome_text';

const data = (patch: Partial<ResultData>): ResultData => ({ columns: [], rows: [], rowCount: undefined, truncated: false, executionTimeMs: 0, streaming: false, ...patch });

describe('status texts', () => {
  it.each([
    { what: 'streaming counts the rows so far', d: data({ rows: [[1], [2]], streaming: true }), text: '2 rows … streaming', tip: '' },
    { what: 'one row is singular', d: data({ rows: [[1]], rowCount: 1, executionTimeMs: 5 }), text: '1 row · 5 ms', tip: '' },
    { what: 'the reported count wins over the loaded rows', d: data({ rows: [], rowCount: 7, executionTimeMs: 0 }), text: '7 rows · 0 ms', tip: '' },
    { what: 'loaded rows count when none was reported', d: data({ rows: [[1], [2], [3]], executionTimeMs: 9 }), text: '3 rows · 9 ms', tip: '' },
    { what: 'a script’s finished result has no time until the run ends', d: data({ rows: [[1], [2]], rowCount: 2, executionTimeMs: undefined }), text: '2 rows', tip: '' },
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
    { what: 'a single statement says nothing more', statementCount: 1, commandTag: 'UPDATE 2', want: '' },
    { what: 'a script gives its statement count and last tag', statementCount: 3, commandTag: 'UPDATE 2', want: '3 statements · UPDATE 2' },
    { what: 'a script without a tag gives its count', statementCount: 2, commandTag: '', want: '2 statements' },
  ])('$what', ({ statementCount, commandTag, want }) => {
    expect(statementsText({ executionTimeMs: 1, statementCount, commandTag, notices: [] })).toBe(want);
  });

  it.each([
    ['idle', ''],
    ['inTransaction', 'Transaction open'],
    ['failed', 'Transaction failed — ROLLBACK to continue'],
  ] as const)('the %s transaction reads "%s"', (state, text) => {
    expect(transactionText(state)).toBe(text);
  });
});

describe('error and notice lines', () => {
  it.each([
    { what: 'a plain error is its text', e: { message: 'no connection' }, want: ['no connection'] },
    {
      what: 'a server error lists code, detail, hint and position',
      e: { message: 'boom', code: '23505', detail: 'Key (id)=(1) already exists.', hint: 'try again', position: 8 },
      want: ['ERROR: 23505 — boom', 'Key (id)=(1) already exists.', 'Hint: try again', 'Position: 8'],
    },
    {
      what: 'a script’s error names the failing statement and keeps the message whole',
      e: { message: 'relation "nope" does not exist', code: '42P01', position: 25, statementIndex: 2, statementPosition: 11 },
      want: ['Statement 2: ERROR: 42P01 — relation "nope" does not exist', 'Position: 25'],
    },
    {
      what: 'a script’s refusal without a code names the statement too',
      e: { message: 'connection is read-only (safe mode): DELETE statements are blocked', statementIndex: 3 },
      want: ['Statement 3: connection is read-only (safe mode): DELETE statements are blocked'],
    },
  ])('$what', ({ e, want }) => {
    expect(errorLines(e)).toEqual(want);
  });

  it.each([
    { what: 'a warning is its severity and message', n: { severity: 'WARNING', code: '25P01', message: 'there is no transaction in progress' }, want: ['WARNING: there is no transaction in progress'] },
    {
      what: 'detail and hint follow when present',
      n: { severity: 'NOTICE', code: '00000', message: 'table "t" does not exist, skipping', detail: 'd', hint: 'h' },
      want: ['NOTICE: table "t" does not exist, skipping', 'DETAIL: d', 'HINT: h'],
    },
  ])('$what', ({ n, want }) => {
    expect(noticeLines(n)).toEqual(want);
  });
});
