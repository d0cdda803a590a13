// Desktop transport: the page runs in the WebKitGTK view of the Quorvel window.
//
// A call is posted as the JSON text {"id":N,"service":S,"method":M,"args":[...]} to the script
// message handler "quorvel". The back end answers through window.__quorvel:
//   reply(id, ok, body)      ok: body is the result; otherwise body is the error envelope
//   event(name, payload)     a back-end event with its payload
// and, where it hands over JSON text for the page to parse (the lossless path for large
// integers), through
//   replyText(id, ok, text)  as reply, with body as JSON text
//   eventText(name, text)    as event, with the payload as JSON text

import { BridgeError, errorText, toBridgeError } from './errors';
import type { EventHub } from './events';
import { parseJson, stringifyJson } from './json';
import type { DialogId, Transport } from './types';

// What the back end calls in the page.
export interface DesktopReceiver {
  reply(id: number, ok: boolean, body: unknown): void;
  event(name: string, payload: unknown): void;
  replyText(id: number, ok: boolean, text: string): void;
  eventText(name: string, text: string): void;
}

// The parts of `window` the desktop transport uses.
export interface DesktopHost {
  webkit?: { messageHandlers?: { quorvel?: { postMessage(message: string): unknown } } };
  __quorvel?: DesktopReceiver;
}

// True when the page runs inside the Quorvel window.
export function isDesktopHost(host: DesktopHost): boolean {
  return typeof host.webkit?.messageHandlers?.quorvel?.postMessage === 'function';
}

interface Pending {
  resolve(value: unknown): void;
  reject(error: BridgeError): void;
}

// Creates the desktop transport and installs host.__quorvel, which routes replies to their
// calls and events to `hub`. A reply for an unknown id is reported on the console and dropped.
export function createDesktopTransport(host: DesktopHost, hub: EventHub): Transport {
  const pending = new Map<number, Pending>();
  let nextId = 1;

  const settle = (id: number, ok: boolean, body: unknown) => {
    const entry = pending.get(id);
    if (!entry) {
      console.warn(`quorvel: reply for unknown call ${id}`);
      return;
    }
    pending.delete(id);
    if (ok) entry.resolve(body);
    else entry.reject(toBridgeError(body));
  };

  host.__quorvel = {
    reply: settle,
    event: (name, payload) => hub.emit(name, payload),
    replyText(id, ok, text) {
      if (!ok) {
        // The envelope parser also shows a text that is not an envelope unchanged.
        settle(id, false, text);
        return;
      }
      let body: unknown;
      try {
        body = parseJson(text);
      } catch (err) {
        const entry = pending.get(id);
        pending.delete(id);
        entry?.reject(new BridgeError(`malformed reply: ${errorText(err)}`, 'TransportError'));
        return;
      }
      settle(id, true, body);
    },
    eventText(name, text) {
      let payload: unknown;
      try {
        payload = parseJson(text);
      } catch (err) {
        console.error(`quorvel: malformed payload of event "${name}"`, err);
        return;
      }
      hub.emit(name, payload);
    },
  };

  return {
    kind: 'desktop',
    call(service, method, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          host.webkit!.messageHandlers!.quorvel!.postMessage(stringifyJson({ id, service, method, args }));
        } catch (err) {
          pending.delete(id);
          reject(
            new BridgeError(`${service}.${method}: cannot reach the back end: ${errorText(err)}`, 'TransportError'),
          );
        }
      });
    },
    listen() {
      // Every event already arrives through host.__quorvel.
    },
    answerDialog(_id: DialogId, _path: string) {
      return Promise.reject(
        new BridgeError('file dialogs are native in the desktop window', 'TransportError'),
      );
    },
  };
}
