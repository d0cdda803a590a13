import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { folderNodes, objectNodes, schemaNode, type FolderKind } from './tree_model';
import { menuFor } from './tree_menus';

// The page events go to a stand-in document, which records what each entry dispatches.
const sent: [string, unknown][] = [];
const stand = new EventTarget();
const realDispatch = stand.dispatchEvent.bind(stand);
stand.dispatchEvent = (e: Event) => (sent.push([e.type, (e as CustomEvent).detail]), realDispatch(e));
beforeAll(() => void ((globalThis as { document?: unknown }).document = stand));
afterAll(() => void delete (globalThis as { document?: unknown }).document);

// Each entry's label, the event its choice dispatches and that event's detail.
function entries(node: Parameters<typeof menuFor>[0]): unknown[] {
  return menuFor(node).map((e) => {
    sent.length = 0;
    e.send();
    expect(sent).toHaveLength(1);
    return [e.label, ...sent[0]];
  });
}
const folder = (kind: FolderKind) => folderNodes('Sales "EU"').find((f) => f.folder === kind)!;

describe('the schema browser menus', () => {
  it.each<[string, () => unknown[], unknown[]]>([
    ['a schema has none', () => entries(schemaNode('public')), []],
    ['Tables', () => entries(folder('tables')), [['New table…', 'quorvel:design-table', { mode: 'create', schema: 'Sales "EU"' }]]],
    ['Views', () => entries(folder('views')), [['New view…', 'quorvel:design-view', { mode: 'create', schema: 'Sales "EU"' }]]],
    ['Functions', () => entries(folder('functions')), [['New function…', 'quorvel:design-function', { mode: 'create', schema: 'Sales "EU"' }]]],
    ['Sequences', () => entries(folder('sequences')), [['New sequence…', 'quorvel:design-sequence', { mode: 'create', schema: 'Sales "EU"' }]]],
    ['Types', () => entries(folder('types')), [['New type…', 'quorvel:design-type', { schema: 'Sales "EU"' }]]],
  ])('%s', (_, got, want) => expect(got()).toEqual(want));

  const t = { schema: 'S', name: 'Ü t', column_count: 2, estimated_rows: 0 };
  const v = (m: boolean) => ({ schema: 'S', name: 'v', definition: '', is_materialized: m });
  const f = (kind: string) => ({ schema: 'S', name: 'f', identity_args: 'a integer', kind, return_type: '', signature: '' });
  it.each<[string, () => unknown[], unknown[]]>([
    [
      'a table: data, DDL, designer, constraints, export',
      () => entries(objectNodes('tables', 'S', [t])[0]),
      [
        ['View Data', 'quorvel:object-selected', { type: 'table', schema: 'S', name: 'Ü t' }],
        ['View DDL', 'quorvel:view-ddl', { type: 'table', schema: 'S', name: 'Ü t', metadata: t }],
        ['Design table…', 'quorvel:design-table', { mode: 'alter', schema: 'S', table: 'Ü t' }],
        ['Constraints & indexes…', 'quorvel:edit-constraints', { schema: 'S', table: 'Ü t' }],
        ['Export table…', 'quorvel:export-table', { schema: 'S', name: 'Ü t' }],
      ],
    ],
    [
      'a view: no refresh',
      () => entries(objectNodes('views', 'S', [v(false)])[0]),
      [
        ['View DDL', 'quorvel:view-ddl', { type: 'view', schema: 'S', name: 'v', metadata: v(false) }],
        ['Edit definition…', 'quorvel:design-view', { mode: 'alter', schema: 'S', name: 'v', materialized: false }],
        ['Drop view…', 'quorvel:drop-view', { schema: 'S', name: 'v', materialized: false }],
      ],
    ],
    [
      'a materialized view: refresh and its own drop',
      () => entries(objectNodes('views', 'S', [v(true)])[0]),
      [
        ['View DDL', 'quorvel:view-ddl', { type: 'matview', schema: 'S', name: 'v', metadata: v(true) }],
        ['Edit definition…', 'quorvel:design-view', { mode: 'alter', schema: 'S', name: 'v', materialized: true }],
        ['Refresh…', 'quorvel:refresh-matview', { schema: 'S', name: 'v' }],
        ['Drop materialized view…', 'quorvel:drop-view', { schema: 'S', name: 'v', materialized: true }],
      ],
    ],
    [
      'a function carries its identity arguments and kind',
      () => entries(objectNodes('functions', 'S', [f('function')])[0]),
      [
        ['View DDL', 'quorvel:view-ddl', { type: 'function', schema: 'S', name: 'f', metadata: f('function') }],
        ['Edit function…', 'quorvel:design-function', { mode: 'alter', schema: 'S', name: 'f', identityArgs: 'a integer', kind: 'function' }],
        ['Drop function…', 'quorvel:drop-function', { schema: 'S', name: 'f', identityArgs: 'a integer', kind: 'function' }],
      ],
    ],
    [
      'a procedure says so',
      () => entries(objectNodes('functions', 'S', [f('procedure')])[0]).slice(1),
      [
        ['Edit procedure…', 'quorvel:design-function', { mode: 'alter', schema: 'S', name: 'f', identityArgs: 'a integer', kind: 'procedure' }],
        ['Drop procedure…', 'quorvel:drop-function', { schema: 'S', name: 'f', identityArgs: 'a integer', kind: 'procedure' }],
      ],
    ],
    [
      'a sequence: DDL first',
      () => entries(objectNodes('sequences', 'S', [{ schema: 'S', name: 'q', data_type: 'bigint' }])[0]),
      [
        ['View DDL', 'quorvel:view-ddl', { type: 'sequence', schema: 'S', name: 'q', metadata: { schema: 'S', name: 'q', data_type: 'bigint' } }],
        ['Alter sequence…', 'quorvel:design-sequence', { mode: 'alter', schema: 'S', name: 'q' }],
        ['Drop sequence…', 'quorvel:drop-sequence', { schema: 'S', name: 'q' }],
      ],
    ],
    [
      'an enum can get a value',
      () => entries(objectNodes('types', 'S', [{ schema: 'S', name: 'mood', kind: 'enum' }])[0]),
      [
        ['Add value…', 'quorvel:add-enum-value', { schema: 'S', name: 'mood' }],
        ['Drop type…', 'quorvel:drop-type', { schema: 'S', name: 'mood' }],
      ],
    ],
    ['a composite type can only be dropped', () => entries(objectNodes('types', 'S', [{ schema: 'S', name: 'pt', kind: 'composite' }])[0]), [['Drop type…', 'quorvel:drop-type', { schema: 'S', name: 'pt' }]]],
  ])('%s', (_, got, want) => expect(got()).toEqual(want));
});
