// The page's one bridge: picks the transport once, at module load, and exposes calls, events
// and dialog answers without saying which transport carries them.

import { createBrowserTransport, windowEnv } from './browser';
import { createDesktopTransport, isDesktopHost, type DesktopHost } from './desktop';
import { BridgeError } from './errors';
import { createEventHub, type EventHandler, type EventHub } from './events';
import type { BridgeEventMap, DialogId, Transport, TransportKind } from './types';

export interface Bridge {
  readonly kind: TransportKind;
  call<T = unknown>(service: string, method: string, ...args: unknown[]): Promise<T>;
  on<K extends keyof BridgeEventMap>(name: K, handler: EventHandler<BridgeEventMap[K]>): () => void;
  on(name: string, handler: EventHandler): () => void;
  answerDialog(id: DialogId, path: string): Promise<void>;
}

export function createBridge(transport: Transport, hub: EventHub): Bridge {
  return {
    kind: transport.kind,
    call<T>(service: string, method: string, ...args: unknown[]) {
      return transport.call(service, method, args) as Promise<T>;
    },
    on(name: string, handler: EventHandler<never>) {
      transport.listen(name);
      return hub.on(name, handler as EventHandler);
    },
    answerDialog: (id, path) => transport.answerDialog(id, path),
  };
}

// Chooses the transport for this page: the Quorvel window's message handler when present,
// loopback HTTP otherwise. Installs window.__quorvel in the desktop window.
function createPageBridge(): Bridge {
  const hub = createEventHub();
  if (typeof window === 'undefined') {
    const absent = () => Promise.reject(new BridgeError('no back end: not running in a page', 'TransportError'));
    return createBridge({ kind: 'browser', call: absent, listen() {}, answerDialog: absent }, hub);
  }
  const host = window as unknown as DesktopHost;
  const transport = isDesktopHost(host) ? createDesktopTransport(host, hub) : createBrowserTransport(windowEnv(), hub);
  return createBridge(transport, hub);
}

export const bridge: Bridge = createPageBridge();

// Answers of reads issued by callEarly that no view has taken yet, by "service.method".
const early = new Map<string, Promise<unknown>>();

// Calls service.method with positional arguments. Resolves with the result (a list result may
// be null when empty); rejects with a BridgeError whose message is the error's full text.
// A call without arguments takes the answer of a pending early read of the same method.
export function call<T = unknown>(service: string, method: string, ...args: unknown[]): Promise<T> {
  if (args.length === 0) {
    const key = `${service}.${method}`;
    const answer = early.get(key);
    if (answer) {
      early.delete(key);
      return answer as Promise<T>;
    }
  }
  return bridge.call<T>(service, method, ...args);
}

// Issues the read service.method() at once, before any view asks for it: the start-up reads go
// out before the first render, so the back end answers while the page paints. The first call()
// of that method without arguments takes this answer; endEarlyCalls() drops the ones not taken,
// so that no later call gets an old answer.
export function callEarly(service: string, method: string): void {
  const answer = bridge.call(service, method);
  answer.catch(() => {}); // a failure is reported to the view that takes the answer
  early.set(`${service}.${method}`, answer);
}

// Ends the start-up: later calls all go to the back end.
export function endEarlyCalls(): void {
  early.clear();
}

// Subscribes to a back-end event; returns the function that unsubscribes.
export function on<K extends keyof BridgeEventMap>(name: K, handler: EventHandler<BridgeEventMap[K]>): () => void;
export function on(name: string, handler: EventHandler): () => void;
export function on(name: string, handler: EventHandler<never>): () => void {
  return bridge.on(name, handler as EventHandler);
}

// Browser mode: answers a "dialog:open" request with a path ("" = cancelled).
export function answerDialog(id: DialogId, path: string): Promise<void> {
  return bridge.answerDialog(id, path);
}

// Which transport carries this page's calls.
export function transportKind(): TransportKind {
  return bridge.kind;
}
