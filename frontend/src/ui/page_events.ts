// The page's own events: how its views tell each other things without importing each other.
// Every event is named here with its detail; `emitPageEvent` and `onPageEvent` dispatch and
// listen on the event's target (the document, or the window for zoom changes), so a sender and
// a listener can never disagree about a name, a target or the shape of a detail.

export interface PageEvents {
  // the code editor asks the workspace to run `query`, which starts at offset `from` of its text
  'quorvel:execute-query': { query: string; from?: number };
  // a connection's schema was reloaded (the active connection's when `connId` is absent)
  'quorvel:schema-refreshed': { connId?: string };
  // open (or focus) the DDL tab of an object; `metadata` carries what the loader needs
  // (a function's `identity_args`)
  'quorvel:view-ddl': { type: string; schema: string; name: string; metadata: Record<string, unknown> };
  // the accent colour of the connection being opened
  'quorvel:connection-accent': { color: string };
  // the zoom level changed; grids measure their rows again
  'quorvel:zoomchange': { level: number };
}

export type PageEventName = keyof PageEvents;

// The events some module sends and the events some module listens to. A module that sends or
// listens names the event here by augmenting the interface, next to its code:
//   declare module '../ui/page_events' { interface SentPageEvents { 'quorvel:view-ddl': true } }
// `emitPageEvent` and `onPageEvent` accept only names so declared, and the checks below fail the
// type check when an event of PageEvents is not both sent and handled somewhere.
export interface SentPageEvents {}
export interface HandledPageEvents {}

type Unused<Declared> = Exclude<PageEventName, keyof Declared>;
// A type error here names an event that nothing sends (or that nothing handles).
export const everyEventSent: [Unused<SentPageEvents>] extends [never] ? true : Unused<SentPageEvents> = true;
export const everyEventHandled: [Unused<HandledPageEvents>] extends [never] ? true : Unused<HandledPageEvents> = true;

// Where each event is dispatched. Exactly the events of PageEvents: one missing or one too many
// fails the type check.
const targets = {
  'quorvel:execute-query': 'document',
  'quorvel:schema-refreshed': 'document',
  'quorvel:view-ddl': 'document',
  'quorvel:connection-accent': 'document',
  'quorvel:zoomchange': 'window',
} as const satisfies { [K in PageEventName]: 'document' | 'window' };

export const pageEventNames = Object.keys(targets) as PageEventName[];

function targetOf(name: PageEventName): EventTarget {
  return targets[name] === 'window' ? window : document;
}

// Dispatches `name` with `detail` on its target.
export function emitPageEvent<K extends PageEventName & keyof SentPageEvents>(name: K, detail: PageEvents[K]): void {
  targetOf(name).dispatchEvent(new CustomEvent(name, { detail }));
}

// Calls `handler` with the detail of every `name` event until the returned function is called.
// An event dispatched without a detail hands over an empty object.
export function onPageEvent<K extends PageEventName & keyof HandledPageEvents>(name: K, handler: (detail: PageEvents[K]) => void): () => void {
  const target = targetOf(name);
  const listener = (e: Event) => handler(((e as CustomEvent).detail ?? {}) as PageEvents[K]);
  target.addEventListener(name, listener);
  return () => target.removeEventListener(name, listener);
}
