// Browser transport: the page was loaded from `quorvel --serve` at http://127.0.0.1:PORT/?token=T.
// Opening that address set an HttpOnly cookie that authorises every /api request; the page also
// keeps the token in memory and sends it as a bearer token, and removes it from the address bar.
//
//   POST /api/call    {"service","method","args"} -> 200 {"result":R} or 200 {"error":ENVELOPE}
//   GET  /api/events  server-sent events, each named by the event name, data = JSON payload
//   POST /api/dialog  {"id","path"} answers a "dialog:open" event ("" = cancelled)
// A wrong or missing token is answered with 401.

import { BridgeError, errorText, toBridgeError } from './errors';
import type { EventHub } from './events';
import { parseJson, stringifyJson } from './json';
import type { Transport } from './types';

// The part of EventSource the transport uses.
export interface EventSourceLike {
  addEventListener(type: string, listener: (event: MessageEvent<string>) => void): void;
  onerror: ((event: Event) => unknown) | null;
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

export function createBrowserTransport(env: BrowserEnv, hub: EventHub): Transport {
  const token = takeTokenFromAddress(env);
  let source: EventSourceLike | undefined;
  const listening = new Set<string>();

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

  const openEvents = (): EventSourceLike => {
    if (!source) {
      source = new env.EventSource('/api/events');
      source.onerror = () => {
        // The browser reconnects by itself; a 401 closes the stream for good.
        console.warn('quorvel: the event stream was interrupted');
      };
    }
    return source;
  };

  return {
    kind: 'browser',
    async call(service, method, args) {
      const what = `${service}.${method}`;
      const text = await post('/api/call', { service, method, args }, what);
      let reply: unknown;
      try {
        reply = parseJson(text);
      } catch (err) {
        throw new BridgeError(`${what}: malformed reply: ${errorText(err)}`, 'TransportError');
      }
      if (typeof reply !== 'object' || reply === null || Array.isArray(reply)) {
        throw new BridgeError(`${what}: malformed reply: not an object`, 'TransportError');
      }
      if ('error' in reply) throw toBridgeError(reply.error);
      if ('result' in reply) return reply.result;
      throw new BridgeError(`${what}: malformed reply: neither result nor error`, 'TransportError');
    },
    listen(name) {
      if (listening.has(name)) return;
      listening.add(name);
      openEvents().addEventListener(name, (event) => {
        let payload: unknown;
        try {
          payload = parseJson(event.data);
        } catch (err) {
          console.error(`quorvel: malformed payload of event "${name}"`, err);
          return;
        }
        hub.emit(name, payload);
      });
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
