// Wires the designers into the page: the commands that open them and the page events the schema
// browser sends. Every designer works on the active connection; a missing schema means "public"
// and a missing mode "create". The designers' code is loaded when one is first opened.

import { commands, shellStore } from '../app';
import { emitPageEvent, onPageEvent, toast } from '../ui';

declare module '../ui/page_events' {
  interface SentPageEvents {
    'quorvel:design-table': true;
    'quorvel:design-view': true;
    'quorvel:design-function': true;
    'quorvel:design-sequence': true;
    'quorvel:design-type': true;
    'quorvel:manage-extensions': true;
  }
  interface HandledPageEvents {
    'quorvel:design-table': true;
    'quorvel:edit-constraints': true;
    'quorvel:design-view': true;
    'quorvel:drop-view': true;
    'quorvel:refresh-matview': true;
    'quorvel:design-function': true;
    'quorvel:drop-function': true;
    'quorvel:design-sequence': true;
    'quorvel:drop-sequence': true;
    'quorvel:design-type': true;
    'quorvel:add-enum-value': true;
    'quorvel:drop-type': true;
    'quorvel:manage-extensions': true;
  }
}

const designers = () => import('./open');
const schemaOf = (schema: string | undefined) => schema || 'public';

// Runs `open` with the designers loaded, when a connection is live.
function whenConnected(open: (d: Awaited<ReturnType<typeof designers>>) => unknown): void {
  if (!shellStore.get().connected) {
    toast('Connect to a database first');
    return;
  }
  designers().then(open, (err: unknown) => toast(`Could not open the designer: ${err instanceof Error ? err.message : String(err)}`));
}

function registerCommands(): void {
  const list = [
    { id: 'table.new', title: 'New Table…', run: () => emitPageEvent('quorvel:design-table', { mode: 'create' }) },
    { id: 'view.new', title: 'New View…', run: () => emitPageEvent('quorvel:design-view', { mode: 'create' }) },
    { id: 'function.new', title: 'New Function…', run: () => emitPageEvent('quorvel:design-function', { mode: 'create' }) },
    { id: 'sequence.new', title: 'New Sequence…', run: () => emitPageEvent('quorvel:design-sequence', { mode: 'create' }) },
    { id: 'type.new', title: 'New Type…', run: () => emitPageEvent('quorvel:design-type', {}) },
    { id: 'extensions.manage', title: 'Manage Extensions…', run: () => emitPageEvent('quorvel:manage-extensions', {}) },
  ];
  for (const c of list) commands.register({ ...c, category: 'Query' });
}

// Registers the commands and listens to the designer events; the returned function stops
// listening.
export function installDesigners(): () => void {
  registerCommands();
  const stops = [
    onPageEvent('quorvel:design-table', (d) => whenConnected((m) => m.openTableDesigner({ mode: d.mode ?? 'create', schema: schemaOf(d.schema), table: d.table }))),
    onPageEvent('quorvel:edit-constraints', (d) => whenConnected((m) => m.openConstraintsEditor({ schema: schemaOf(d.schema), table: d.table }))),
    onPageEvent('quorvel:design-view', (d) => whenConnected((m) => m.openViewDesigner({ mode: d.mode ?? 'create', schema: schemaOf(d.schema), name: d.name, materialized: d.materialized }))),
    onPageEvent('quorvel:drop-view', (d) => whenConnected((m) => m.openDropView({ schema: schemaOf(d.schema), name: d.name, materialized: d.materialized }))),
    onPageEvent('quorvel:refresh-matview', (d) => whenConnected((m) => m.openRefreshMatview({ schema: schemaOf(d.schema), name: d.name }))),
    onPageEvent('quorvel:design-function', (d) =>
      whenConnected((m) => m.openFunctionDesigner({ mode: d.mode ?? 'create', schema: schemaOf(d.schema), name: d.name, identityArgs: d.identityArgs, kind: d.kind })),
    ),
    onPageEvent('quorvel:drop-function', (d) => whenConnected((m) => m.openDropFunction({ schema: schemaOf(d.schema), name: d.name, identityArgs: d.identityArgs, kind: d.kind }))),
    onPageEvent('quorvel:design-sequence', (d) => whenConnected((m) => m.openSequenceDesigner({ mode: d.mode ?? 'create', schema: schemaOf(d.schema), name: d.name }))),
    onPageEvent('quorvel:drop-sequence', (d) => whenConnected((m) => m.openDropSequence({ schema: schemaOf(d.schema), name: d.name }))),
    onPageEvent('quorvel:design-type', (d) => whenConnected((m) => m.openTypeDesigner({ schema: schemaOf(d.schema) }))),
    onPageEvent('quorvel:add-enum-value', (d) => whenConnected((m) => m.openAddEnumValue({ schema: schemaOf(d.schema), name: d.name }))),
    onPageEvent('quorvel:drop-type', (d) => whenConnected((m) => m.openDropType({ schema: schemaOf(d.schema), name: d.name }))),
    onPageEvent('quorvel:manage-extensions', () => whenConnected((m) => m.openExtensionsManager())),
  ];
  return () => stops.forEach((stop) => stop());
}
