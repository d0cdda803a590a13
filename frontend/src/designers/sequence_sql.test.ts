import { describe, expect, it } from 'vitest';
import type { SequenceDetail } from '../bridge';
import { buildDropSequence, buildSequence, parseWhole, sequenceForm, type SequenceForm } from './sequence_sql';

const empty: SequenceForm = { dataType: 'int8', start: '', increment: '', minValue: '', maxValue: '', cycle: false, ownedBy: '' };
const int8Default: SequenceDetail = { dataType: 'bigint', start: 1, increment: 1, minValue: 1, maxValue: 9223372036854775807n, cache: 1, cycle: false, ownedBy: '' };
const create = (form: Partial<SequenceForm>) => buildSequence({ schema: 'Sch "q"', name: 'Séq Uence', form: { ...empty, ...form } });
const alter = (change: Partial<SequenceForm>, loaded: SequenceDetail = int8Default) =>
  buildSequence({ schema: 's', name: 'q', form: { ...sequenceForm(loaded), ...change }, loaded });

describe('whole numbers typed in the sequence designer', () => {
  it.each([
    ['', null],
    [' 42 ', 42n],
    ['+7', 7n],
    ['2.7', 2n],
    ['-2.7', -2n],
    ['-.5', 0n],
    ['3.', 3n],
    ['007', 7n],
    ['9223372036854775807', 9223372036854775807n],
    ['-9223372036854775808', -9223372036854775808n],
  ])('read %j as %s', (text, value) => expect(parseWhole('Start', text)).toEqual({ ok: true, value }));

  it.each(['1e3', 'abc', '-', '.', '1,000', '0x10', '1 2', 'Infinity'])('refuse %j', (text) => {
    expect(parseWhole('Start', text)).toEqual({ ok: false, error: `Start must be a whole number, not "${text}".` });
  });
});

describe('the sequence designer builds', () => {
  it.each([
    ['a sequence with only the defaults', {}, 'CREATE SEQUENCE "Sch ""q"""."Séq Uence" AS int8 NO CYCLE'],
    ['no START WITH for an empty start and the increment cut to a whole', { increment: '2.7' }, 'CREATE SEQUENCE "Sch ""q"""."Séq Uence" AS int8 INCREMENT BY 2 NO CYCLE'],
    [
      'every option in order, at the int8 limits exactly',
      { start: '9223372036854775807', increment: '-1', minValue: '-9223372036854775808', maxValue: '9223372036854775807', cycle: true, ownedBy: 'public.t.id' },
      'CREATE SEQUENCE "Sch ""q"""."Séq Uence" AS int8 INCREMENT BY -1 MINVALUE -9223372036854775808 MAXVALUE 9223372036854775807 START WITH 9223372036854775807 CYCLE OWNED BY public.t.id',
    ],
    ['an int2 sequence at its limit', { dataType: 'int2', maxValue: '32767' }, 'CREATE SEQUENCE "Sch ""q"""."Séq Uence" AS int2 MAXVALUE 32767 NO CYCLE'],
  ])('%s', (_, form, statement) => expect(create(form)).toEqual({ ok: true, statements: [statement], caveats: [] }));

  it.each([
    ['a blank name', () => buildSequence({ schema: 's', name: ' ', form: empty }), 'Sequence name is required.'],
    ['a value beyond int8', () => create({ maxValue: '9223372036854775808' }), 'Max value 9223372036854775808 is out of range for int8 (-9223372036854775808 to 9223372036854775807).'],
    ['a value beyond int4', () => create({ dataType: 'int4', start: '2147483648' }), 'Start 2147483648 is out of range for int4 (-2147483648 to 2147483647).'],
    ['a value below int2', () => create({ dataType: 'int2', minValue: '-32769' }), 'Min value -32769 is out of range for int2 (-32768 to 32767).'],
    ['a number that is not whole', () => create({ increment: '1e2' }), 'Increment must be a whole number, not "1e2".'],
    ['a zero increment', () => create({ increment: '0.5' }), 'Increment must not be zero.'],
    ['an unknown data type', () => create({ dataType: 'numeric' }), 'Data type must be one of int8, int4, int2.'],
    ['a changed value beyond the type in alter mode', () => alter({ dataType: 'int4', maxValue: '3000000000' }), 'Max value 3000000000 is out of range for int4 (-2147483648 to 2147483647).'],
  ])('nothing for %s', (_, build, error) => expect(build()).toEqual({ ok: false, error }));

  it('alters only the increment of a default bigint sequence, keeping its int8 maximum untouched', () => {
    expect(alter({ increment: '5' })).toEqual({ ok: true, statements: ['ALTER SEQUENCE "s"."q" INCREMENT BY 5'], caveats: [] });
  });

  it.each([
    ['nothing changed', {}, []],
    ['the same values typed differently', { increment: '+1', start: '1.9', maxValue: ' 9223372036854775807 ' }, []],
    ['the type', { dataType: 'int4', maxValue: '2147483647' }, ['ALTER SEQUENCE "s"."q" AS int4 MAXVALUE 2147483647']],
    ['the maximum down from the int8 limit', { maxValue: '9223372036854775806' }, ['ALTER SEQUENCE "s"."q" MAXVALUE 9223372036854775806']],
    ['min and max cleared', { minValue: '', maxValue: ' ' }, ['ALTER SEQUENCE "s"."q" NO MINVALUE NO MAXVALUE']],
    ['cycling and the owner', { cycle: true, ownedBy: ' "T".id ' }, ['ALTER SEQUENCE "s"."q" CYCLE OWNED BY "T".id']],
    ['the start as normalised text', { start: '0010' }, ['ALTER SEQUENCE "s"."q" START WITH 10']],
  ])('in alter mode gives for %s only what changed', (_, change, statements) => expect(alter(change)).toEqual({ ok: true, statements, caveats: [] }));

  it('clears an owner with OWNED BY NONE', () => {
    expect(alter({ ownedBy: '' }, { ...int8Default, ownedBy: 'public.t.id' })).toEqual({ ok: true, statements: ['ALTER SEQUENCE "s"."q" OWNED BY NONE'], caveats: [] });
  });

  it.each([
    ['bigint', 'int8'],
    ['integer', 'int4'],
    ['smallint', 'int2'],
  ])('reads the catalogue type %s as %s', (catalogue, type) => {
    expect(sequenceForm({ ...int8Default, dataType: catalogue }).dataType).toBe(type);
    expect(alter({ dataType: type }, { ...int8Default, dataType: catalogue })).toEqual({ ok: true, statements: [], caveats: [] });
  });

  it('opens a loaded sequence with its values as exact text', () => {
    expect(sequenceForm({ ...int8Default, start: -9223372036854775808n, increment: -3 })).toEqual({
      dataType: 'int8',
      start: '-9223372036854775808',
      increment: '-3',
      minValue: '1',
      maxValue: '9223372036854775807',
      cycle: false,
      ownedBy: '',
    });
  });

  it('drops a sequence under a hostile name', () => {
    expect(buildDropSequence('a"b', 'Ünïcode seq')).toEqual({
      ok: true,
      statements: ['DROP SEQUENCE "a""b"."Ünïcode seq"'],
      caveats: ['Dropping sequence "Ünïcode seq" is destructive and fails if a column depends on it.'],
    });
    expect(buildDropSequence('s', '')).toEqual({ ok: false, error: 'Sequence name is required.' });
  });
});
