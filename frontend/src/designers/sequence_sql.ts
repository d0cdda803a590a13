// Statements of the sequence designer and of dropping a sequence. Values stay exact up to the
// int8 limits: fields hold text, checked and compared as BigInt, never as JavaScript numbers.

import type { SequenceDetail } from '../bridge';
import { built, qualified, refused, type Built } from './sql_blocks';

export const sequenceTypes = ['int8', 'int4', 'int2'] as const;
export type SequenceType = (typeof sequenceTypes)[number];

const ranges: Record<SequenceType, [bigint, bigint]> = {
  int2: [-32768n, 32767n],
  int4: [-2147483648n, 2147483647n],
  int8: [-9223372036854775808n, 9223372036854775807n],
};

// The designer's fields; numbers as typed ("" for not set).
export interface SequenceForm {
  dataType: string;
  start: string;
  increment: string;
  minValue: string;
  maxValue: string;
  cycle: boolean;
  ownedBy: string;
}

export interface SequenceInput {
  schema: string;
  name: string;
  form: SequenceForm;
  // the sequence as loaded, in alter mode
  loaded?: SequenceDetail;
}

const typeNames: Record<string, SequenceType> = { bigint: 'int8', integer: 'int4', smallint: 'int2', int8: 'int8', int4: 'int4', int2: 'int2' };

// The designer's name for a sequence type as the catalogue writes it ("bigint" is int8).
export const sequenceType = (catalogueName: string): string => typeNames[catalogueName.trim().toLowerCase()] ?? catalogueName;

type Parsed = { ok: true; value: bigint | null } | { ok: false; error: string };

// A whole number typed as text: optional sign, digits, and a fraction that is cut off ("2.7" is
// 2, "-2.7" is -2); blank is no value; anything else is refused.
export function parseWhole(label: string, text: string): Parsed {
  const t = text.trim();
  if (t === '') return { ok: true, value: null };
  const m = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(t);
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return { ok: false, error: `${label} must be a whole number, not "${t}".` };
  const digits = BigInt(m[2] === '' ? '0' : m[2]);
  return { ok: true, value: m[1] === '-' ? -digits : digits };
}

// The form as the designer opens it for a loaded sequence.
export function sequenceForm(d: SequenceDetail): SequenceForm {
  return {
    dataType: sequenceType(d.dataType),
    start: String(d.start),
    increment: String(d.increment),
    minValue: String(d.minValue),
    maxValue: String(d.maxValue),
    cycle: d.cycle,
    ownedBy: d.ownedBy,
  };
}

const fields = [
  ['increment', 'Increment', 'INCREMENT BY'],
  ['minValue', 'Min value', 'MINVALUE'],
  ['maxValue', 'Max value', 'MAXVALUE'],
  ['start', 'Start', 'START WITH'],
] as const;

// CREATE SEQUENCE with every option set, or, for a loaded sequence, ALTER SEQUENCE with only
// the options that differ from what was loaded (no statement when nothing does). A min or max
// value cleared in alter mode becomes NO MINVALUE / NO MAXVALUE; a cleared owner OWNED BY NONE.
export function buildSequence({ schema, name, form, loaded }: SequenceInput): Built {
  const seqName = name.trim();
  if (seqName === '') return refused('Sequence name is required.');
  const type = form.dataType.trim();
  if (type !== '' && !(sequenceTypes as readonly string[]).includes(type)) return refused(`Data type must be one of ${sequenceTypes.join(', ')}.`);
  const [lo, hi] = ranges[(type || 'int8') as SequenceType];
  const typeChanged = type !== '' && (!loaded || type !== sequenceType(loaded.dataType));
  const parts: string[] = typeChanged ? [`AS ${type}`] : [];
  for (const [key, label, keyword] of fields) {
    const parsed = parseWhole(label, form[key]);
    if (!parsed.ok) return refused(parsed.error);
    const value = parsed.value;
    const before = loaded ? BigInt(loaded[key]) : null;
    if (value === null) {
      if (loaded && (key === 'minValue' || key === 'maxValue')) parts.push(`NO ${keyword}`);
      continue;
    }
    if (before !== null && value === before) continue;
    if (value < lo || value > hi) return refused(`${label} ${value} is out of range for ${type || 'int8'} (${lo} to ${hi}).`);
    if (key === 'increment' && value === 0n) return refused('Increment must not be zero.');
    parts.push(`${keyword} ${value}`);
  }
  if (!loaded || form.cycle !== loaded.cycle) parts.push(form.cycle ? 'CYCLE' : 'NO CYCLE');
  const owner = form.ownedBy.trim();
  if (loaded ? owner !== loaded.ownedBy.trim() : owner !== '') parts.push(`OWNED BY ${owner || 'NONE'}`);
  const q = qualified(schema, seqName);
  if (!loaded) return built([[`CREATE SEQUENCE ${q}`, ...parts].join(' ')]);
  return parts.length === 0 ? built([]) : built([`ALTER SEQUENCE ${q} ${parts.join(' ')}`]);
}

export function buildDropSequence(schema: string, name: string): Built {
  if (name.trim() === '') return refused('Sequence name is required.');
  return built([`DROP SEQUENCE ${qualified(schema, name)}`], [`Dropping sequence "${name}" is destructive and fails if a column depends on it.`]);
}
