import { describe, expect, it } from 'vitest';
import type { FunctionInfo, TableInfo } from '../bridge';
import { filterRows, folderKey, objectNodes, parentRow, placeOf, reopenOrder, schemaKey, schemaNode, visibleRows, type Loaded, type Row, type TreeData } from './tree_model';

const table = (schema: string, name: string): TableInfo => ({ schema, name, column_count: 1, estimated_rows: 0 });
const fn = (schema: string, name: string, identity_args: string, kind = 'function'): FunctionInfo => ({ schema, name, identity_args, kind, return_type: 'int', signature: '' });

function data(schemas: string[], open: string[], children: [string, Loaded][] = []): TreeData {
  return { schemas: schemas.map(schemaNode), open: new Set(open), children: new Map(children) };
}

// A row as text: indentation by depth, the label, then marks for open/closed, counts and notes.
function show(rows: Row[]): string[] {
  return rows.map((r) => {
    const pad = '  '.repeat(r.depth);
    if (r.kind === 'note') return `${pad}(${r.text})`;
    const mark = r.node.hasChildren ? (r.open ? '-' : '+') : '';
    return `${pad}${mark}${r.node.label}${r.count !== undefined ? ` [${r.count}]` : ''}${r.loading ? ' …' : ''}${r.where ? ` @ ${r.where}` : ''}`;
  });
}

const loaded = (nodes: ReturnType<typeof objectNodes>): Loaded => ({ status: 'loaded', nodes });

describe('node keys', () => {
  it.each([
    ['a schema', schemaKey('Sales "EU"'), 'schema:Sales "EU"'],
    ['a folder', folderKey('my schema', 'sequences'), 'folder:my schema:sequences'],
    ['a table', objectNodes('tables', 'ü', [table('ü', 'Straße')])[0].key, 'table:ü:Straße'],
    ['a function, with its identity arguments so that overloads differ', objectNodes('functions', 's', [fn('s', 'f', 'a integer, b text')])[0].key, 'function:s:f(a integer, b text)'],
  ])('%s', (_, key, want) => expect(key).toBe(want));

  it('labels an unnamed object "Unnamed node" and keeps its record as metadata', () => {
    const [node] = objectNodes('tables', 's', [table('s', '')]);
    expect(node.label).toBe('Unnamed node');
    expect(node.metadata).toEqual(table('s', ''));
  });
});

describe('visibleRows', () => {
  const t = loaded(objectNodes('tables', 'app', [table('app', 'users'), table('app', 'Orders')]));
  it.each<[string, TreeData, string[]]>([
    ['nothing before the root is listed', { schemas: null, open: new Set(), children: new Map() }, []],
    ['an empty root says so', data([], []), ['(No items found.)']],
    ['closed schemas only', data(['app', 'public'], []), ['+app', '+public']],
    [
      'an open schema shows its five folders in order',
      data(['app', 'public'], ['schema:app']),
      ['-app', '  +Tables', '  +Views', '  +Functions', '  +Sequences', '  +Types', '+public'],
    ],
    [
      'an open loaded folder shows its count and objects; a loading one its mark; an empty one "(empty)"; a failed one the error',
      data(['app'], ['schema:app', 'folder:app:tables', 'folder:app:views', 'folder:app:functions', 'folder:app:sequences'], [
        [folderKey('app', 'tables'), t],
        [folderKey('app', 'views'), { status: 'loading' }],
        [folderKey('app', 'functions'), loaded([])],
        [folderKey('app', 'sequences'), { status: 'error' }],
      ]),
      ['-app', '  -Tables [2]', '    users', '    Orders', '  -Views …', '    (Loading…)', '  -Functions [0]', '    ((empty))', '  -Sequences', '    (Error loading items)', '  +Types'],
    ],
    [
      'a closed folder keeps its count; a folder open under a closed schema is not shown',
      data(['app', 'x'], ['schema:app', 'folder:x:tables'], [[folderKey('app', 'tables'), t]]),
      ['-app', '  +Tables [2]', '  +Views', '  +Functions', '  +Sequences', '  +Types', '+x'],
    ],
  ])('%s', (_, d, want) => expect(show(visibleRows(d))).toEqual(want));

  it('flattens a folder of 20,000 objects into 20,000 rows', () => {
    const many = objectNodes('tables', 'big', Array.from({ length: 20_000 }, (_, i) => table('big', `t${i}`)));
    const rows = visibleRows(data(['big'], ['schema:big', 'folder:big:tables'], [[folderKey('big', 'tables'), loaded(many)]]));
    expect(rows.length).toBe(1 + 5 + 20_000);
    expect(show([rows[2], rows[20_001], rows[20_002]])).toEqual(['    t0', '    t19999', '  +Views']);
    // Each row knows its place among its siblings, since only the rows in view are rendered.
    const place = (r: Row) => (r.kind === 'node' ? `${r.pos}/${r.size}` : '');
    expect([rows[0], rows[1], rows[2], rows[20_001], rows[20_002], rows[20_005]].map(place)).toEqual(['1/1', '1/5', '1/20000', '20000/20000', '2/5', '5/5']);
  });
});

