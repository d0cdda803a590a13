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
  // show the workspace with the table-data tab of a table (opened, or focused when open)
  'quorvel:object-selected': { type: string; schema: string; name: string };
  // the accent colour of the connection being opened
  'quorvel:connection-accent': { color: string };
  // the zoom level changed; grids measure their rows again
  'quorvel:zoomchange': { level: number };
  // a designer's batch was applied on `connId` (the active connection when absent); `affected`
  // names the object it created or changed, when there is one
  'quorvel:schema-changed': { connId?: string; affected?: { schema: string; name: string } };
  // show an object in the schema browser: open its schema and folder, select and scroll to it;
  // `kind` as in the search index, a column's `table` names the table shown
  'quorvel:reveal-object': { kind: string; schema: string; name: string; table?: string };
  // open a designer or an object action on the active connection; a missing schema means
  // "public", a missing mode "create"
  'quorvel:design-table': { mode?: 'create' | 'alter'; schema?: string; table?: string };
  'quorvel:edit-constraints': { schema?: string; table: string };
  'quorvel:design-view': { mode?: 'create' | 'alter'; schema?: string; name?: string; materialized?: boolean };
  'quorvel:drop-view': { schema?: string; name: string; materialized: boolean };
  'quorvel:refresh-matview': { schema?: string; name: string };
  'quorvel:design-function': { mode?: 'create' | 'alter'; schema?: string; name?: string; identityArgs?: string; kind?: string };
  'quorvel:drop-function': { schema?: string; name: string; identityArgs: string; kind: string };
  'quorvel:design-sequence': { mode?: 'create' | 'alter'; schema?: string; name?: string };
  'quorvel:drop-sequence': { schema?: string; name: string };
  'quorvel:design-type': { schema?: string };
  'quorvel:add-enum-value': { schema?: string; name: string };
  'quorvel:drop-type': { schema?: string; name: string };
  'quorvel:manage-extensions': Record<string, never>;
  // open the table export dialog for a table of the active connection
  'quorvel:export-table': { schema: string; name: string };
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
  'quorvel:object-selected': 'document',
  'quorvel:connection-accent': 'document',
  'quorvel:zoomchange': 'window',
  'quorvel:schema-changed': 'document',
  'quorvel:reveal-object': 'document',
  'quorvel:design-table': 'document',
  'quorvel:edit-constraints': 'document',
  'quorvel:design-view': 'document',
  'quorvel:drop-view': 'document',
  'quorvel:refresh-matview': 'document',
  'quorvel:design-function': 'document',
  'quorvel:drop-function': 'document',
  'quorvel:design-sequence': 'document',
  'quorvel:drop-sequence': 'document',
  'quorvel:design-type': 'document',
  'quorvel:add-enum-value': 'document',
  'quorvel:drop-type': 'document',
  'quorvel:manage-extensions': 'document',
  'quorvel:export-table': 'document',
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
