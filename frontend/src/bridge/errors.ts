// Errors of bridge calls. A method that fails on the back end rejects with its error envelope,
// {"message", "kind", "code", "cause"}; the page shows `message`, which holds the full
// text with every context prefix ("connect: ping database: ..."), and branches on `code`,
// never on the text.

import { parseJson } from './json';

// The kinds a rejected call carries. The back end sends "RuntimeError" (the method returned an
// error) and "TypeError" (the call could not be made: unknown method, wrong arguments); the page
// adds "TransportError" (the back end could not be reached or answered nonsense) and
// "Unauthorized" (browser mode: the access token is missing or wrong). A text that is not an
// envelope gets the kind "Error".
export type ErrorKind = 'RuntimeError' | 'TypeError' | 'TransportError' | 'Unauthorized' | 'Error';

// The codes a failed call may carry for the page to branch on.
export type ErrorCode = 'cancelled' | 'not_found' | 'not_connected' | 'read_only' | 'timeout' | 'outcome_unknown' | 'lock_timeout';

// The error envelope as the back end sends it. `code` is present when the back end has one
// (a server error's SQLSTATE is `cause.code`, not this). `cause` is the JSON form of the error
// value (a QueryError's fields, or {} for a plain error) and is absent when empty.
export interface ErrorEnvelope {
  message: string;
  kind: string;
  code?: ErrorCode | (string & {});
  cause?: Record<string, unknown>;
}

// The error every rejected bridge call rejects with.
export class BridgeError extends Error {
  readonly kind: ErrorKind | (string & {});
  override readonly cause: Record<string, unknown> | undefined;
  // The envelope's code; undefined when it had none.
  readonly code: ErrorCode | (string & {}) | undefined;

  constructor(message: string, kind: ErrorKind | (string & {}), cause?: Record<string, unknown>, code?: string) {
    super(message);
    this.name = 'BridgeError';
    this.kind = kind;
    this.cause = cause;
    this.code = code || undefined;
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// True for an object shaped like an error envelope: a string `message`, and where present a
// string `kind`, a string `code` and an object (or null) `cause`.
export function isErrorEnvelope(value: unknown): value is ErrorEnvelope {
  if (!isPlainObject(value) || typeof value.message !== 'string') return false;
  if ('kind' in value && typeof value.kind !== 'string') return false;
  if ('code' in value && typeof value.code !== 'string') return false;
  if ('cause' in value && value.cause !== null && !isPlainObject(value.cause)) return false;
  return true;
}

function fromEnvelope(envelope: ErrorEnvelope): BridgeError {
  const cause = isPlainObject(envelope.cause) ? envelope.cause : undefined;
  return new BridgeError(envelope.message, envelope.kind || 'Error', cause, envelope.code);
}

// Turns whatever a failed call delivered into a BridgeError: an envelope object; an envelope
// as JSON text; any other text unchanged as the message; an Error by its message. Never throws.
export function toBridgeError(body: unknown): BridgeError {
  if (body instanceof BridgeError) return body;
  if (isErrorEnvelope(body)) return fromEnvelope(body);
  if (typeof body === 'string') {
    if (body.trimStart().startsWith('{')) {
      try {
        const parsed = parseJson(body);
        if (isErrorEnvelope(parsed)) return fromEnvelope(parsed);
      } catch {
        // Not JSON: shown unchanged below.
      }
    }
    return new BridgeError(body, 'Error');
  }
  if (body instanceof Error) return new BridgeError(body.message, 'Error');
  if (body === undefined || body === null) return new BridgeError('unknown error', 'Error');
  let text: string;
  try {
    text = JSON.stringify(body) ?? String(body);
  } catch {
    text = String(body);
  }
  return new BridgeError(text, 'Error');
}

// The text of a caught value, for messages: an Error's message, anything else as a string.
export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
