import { describe, expect, it } from 'vitest';
import { buildAlterTable, buildCreateTable, emptyRow, rowsFromColumns, type ColumnRow, type LoadedColumn } from './table_sql';

const row = (over: Partial<ColumnRow>): ColumnRow => ({ ...emptyRow(), ...over });
const col = (over: Partial<LoadedColumn> & { name: string }): LoadedColumn => ({ dataType: 'text', notNull: false, default: '', comment: '', ...over });

describe('creating a table', () => {
  it.each<[string, string, string, ColumnRow[], string[]]>([
    ['one plain column', 'public', 'items', [row({ name: 'id', type: 'int4' })], ['CREATE TABLE "public"."items" (\n    "id" int4\n)']],
    [
      'keys, NOT NULL and defaults',
      'public',
      'orders',
      [row({ name: 'id', type: 'int8', notNull: true, isPK: true }), row({ name: 'code', type: 'text', isPK: true }), row({ name: 'at', type: 'timestamptz', default: ' now() ' })],
      ['CREATE TABLE "public"."orders" (\n    "id" int8 NOT NULL,\n    "code" text,\n    "at" timestamptz DEFAULT now(),\n    PRIMARY KEY ("id", "code")\n)'],
    ],
    [
      'hostile names quoted with their quotes doubled',
      'Mý "Schema"',
      'Select',
      [row({ name: 'a"b', type: 'text' }), row({ name: 'user name', type: 'varchar(255)' }), row({ name: 'größe', type: 'numeric' })],
      ['CREATE TABLE "Mý ""Schema"""."Select" (\n    "a""b" text,\n    "user name" varchar(255),\n    "größe" numeric\n)'],
    ],
    ['no schema: the bare name', '', 'order', [row({ name: 'x', type: 'int4' })], ['CREATE TABLE "order" (\n    "x" int4\n)']],
    [
      'rows with a blank name or type left out, a key tick on them too',
      'public',
      't',
      [row({ name: '  ', type: 'int4', isPK: true }), row({ name: 'a', type: ' ' }), row({ name: ' b ', type: ' int4 ' })],
      ['CREATE TABLE "public"."t" (\n    "b" int4\n)'],
    ],
    [
      'a comment per commented column, the apostrophe doubled',
      's',
      't',
      [row({ name: 'a', comment: "owner's id" }), row({ name: 'b', comment: '  ' }), row({ name: 'c"d', comment: 'x' })],
      ['CREATE TABLE "s"."t" (\n    "a" text,\n    "b" text,\n    "c""d" text\n)', `COMMENT ON COLUMN "s"."t"."a" IS 'owner''s id'`, `COMMENT ON COLUMN "s"."t"."c""d" IS 'x'`],
    ],
  ])('%s', (_, schema, name, rows, statements) => {
    expect(buildCreateTable(schema, name, rows)).toEqual({ ok: true, statements, caveats: [] });
  });

  it.each<[string, string, ColumnRow[], string]>([
    ['a blank name', '  ', [row({ name: 'a' })], 'Table name is required.'],
    ['no column', 't', [row({ name: '' }), row({ name: 'a', type: '' })], 'Add at least one column.'],
  ])('refuses %s', (_, name, rows, error) => {
    expect(buildCreateTable('public', name, rows)).toEqual({ ok: false, error });
  });
});

