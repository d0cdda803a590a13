import { describe, expect, it } from 'vitest';
import { buildAddEnumValue, buildDropType, buildType, enumCaveat } from './type_sql';

describe('the type designer builds', () => {
  it('a composite type of the fields with a name and a type, trimmed and quoted', () => {
    const b = buildType({ schema: 'S "1"', name: ' Pöint ', kind: 'composite', fields: [{ name: ' x ', type: ' float8 ' }, { name: 'a"b', type: 'text' }, { name: 'select', type: 'int[]' }, { name: 'z', type: ' ' }, { name: '', type: 'int' }] });
    expect(b).toEqual({ ok: true, statements: ['CREATE TYPE "S ""1"""."Pöint" AS (\n    "x" float8,\n    "a""b" text,\n    "select" int[]\n)'], caveats: [] });
  });

  it('an enum of the trimmed non-blank lines as literals', () => {
    const b = buildType({ schema: 'public', name: 'Mood', kind: 'enum', labels: " sad \n\n it's ok\nC:\\x\n  " });
    expect(b).toEqual({ ok: true, statements: ["CREATE TYPE \"public\".\"Mood\" AS ENUM ('sad', 'it''s ok', E'C:\\\\x')"], caveats: [] });
  });

  it.each([
    [{ schema: 's', name: ' ', kind: 'enum' as const, labels: 'a' }, 'Type name is required.'],
    [{ schema: 's', name: 't', kind: 'enum' as const, labels: ' \n ' }, 'Add at least one label.'],
    [{ schema: 's', name: 't', kind: 'composite' as const, fields: [{ name: 'a', type: '' }] }, 'Add at least one field.'],
  ])('nothing when %#', (input, error) => expect(buildType(input)).toEqual({ ok: false, error }));
});

describe('adding an enum label builds', () => {
  it.each([
    ['end', 'x', "ALTER TYPE \"S\".\"Mo od\" ADD VALUE 'it''s'"],
    ['before', "o'k", "ALTER TYPE \"S\".\"Mo od\" ADD VALUE 'it''s' BEFORE 'o''k'"],
    ['after', 'happy', "ALTER TYPE \"S\".\"Mo od\" ADD VALUE 'it''s' AFTER 'happy'"],
    ['after', '', "ALTER TYPE \"S\".\"Mo od\" ADD VALUE 'it''s'"],
  ] as const)('a value placed %s %j', (position, anchor, statement) => {
    expect(buildAddEnumValue('S', 'Mo od', "it's", position, anchor)).toEqual({ ok: true, statements: [statement], caveats: [enumCaveat] });
  });

  it('nothing for a blank value', () => expect(buildAddEnumValue('s', 't', ' ', 'end', '')).toEqual({ ok: false, error: 'New enum value is required.' }));
});

describe('dropping a type builds', () => {
  it('a drop under a hostile name', () => {
    expect(buildDropType('public', 'Ty"pe')).toEqual({
      ok: true,
      statements: ['DROP TYPE "public"."Ty""pe"'],
      caveats: ['Dropping type "Ty"pe" is destructive and fails if any column or routine uses it.'],
    });
  });
});
