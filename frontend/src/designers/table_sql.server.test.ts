// The table designer's and the constraints editor's batches, run on the real server in one
// transaction, give the object the user described, as the catalogue shows it.

import { afterEach, beforeEach, expect, it } from 'vitest';
import { buildOperations, type Operation } from './constraints_sql';
import { dropSchema, freshSchema, query, runBatch, withServer } from './server_fixture';
import { literal, qualified, type Built } from './sql_blocks';
import { buildAlterTable, buildCreateTable, emptyRow, rowsFromColumns, type ColumnRow, type LoadedColumn } from './table_sql';

const row = (over: Partial<ColumnRow>): ColumnRow => ({ ...emptyRow(), ...over });
const col = (over: Partial<LoadedColumn> & { name: string }): LoadedColumn => ({ dataType: 'text', notNull: false, default: '', comment: '', ...over });

// The rows of a catalogue query given as JSON objects.
function jsonRows<T>(select: string, order: string): T[] {
  return JSON.parse(query(`SELECT coalesce(json_agg(x ORDER BY ${order}), '[]') FROM (${select}) x`)) as T[];
}
const relation = (schema: string, table: string) => `to_regclass(${literal(qualified(schema, table))})`;

// The table's columns as the designer loads them.
function columnsOf(schema: string, table: string): LoadedColumn[] {
  return jsonRows<LoadedColumn & { n: number }>(
    `SELECT a.attnum AS n, a.attname AS name, format_type(a.atttypid, a.atttypmod) AS "dataType", a.attnotnull AS "notNull",
       coalesce(pg_get_expr(d.adbin, d.adrelid), '') AS "default", coalesce(col_description(a.attrelid, a.attnum), '') AS comment
     FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
     WHERE a.attrelid = ${relation(schema, table)} AND a.attnum > 0 AND NOT a.attisdropped`,
    'n',
  ).map(({ n: _, ...c }) => c);
}

// "name type definition" of each constraint, by name.
function constraintsOf(schema: string, table: string): string[] {
  return jsonRows<{ c: string }>(`SELECT conname || ' ' || contype::text || ' ' || pg_get_constraintdef(oid) AS c FROM pg_constraint WHERE conrelid = ${relation(schema, table)}`, 'c').map((r) => r.c);
}

// "name method unique predicate" of each index that no constraint owns, by name.
function indexesOf(schema: string, table: string): string[] {
  return jsonRows<{ i: string }>(
    `SELECT c.relname || ' ' || am.amname || ' ' || i.indisunique || ' ' || coalesce(pg_get_expr(i.indpred, i.indrelid), '-') AS i
     FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid JOIN pg_am am ON am.oid = c.relam
     WHERE i.indrelid = ${relation(schema, table)} AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid)`,
    'i',
  ).map((r) => r.i);
}

function statementsOf(b: Built): string[] {
  if (!b.ok) throw new Error(`the build failed: ${b.error}`);
  return b.statements;
}

function mustRun(b: Built): void {
  const r = runBatch(statementsOf(b));
  if (!r.ok) throw new Error(`the batch failed: ${r.err}`);
}

