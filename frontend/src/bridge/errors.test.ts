import { describe, expect, it } from 'vitest';
import { BridgeError, toBridgeError } from './errors';

describe('toBridgeError', () => {
  const queryCause = { code: '42P01', message: 'relation "nope" does not exist', position: 15 };

  it.each([
    {
      what: 'an envelope object keeps message, kind and cause',
      body: { message: 'connect: ping database: refused', kind: 'RuntimeError', cause: {} },
      want: { message: 'connect: ping database: refused', kind: 'RuntimeError', cause: {} },
    },
    {
      what: 'an envelope object with a structured cause keeps its fields',
      body: { message: 'ERROR: 42P01: relation "nope" does not exist', kind: 'RuntimeError', cause: queryCause },
      want: { message: 'ERROR: 42P01: relation "nope" does not exist', kind: 'RuntimeError', cause: queryCause },
    },
    {
      what: 'an envelope without a cause has no cause',
      body: { message: 'wrong number of arguments: want 1, got 0', kind: 'TypeError' },
      want: { message: 'wrong number of arguments: want 1, got 0', kind: 'TypeError', cause: undefined },
    },
    {
      what: 'an envelope sent as JSON text is parsed',
      body: '{"message":"load profile: connection \\"x\\" not found","kind":"RuntimeError","cause":{}}',
      want: { message: 'load profile: connection "x" not found', kind: 'RuntimeError', cause: {} },
    },
    {
      what: 'an envelope keeps its code apart from the SQLSTATE of its cause',
      body: { message: 'execute: canceling statement due to user request', kind: 'RuntimeError', code: 'cancelled', cause: { code: '57014', message: 'canceling statement due to user request' } },
      want: {
        message: 'execute: canceling statement due to user request',
        kind: 'RuntimeError',
        code: 'cancelled',
        cause: { code: '57014', message: 'canceling statement due to user request' },
      },
    },
    {
      what: 'an envelope sent as JSON text keeps its code',
      body: '{"message":"connection is read-only (safe mode): DELETE statements are blocked","kind":"RuntimeError","code":"read_only"}',
      want: { message: 'connection is read-only (safe mode): DELETE statements are blocked', kind: 'RuntimeError', code: 'read_only', cause: undefined },
    },
    {
      what: 'an envelope with an empty code has none',
      body: { message: 'boom', kind: 'RuntimeError', code: '' },
      want: { message: 'boom', kind: 'RuntimeError', cause: undefined },
    },
    {
      what: 'an object whose code is not text is not an envelope',
      body: { message: 'boom', code: 7 },
      want: { message: '{"message":"boom","code":7}', kind: 'Error', cause: undefined },
    },
    {
      what: 'plain text is shown unchanged',
      body: 'something went wrong: disk full',
      want: { message: 'something went wrong: disk full', kind: 'Error', cause: undefined },
    },
    {
      what: 'text that looks like JSON but is not an envelope is shown unchanged',
      body: '{"detail":"no message key"}',
      want: { message: '{"detail":"no message key"}', kind: 'Error', cause: undefined },
    },
    {
      what: 'broken JSON text is shown unchanged',
      body: '{"message": oops',
      want: { message: '{"message": oops', kind: 'Error', cause: undefined },
    },
    {
      what: 'an object without a string message is shown as JSON',
      body: { message: 42 },
      want: { message: '{"message":42}', kind: 'Error', cause: undefined },
    },
  ])('$what', ({ body, want }) => {
    const err = toBridgeError(body);
    expect(err).toBeInstanceOf(BridgeError);
    expect(err).toBeInstanceOf(Error);
    expect({ message: err.message, kind: err.kind, cause: err.cause, code: err.code }).toEqual({ code: undefined, ...want });
  });

  it('returns a BridgeError it is given as it is', () => {
    const err = new BridgeError('x', 'TransportError');
    expect(toBridgeError(err)).toBe(err);
  });
});
