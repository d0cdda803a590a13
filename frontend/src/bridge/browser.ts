// Browser transport: the page was loaded from `quorvel --serve` at http://127.0.0.1:PORT/?token=T.
// Opening that address set an HttpOnly session cookie that authorises every /api request; the
// page also keeps the token in memory and sends it as a bearer token, and removes it from the
// address bar.
//
//   POST /api/call    {"service","method","args","async":true,"id"} -> 202 {"id"}; the answer
//                     follows on the event stream as "call:reply" {id, result} or {id, error}
//                     (without "async": 200 {"result":R} or 200 {"error":ENVELOPE})
//   GET  /api/events  server-sent events, each named by the event name, data = JSON payload
//   POST /api/dialog  {"id","path"} answers a "dialog:open" event ("" = cancelled)
// A wrong or missing token is answered with 401.
//
// Every call is sent in the async form once the event stream is open, so that no call holds one
// of the browser's few connections per host while it runs (a long query would otherwise block
// every other call, CancelQuery included). The reply's handler is in place before the call is
// sent, and the server keeps replies while no stream is open, so no reply is lost. While the
// stream cannot be opened, calls go in the synchronous form.

import { BridgeError, errorText, toBridgeError } from './errors';
import type { EventHub } from './events';
import { parseJson, stringifyJson } from './json';
import type { Transport } from './types';

// The part of EventSource the transport uses.
export interface EventSourceLike {
  addEventListener(type: string, listener: (event: MessageEvent<string>) => void): void;
  onerror: ((event: Event) => unknown) | null;
  onopen: ((event: Event) => unknown) | null;
  readonly readyState: number; // 2: closed for good (the browser no longer reconnects)
}

export interface BrowserEnv {
  fetch: (input: string, init: RequestInit) => Promise<Response>;
  EventSource: new (url: string) => EventSourceLike;
  location: { href: string };
  history: { replaceState(data: unknown, unused: string, url?: string): void };
}

const unauthorizedMessage =
  'not authorised: this page has no valid access token; open the address that "quorvel --serve" printed';

// Reads the access token from the address (?token=...) and removes it from the address bar
// without a reload, keeping the other parameters and the fragment. Returns the token, or
// undefined when the address has none.
export function takeTokenFromAddress(env: Pick<BrowserEnv, 'location' | 'history'>): string | undefined {
  const url = new URL(env.location.href);
  const token = url.searchParams.get('token');
  if (token === null) return undefined;
  url.searchParams.delete('token');
  env.history.replaceState(null, '', url.pathname + url.search + url.hash);
  return token || undefined;
}