withServer('designer batches on the server', () => {
  let schema = '';
  beforeEach(() => {
    schema = freshSchema();
  });
  afterEach(() => dropSchema(schema));

  it.each<[string, string, ColumnRow[], LoadedColumn[], string[]]>([
    [
      'keys, NOT NULL, defaults and comments with hostile names',
      'Order "Lines" ü',
      [
        row({ name: 'id', type: 'int8', notNull: true, isPK: true }),
        row({ name: 'Line "No"', type: 'int4', isPK: true }),
        row({ name: 'select', type: 'varchar(255)', default: "'none'", comment: "the buyer's choice" }),
        row({ name: 'größe', type: 'numeric(10,2)', notNull: true, default: '0' }),
        row({ name: '', type: 'text', isPK: true }),
      ],
      [
        col({ name: 'id', dataType: 'bigint', notNull: true }),
        col({ name: 'Line "No"', dataType: 'integer', notNull: true }),
        col({ name: 'select', dataType: 'character varying(255)', default: "'none'::character varying", comment: "the buyer's choice" }),
        col({ name: 'größe', dataType: 'numeric(10,2)', notNull: true, default: '0' }),
      ],
      ['Order "Lines" ü_pkey p PRIMARY KEY (id, "Line ""No""")'],
    ],
    [
      'array, json and time types, a comment with a backslash',
      'select',
      [row({ name: 'tags', type: 'text[]', default: "'{}'" }), row({ name: 'doc', type: 'jsonb', comment: 'C:\\data' }), row({ name: 'at', type: 'timestamptz', default: 'now()' })],
      [
        col({ name: 'tags', dataType: 'text[]', default: "'{}'::text[]" }),
        col({ name: 'doc', dataType: 'jsonb', comment: 'C:\\data' }),
        col({ name: 'at', dataType: 'timestamp with time zone', default: 'now()' }),
      ],
      [],
    ],
  ])('creating a table: %s', (_, table, rows, columns, constraints) => {
    mustRun(buildCreateTable(schema, table, rows));
    expect(columnsOf(schema, table)).toEqual(columns);
    expect(constraintsOf(schema, table)).toEqual(constraints);
  });

  const setup = (table: string) =>
    `CREATE TABLE ${qualified(schema, table)} (id serial PRIMARY KEY, "Title" text NOT NULL DEFAULT 'x', price numeric(10,2) DEFAULT 0);
     COMMENT ON COLUMN ${qualified(schema, table)}."Title" IS 'shown';
     INSERT INTO ${qualified(schema, table)} ("Title", price) VALUES ('12', 1.5);`;

  it.each<[string, (rows: ColumnRow[]) => ColumnRow[], (seq: string) => LoadedColumn[]]>([
    [
      'a rename with a type change, a cleared default and comment, NOT NULL dropped',
      (rows) => rows.map((r) => (r.origName === 'Title' ? { ...r, name: 'Heading "1"', type: 'varchar(80)', default: '', comment: '', notNull: false } : r)),
      (seq) => [
        col({ name: 'id', dataType: 'integer', notNull: true, default: seq }),
        col({ name: 'Heading "1"', dataType: 'character varying(80)' }),
        col({ name: 'price', dataType: 'numeric(10,2)', default: '0' }),
      ],
    ],
    [
      'a new default and comment, NOT NULL set, columns added and one dropped',
      (rows) => [rows[0], { ...rows[2], notNull: true, default: '9.5', comment: "it's the price" }, row({ name: 'Qty ä', type: 'int2', notNull: true, default: '1', comment: 'count' }), row({ name: 'note', type: 'text' })],
      (seq) => [
        col({ name: 'id', dataType: 'integer', notNull: true, default: seq }),
        col({ name: 'price', dataType: 'numeric(10,2)', notNull: true, default: '9.5', comment: "it's the price" }),
        col({ name: 'Qty ä', dataType: 'smallint', notNull: true, default: '1', comment: 'count' }),
        col({ name: 'note' }),
      ],
    ],
    [
      'every column deleted and one added',
      () => [row({ name: 'only', type: 'uuid' })],
      () => [col({ name: 'only', dataType: 'uuid' })],
    ],
  ])('altering a table: %s', (_, change, expected) => {
    const table = 'Línes "A"';
    query(setup(table));
    const loaded = columnsOf(schema, table);
    mustRun(buildAlterTable(schema, table, loaded, change(rowsFromColumns(loaded))));
    expect(columnsOf(schema, table)).toEqual(expected(loaded[0].default));
  });

  it('a type change that fails rolls the rename before it back', () => {
    const table = 'T';
    query(setup(table));
    const loaded = columnsOf(schema, table);
    const rows = rowsFromColumns(loaded).map((r) => (r.origName === 'Title' ? { ...r, name: 'n', type: 'int4' } : r));
    const statements = statementsOf(buildAlterTable(schema, table, loaded, rows));
    expect(statements.length).toBe(2);
    const r = runBatch(statements);
    expect(r.ok).toBe(false);
    expect(r.err).toContain('cannot be cast automatically to type integer');
    expect(columnsOf(schema, table)).toEqual(loaded);
  });

  const tables = () =>
    query(
      `CREATE TABLE ${qualified(schema, 'Customer')} (id int PRIMARY KEY, code text);
       CREATE TABLE ${qualified(schema, 'order')} (id int, customer_id int, qty int, doc jsonb, active boolean, "Line ""No""" int);
       INSERT INTO ${qualified(schema, 'Customer')} VALUES (1, 'a');
       INSERT INTO ${qualified(schema, 'order')} VALUES (1, 1, 0, '{}', true, 1);`,
    );

  it('constraints and indexes added in one batch', () => {
    tables();
    const ops: Operation[] = [
      { kind: 'addPk', columns: ['id', 'Line "No"'] },
      { kind: 'addUnique', name: 'uq "qty"', columns: ['qty'] },
      { kind: 'addFk', columns: ['customer_id'], refSchema: schema, refTable: 'Customer', refColumns: ['id'], onDelete: 'SET NULL', onUpdate: 'NO ACTION' },
      { kind: 'addFk', name: 'fk plain', columns: ['customer_id'], refSchema: schema, refTable: 'Customer', refColumns: ['id'], onDelete: 'NO ACTION', onUpdate: 'CASCADE' },
      { kind: 'addCheck', name: 'qty ok', expression: 'qty >= 0' },
      { kind: 'createIndex', name: 'Active qty', columns: ['qty'], unique: true, where: 'active' },
      { kind: 'createIndex', columns: ['doc'], method: 'gin' },
      { kind: 'createIndex', name: 'by id', columns: ['id'], method: 'brin' },
    ];
    mustRun(buildOperations(schema, 'order', ops));
    expect(constraintsOf(schema, 'order')).toEqual([
      'fk plain f FOREIGN KEY (customer_id) REFERENCES ' + qualified(schema, 'Customer') + '(id) ON UPDATE CASCADE',
      'order_customer_id_fkey f FOREIGN KEY (customer_id) REFERENCES ' + qualified(schema, 'Customer') + '(id) ON DELETE SET NULL',
      'order_pkey p PRIMARY KEY (id, "Line ""No""")',
      'qty ok c CHECK ((qty >= 0))',
      'uq "qty" u UNIQUE (qty)',
    ]);
    expect(indexesOf(schema, 'order')).toEqual(['Active qty btree true active', 'by id brin false -', 'order_doc_idx gin false -']);
  });

  it('constraints and indexes dropped in one batch', () => {
    tables();
    query(`ALTER TABLE ${qualified(schema, 'order')} ADD CONSTRAINT "Pos ""q""" CHECK (qty >= 0); CREATE INDEX "Ix ü" ON ${qualified(schema, 'order')} (qty);`);
    mustRun(buildOperations(schema, 'order', [{ kind: 'dropConstraint', name: 'Pos "q"' }, { kind: 'dropIndex', name: 'Ix ü' }]));
    expect(constraintsOf(schema, 'order')).toEqual([]);
    expect(indexesOf(schema, 'order')).toEqual([]);
  });

  it('a check that the rows break rolls the constraint before it back', () => {
    tables();
    const r = runBatch(statementsOf(buildOperations(schema, 'order', [{ kind: 'addUnique', columns: ['qty'] }, { kind: 'addCheck', expression: 'qty > 0' }])));
    expect(r.ok).toBe(false);
    expect(r.err).toContain('is violated by some row');
    expect(constraintsOf(schema, 'order')).toEqual([]);
  });
});