describe('altering a table', () => {
  const loaded = [
    col({ name: 'id', dataType: 'integer', notNull: true, default: "nextval('t_id_seq'::regclass)" }),
    col({ name: 'Title', dataType: 'text', comment: 'shown' }),
    col({ name: 'price', dataType: 'numeric(10,2)', default: '0' }),
  ];
  const t = '"app"."Order Lines"';
  const edit = (change: (rows: ColumnRow[]) => ColumnRow[]) => buildAlterTable('app', 'Order Lines', loaded, change(rowsFromColumns(loaded)));

  it('builds nothing when nothing changed, blanks around the default included', () => {
    expect(edit((rows) => rows.map((r) => (r.origName === 'price' ? { ...r, default: ' 0 ' } : r)))).toEqual({ ok: true, statements: [], caveats: [] });
  });

  it.each<[string, (rows: ColumnRow[]) => ColumnRow[], string[], string[]]>([
    [
      'a rename and a type change: RENAME first, the TYPE on the new name',
      (rows) => rows.map((r) => (r.origName === 'Title' ? { ...r, name: 'Heading "1"', type: 'varchar(80)' } : r)),
      [`ALTER TABLE ${t} RENAME COLUMN "Title" TO "Heading ""1"""`, `ALTER TABLE ${t} ALTER COLUMN "Heading ""1""" TYPE varchar(80)`],
      [`Changing the type of "Heading "1"" may need a USING clause if the cast isn't implicit — if it fails, convert it by hand in the SQL editor.`],
    ],
    [
      'every rename before any other change, whatever the row order',
      (rows) => [{ ...rows[0], notNull: false }, { ...rows[1], name: 'title' }, { ...rows[2], name: 'cost' }],
      [`ALTER TABLE ${t} RENAME COLUMN "Title" TO "title"`, `ALTER TABLE ${t} RENAME COLUMN "price" TO "cost"`, `ALTER TABLE ${t} ALTER COLUMN "id" DROP NOT NULL`],
      [],
    ],
    [
      'a cleared comment IS NULL, a cleared default DROP DEFAULT',
      (rows) => rows.map((r) => ({ ...r, comment: '', default: r.origName === 'price' ? '  ' : r.default })),
      [`COMMENT ON COLUMN ${t}."Title" IS NULL`, `ALTER TABLE ${t} ALTER COLUMN "price" DROP DEFAULT`],
      [],
    ],
    [
      'a new default, NOT NULL set and a comment with an apostrophe',
      (rows) => rows.map((r) => (r.origName === 'Title' ? { ...r, notNull: true, default: "'untitled'", comment: "it's shown" } : r)),
      [`ALTER TABLE ${t} ALTER COLUMN "Title" SET NOT NULL`, `ALTER TABLE ${t} ALTER COLUMN "Title" SET DEFAULT 'untitled'`, `COMMENT ON COLUMN ${t}."Title" IS 'it''s shown'`],
      ['Setting "Title" NOT NULL fails if any existing row has a NULL there.'],
    ],
    [
      'a blank type keeps the type; the same type typed with blanks too',
      (rows) => rows.map((r) => ({ ...r, type: r.origName === 'id' ? '  ' : ` ${r.type} ` })),
      [],
      [],
    ],
    [
      'added columns after the changes, each with its comment, and dropped columns last',
      (rows) => [row({ name: 'qty', type: 'int4', notNull: true, comment: 'how many' }), rows[0], { ...rows[2], default: '1' }, row({ name: 'note', type: 'text', notNull: true, default: "''" }), row({ name: 'half', type: '' })],
      [
        `ALTER TABLE ${t} ALTER COLUMN "price" SET DEFAULT 1`,
        `ALTER TABLE ${t} ADD COLUMN "qty" int4 NOT NULL`,
        `COMMENT ON COLUMN ${t}."qty" IS 'how many'`,
        `ALTER TABLE ${t} ADD COLUMN "note" text NOT NULL DEFAULT ''`,
        `ALTER TABLE ${t} DROP COLUMN "Title"`,
      ],
      ['Adding NOT NULL column "qty" without a default fails if the table already has rows.', 'Dropping "Title" is destructive and will fail if other objects depend on it.'],
    ],
    [
      'every row deleted and one added: one ADD COLUMN and a DROP COLUMN per old column',
      () => [row({ name: 'only', type: 'uuid' })],
      [`ALTER TABLE ${t} ADD COLUMN "only" uuid`, `ALTER TABLE ${t} DROP COLUMN "id"`, `ALTER TABLE ${t} DROP COLUMN "Title"`, `ALTER TABLE ${t} DROP COLUMN "price"`],
      [
        'Dropping "id" is destructive and will fail if other objects depend on it.',
        'Dropping "Title" is destructive and will fail if other objects depend on it.',
        'Dropping "price" is destructive and will fail if other objects depend on it.',
      ],
    ],
    [
      'a primary-key tick changes nothing',
      (rows) => rows.map((r) => ({ ...r, isPK: !r.isPK })),
      [],
      [],
    ],
  ])('%s', (_, change, statements, caveats) => {
    expect(edit(change)).toEqual({ ok: true, statements, caveats });
  });

  it('refuses a kept column whose name was cleared', () => {
    expect(edit((rows) => rows.map((r) => (r.origName === 'Title' ? { ...r, name: ' ' } : r)))).toEqual({ ok: false, error: 'Column "Title" needs a name.' });
  });
});