describe('filterRows', () => {
  const d = data(['app', 'Zoo "x"'], [], [
    [folderKey('app', 'tables'), loaded(objectNodes('tables', 'app', [table('app', 'users'), table('app', 'UserRoles'), table('app', 'orders')]))],
    [folderKey('app', 'functions'), loaded(objectNodes('functions', 'app', [fn('app', 'user_count', '')]))],
    [folderKey('Zoo "x"', 'tables'), loaded(objectNodes('tables', 'Zoo "x"', [table('Zoo "x"', 'Übersicht User')]))],
    [folderKey('Zoo "x"', 'views'), { status: 'error' }],
  ]);
  it.each<[string, string, string[]]>([
    ['matches any case in tree order, with schema and folder', 'USER', ['users @ app · Tables', 'UserRoles @ app · Tables', 'user_count @ app · Functions', 'Übersicht User @ Zoo "x" · Tables']],
    ['trims the text', '  orders ', ['orders @ app · Tables']],
    ['matches non-ASCII names', 'über', ['Übersicht User @ Zoo "x" · Tables']],
    ['nothing for an empty text', '   ', []],
    ['nothing when no loaded name matches (schema and folder names are not objects)', 'zoo', []],
  ])('%s', (_, text, want) => expect(show(filterRows(d, text))).toEqual(want));

  it('numbers the matches as one list', () => {
    expect(filterRows(d, 'user').map((r) => (r.kind === 'node' ? `${r.pos}/${r.size}` : ''))).toEqual(['1/4', '2/4', '3/4', '4/4']);
  });
});

describe('reopenOrder', () => {
  const open = new Set(['schema:b', 'folder:b:types', 'folder:b:tables', 'schema:a', 'folder:a:views', 'folder:gone:tables', 'folder:c:tables', 'schema:gone']);
  it.each<[string, string[], string[]]>([
    [
      'opens depth first in display order, a schema before its folders, folders in folder order',
      ['a', 'b', 'c'],
      ['schema:a', 'folder:a:views', 'schema:b', 'folder:b:tables', 'folder:b:types'],
    ],
    ['follows the new order of the schemas', ['b', 'a'], ['schema:b', 'folder:b:tables', 'folder:b:types', 'schema:a', 'folder:a:views']],
    ['forgets schemas that are gone', ['b'], ['schema:b', 'folder:b:tables', 'folder:b:types']],
    ['opens nothing for an empty root', [], []],
  ])('%s', (_, schemas, want) => expect(reopenOrder(open, schemas)).toEqual(want));
});

describe('placeOf', () => {
  it.each([
    [{ kind: 'table', schema: 's', name: 't' }, { schema: 's', folder: 'tables', type: 'table', name: 't' }],
    [{ kind: 'column', schema: 's', name: 'c', table: 't' }, { schema: 's', folder: 'tables', type: 'table', name: 't' }],
    [{ kind: 'matview', schema: 's', name: 'm' }, { schema: 's', folder: 'views', type: 'view', name: 'm' }],
    [{ kind: 'function', schema: 's', name: 'f' }, { schema: 's', folder: 'functions', type: 'function', name: 'f' }],
    [{ kind: 'sequence', schema: 's', name: 'q' }, { schema: 's', folder: 'sequences', type: 'sequence', name: 'q' }],
    [{ kind: 'type', schema: 's', name: 'e' }, { schema: 's', folder: 'types', type: 'type', name: 'e' }],
    [{ kind: 'schema', schema: '', name: 's' }, { schema: 's', type: 'schema', name: 's' }],
    [{ kind: 'column', schema: 's', name: 'c' }, null],
    [{ kind: 'index', schema: 's', name: 'i' }, null],
  ])('%j is shown at %j', (o, want) => expect(placeOf(o)).toEqual(want));
});

describe('parentRow', () => {
  const rows = visibleRows(data(['a'], ['schema:a', 'folder:a:tables'], [[folderKey('a', 'tables'), loaded(objectNodes('tables', 'a', [table('a', 't1'), table('a', 't2')]))]]));
  it.each([
    ['an object goes to its folder', 3, 1],
    ['a folder goes to its schema', 4, 0],
    ['a schema has none', 0, -1],
  ])('%s', (_, index, want) => expect(parentRow(rows, index)).toBe(want));
});
