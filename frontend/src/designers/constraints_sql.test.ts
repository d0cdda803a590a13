import { describe, expect, it } from 'vitest';
import { buildOperation, buildOperations, describeOperation, type Operation } from './constraints_sql';

const t = '"My Schema"."Order"';
const build = (op: Operation) => buildOperation('My Schema', 'Order', op);

describe('a constraint or index operation', () => {
  it.each<[string, Operation, string, string[]]>([
    ['an unnamed primary key, blanks in the list dropped', { kind: 'addPk', columns: [' id ', '', 'Line "No"'] }, `ALTER TABLE ${t} ADD PRIMARY KEY ("id", "Line ""No""")`, []],
    ['a named unique constraint', { kind: 'addUnique', name: ' uq "code" ', columns: ['code'] }, `ALTER TABLE ${t} ADD CONSTRAINT "uq ""code""" UNIQUE ("code")`, []],
    [
      'a foreign key with ON DELETE NO ACTION: no ON DELETE clause',
      { kind: 'addFk', columns: ['customer_id'], refSchema: ' sales ', refTable: ' Customer ', refColumns: ['id'], onDelete: 'NO ACTION', onUpdate: 'no action' },
      `ALTER TABLE ${t} ADD FOREIGN KEY ("customer_id") REFERENCES "sales"."Customer" ("id")`,
      ['Foreign key requires "sales"."Customer" ("id") to be a primary key or unique.'],
    ],
    [
      'a named foreign key with actions, upper-cased',
      { kind: 'addFk', name: 'fk', columns: ['a', 'b'], refSchema: '', refTable: 'select', refColumns: ['x', ' y'], onDelete: ' set null ', onUpdate: 'cascade' },
      `ALTER TABLE ${t} ADD CONSTRAINT "fk" FOREIGN KEY ("a", "b") REFERENCES "select" ("x", "y") ON DELETE SET NULL ON UPDATE CASCADE`,
      ['ON DELETE SET NULL requires the local FK column(s) to be nullable / have a default.', 'Foreign key requires "select" ("x", "y") to be a primary key or unique.'],
    ],
    [
      'a SET DEFAULT on update alone has no warning of its own',
      { kind: 'addFk', columns: ['a'], refSchema: 's', refTable: 'r', refColumns: ['id'], onUpdate: 'SET DEFAULT' },
      `ALTER TABLE ${t} ADD FOREIGN KEY ("a") REFERENCES "s"."r" ("id") ON UPDATE SET DEFAULT`,
      ['Foreign key requires "s"."r" ("id") to be a primary key or unique.'],
    ],
    ['a check, the expression as typed', { kind: 'addCheck', name: 'positive', expression: ' qty > 0 AND note <> \'\' ' }, `ALTER TABLE ${t} ADD CONSTRAINT "positive" CHECK (qty > 0 AND note <> '')`, []],
    ['an unnamed index defaults to btree', { kind: 'createIndex', columns: ['a'], method: '' }, `CREATE INDEX ON ${t} USING btree ("a")`, []],
    [
      'a named unique partial index',
      { kind: 'createIndex', name: 'Idx Ä', columns: ['a', 'b'], method: 'btree', unique: true, where: ' active ' },
      `CREATE UNIQUE INDEX "Idx Ä" ON ${t} USING btree ("a", "b") WHERE active`,
      ['A partial UNIQUE index only enforces uniqueness over rows matching the WHERE clause.'],
    ],
    [
      'a gin index warns about operator classes',
      { kind: 'createIndex', columns: ['doc'], method: 'gin' },
      `CREATE INDEX ON ${t} USING gin ("doc")`,
      ['A gin index requires column types with a gin operator class; PostgreSQL will reject incompatible columns.'],
    ],
    ['dropping a constraint', { kind: 'dropConstraint', name: 'a"b' }, `ALTER TABLE ${t} DROP CONSTRAINT "a""b"`, ['Dropping constraint "a"b" is destructive and fails if other objects depend on it.']],
    ['dropping an index in the table\'s schema', { kind: 'dropIndex', name: 'Idx Ä' }, 'DROP INDEX "My Schema"."Idx Ä"', ['Dropping index "Idx Ä" is destructive; queries relying on it may slow down.']],
  ])('%s', (_, op, statement, caveats) => {
    expect(build(op)).toEqual({ ok: true, statements: [statement], caveats });
  });

  it.each<[Operation, string]>([
    [{ kind: 'addPk', columns: [' ', ''] }, 'Primary key needs at least one column.'],
    [{ kind: 'addUnique' }, 'Unique constraint needs at least one column.'],
    [{ kind: 'addFk', columns: [], refTable: 'r', refColumns: ['id'] }, 'Foreign key needs at least one local column.'],
    [{ kind: 'addFk', columns: ['a'], refTable: '  ', refColumns: ['id'] }, 'Foreign key needs a referenced table.'],
    [{ kind: 'addFk', columns: ['a'], refTable: 'r', refColumns: [' '] }, 'Foreign key needs at least one referenced column.'],
    [{ kind: 'addFk', columns: ['a'], refTable: 'r', refColumns: ['id'], onDelete: 'CASCADE; DROP TABLE x' }, 'Unknown ON DELETE action: CASCADE; DROP TABLE x'],
    [{ kind: 'addCheck', expression: ' ' }, 'Check constraint needs an expression.'],
    [{ kind: 'createIndex', columns: [] }, 'Index needs at least one column.'],
    [{ kind: 'createIndex', columns: ['a'], method: 'btree (a); DROP TABLE x; --' }, 'Unknown index method: btree (a); DROP TABLE x; --'],
    [{ kind: 'dropConstraint', name: '' }, 'Drop constraint needs a name.'],
    [{ kind: 'dropIndex' }, 'Drop index needs a name.'],
    [{ kind: 'rename' } as unknown as Operation, 'Unknown operation: rename'],
  ])('refuses %j', (op, error) => {
    expect(build(op)).toEqual({ ok: false, error });
  });
});

