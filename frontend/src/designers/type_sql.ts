// Statements of the type designer, of adding an enum label and of dropping a type.

import { built, ident, literal, qualified, refused, type Built } from './sql_blocks';

export interface TypeField {
  name: string;
  type: string;
}

export type TypeInput = { schema: string; name: string } & ({ kind: 'composite'; fields: readonly TypeField[] } | { kind: 'enum'; labels: string });

export function buildType(t: TypeInput): Built {
  const name = t.name.trim();
  if (name === '') return refused('Type name is required.');
  const q = qualified(t.schema, name);
  if (t.kind === 'enum') {
    const labels = t.labels
      .split('\n')
      .map((l) => l.trim())
      .filter((l) => l !== '');
    if (labels.length === 0) return refused('Add at least one label.');
    return built([`CREATE TYPE ${q} AS ENUM (${labels.map(literal).join(', ')})`]);
  }
  const lines = t.fields.filter((f) => f.name.trim() !== '' && f.type.trim() !== '').map((f) => `    ${ident(f.name.trim())} ${f.type.trim()}`);
  if (lines.length === 0) return refused('Add at least one field.');
  return built([`CREATE TYPE ${q} AS (\n${lines.join(',\n')}\n)`]);
}

export const enumCaveat = 'PostgreSQL enums support adding labels only — removing or renaming a label requires recreating the type.';

// ADD VALUE at the end, or before or after an existing label.
export function buildAddEnumValue(schema: string, name: string, value: string, position: 'end' | 'before' | 'after', anchor: string): Built {
  if (value.trim() === '') return refused('New enum value is required.');
  const where = position !== 'end' && anchor !== '' ? ` ${position.toUpperCase()} ${literal(anchor)}` : '';
  return built([`ALTER TYPE ${qualified(schema, name)} ADD VALUE ${literal(value)}${where}`], [enumCaveat]);
}

export function buildDropType(schema: string, name: string): Built {
  if (name.trim() === '') return refused('Type name is required.');
  return built([`DROP TYPE ${qualified(schema, name)}`], [`Dropping type "${name}" is destructive and fails if any column or routine uses it.`]);
}