// A prefix that sets this page's call ids apart from those of other pages on the same server.
function pagePrefix(): string {
  const bytes = new Uint8Array(8);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

interface PendingCall {
  what: string;
  resolve: (result: unknown) => void;
  reject: (err: unknown) => void;
}

// The result of a reply object {result} or {error}; throws for anything else.
function settle(what: string, reply: unknown): unknown {
  if (typeof reply !== 'object' || reply === null || Array.isArray(reply)) {
    throw new BridgeError(`${what}: malformed reply: not an object`, 'TransportError');
  }
  if ('error' in reply) throw toBridgeError(reply.error);
  if ('result' in reply) return reply.result;
  throw new BridgeError(`${what}: malformed reply: neither result nor error`, 'TransportError');
}

export function createBrowserTransport(env: BrowserEnv, hub: EventHub): Transport {
  const token = takeTokenFromAddress(env);
  const prefix = pagePrefix();
  let nextCall = 1;
  let source: EventSourceLike | undefined;
  let open = false;
  let waiting: ((open: boolean) => void)[] = [];
  const listening = new Set<string>();
  const pending = new Map<string, PendingCall>();

  // POSTs a JSON body to an /api path; resolves with the reply's text.
  const post = async (path: string, body: unknown, what: string): Promise<string> => {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (token) headers.Authorization = `Bearer ${token}`;
    let response: Response;
    try {
      response = await env.fetch(path, {
        method: 'POST',
        headers,
        body: stringifyJson(body),
        credentials: 'same-origin',
      });
    } catch (err) {
      throw new BridgeError(`${what}: cannot reach the back end: ${errorText(err)}`, 'TransportError');
    }
    if (response.status === 401) throw new BridgeError(unauthorizedMessage, 'Unauthorized');
    let text: string;
    try {
      text = await response.text();
    } catch (err) {
      throw new BridgeError(`${what}: reading the reply failed: ${errorText(err)}`, 'TransportError');
    }
    if (!response.ok) {
      const detail = text.trim() ? `: ${text.trim()}` : '';
      throw new BridgeError(`${what}: the back end answered HTTP ${response.status}${detail}`, 'TransportError');
    }
    return text;
  };

  const parse = (what: string, text: string): unknown => {
    try {
      return parseJson(text);
    } catch (err) {
      throw new BridgeError(`${what}: malformed reply: ${errorText(err)}`, 'TransportError');
    }
  };

  const forward = (target: EventSourceLike, name: string) => {
    target.addEventListener(name, (event) => {
      let payload: unknown;
      try {
        payload = parseJson(event.data);
      } catch (err) {
        console.error(`quorvel: malformed payload of event "${name}"`, err);
        return;
      }
      hub.emit(name, payload);
    });
  };

  const onReply = (event: MessageEvent<string>) => {
    let reply: { id?: unknown };
    try {
      reply = parseJson(event.data) as { id?: unknown };
    } catch (err) {
      console.error('quorvel: malformed call reply', err);
      return;
    }
    const call = typeof reply?.id === 'string' ? pending.get(reply.id) : undefined;
    if (!call) return; // another page's call
    pending.delete(reply.id as string);
    try {
      call.resolve(settle(call.what, reply));
    } catch (err) {
      call.reject(err);
    }
  };

  const openEvents = (): EventSourceLike => {
    if (!source) {
      const created = new env.EventSource('/api/events');
      source = created;
      created.addEventListener('call:reply', onReply);
      for (const name of listening) forward(created, name);
      created.onopen = () => {
        open = true;
        for (const wake of waiting.splice(0)) wake(true);
      };
      created.onerror = () => {
        open = false;
        for (const wake of waiting.splice(0)) wake(false);
        if (created.readyState !== 2) {
          console.warn('quorvel: the event stream was interrupted');
          return;
        }
        // Closed for good (e.g. 401): the next call or listener opens a new stream.
        source = undefined;
        for (const [id, call] of pending) {
          pending.delete(id);
          call.reject(new BridgeError(`${call.what}: the event stream closed before the reply arrived`, 'TransportError'));
        }
      };
    }
    return source;
  };

  // Resolves with true once the event stream is open, false when opening it failed.
  const streamOpen = (): Promise<boolean> => {
    openEvents();
    return open ? Promise.resolve(true) : new Promise((wake) => waiting.push(wake));
  };

  return {
    kind: 'browser',
    async call(service, method, args) {
      const what = `${service}.${method}`;
      if (!(await streamOpen())) return settle(what, parse(what, await post('/api/call', { service, method, args }, what)));
      const id = `${prefix}-${nextCall++}`;
      const replied = new Promise<unknown>((resolve, reject) => pending.set(id, { what, resolve, reject }));
      replied.catch(() => {}); // a reply may come before the 202 answer; the caller sees it below
      let started: unknown;
      try {
        started = parse(what, await post('/api/call', { service, method, args, async: true, id }, what));
      } catch (err) {
        pending.delete(id);
        throw err;
      }
      if (typeof started === 'object' && started !== null && !('result' in started) && !('error' in started) && (started as { id?: unknown }).id === id) {
        return replied;
      }
      pending.delete(id); // answered at once, in the synchronous form (or malformed)
      return settle(what, started);
    },
    listen(name) {
      if (listening.has(name)) return;
      listening.add(name);
      if (source) forward(source, name);
      else openEvents();
    },
    async answerDialog(id, path) {
      await post('/api/dialog', { id, path }, 'answer dialog');
    },
  };
}

// The real browser's environment.
export function windowEnv(): BrowserEnv {
  return {
    fetch: (input, init) => window.fetch(input, init),
    EventSource: window.EventSource,
    location: window.location,
    history: window.history,
  };
}