describe('a batch of operations', () => {
  const fk: Operation = { kind: 'addFk', columns: ['a'], refSchema: 's', refTable: 'r', refColumns: ['id'] };

  it('keeps the pending order and gives each warning once', () => {
    const ops: Operation[] = [{ kind: 'dropIndex', name: 'old' }, fk, { kind: 'addCheck', expression: 'a > 0' }, { ...fk, columns: ['a'], name: 'again' }];
    expect(buildOperations('s', 't', ops)).toEqual({
      ok: true,
      statements: [
        'DROP INDEX "s"."old"',
        'ALTER TABLE "s"."t" ADD FOREIGN KEY ("a") REFERENCES "s"."r" ("id")',
        'ALTER TABLE "s"."t" ADD CHECK (a > 0)',
        'ALTER TABLE "s"."t" ADD CONSTRAINT "again" FOREIGN KEY ("a") REFERENCES "s"."r" ("id")',
      ],
      caveats: ['Dropping index "old" is destructive; queries relying on it may slow down.', 'Foreign key requires "s"."r" ("id") to be a primary key or unique.'],
    });
  });

  it('fails as a whole on the first operation that cannot be built', () => {
    expect(buildOperations('s', 't', [fk, { kind: 'addCheck' }, { kind: 'addPk' }])).toEqual({ ok: false, error: 'Check constraint needs an expression.' });
  });

  it('needs a target table', () => {
    expect(buildOperations('s', '  ', [fk])).toEqual({ ok: false, error: 'A target table is required.' });
  });
});

describe('the description of a pending change', () => {
  it.each<[Operation, string]>([
    [{ kind: 'addPk', columns: ['a', ' b '] }, 'Add primary key (a, b)'],
    [{ kind: 'addUnique', columns: ['code'] }, 'Add unique (code)'],
    [{ kind: 'addFk', columns: ['a'], refTable: 'Customer', refColumns: ['id', 'x'] }, 'Add foreign key (a) → Customer (id, x)'],
    [{ kind: 'addCheck', expression: 'qty > 0' }, 'Add check (qty > 0)'],
    [{ kind: 'createIndex', columns: ['a'], method: 'gin', unique: false }, 'Create gin index (a)'],
    [{ kind: 'createIndex', columns: ['a', 'b'], unique: true }, 'Create unique btree index (a, b)'],
    [{ kind: 'dropConstraint', name: 'fk' }, 'Drop constraint fk'],
    [{ kind: 'dropIndex', name: 'ix' }, 'Drop index ix'],
  ])('of %j reads %s', (op, text) => expect(describeOperation(op)).toBe(text));
});
