// Statements of the extensions manager.

import { built, ident, literal, refused, type Built } from './sql_blocks';

// CREATE EXTENSION IF NOT EXISTS, in the given schema and at the given version when set.
export function buildInstallExtension(name: string, schema: string, version: string): Built {
  if (name.trim() === '') return refused('Extension name is required.');
  const s = schema.trim();
  const v = version.trim();
  return built([`CREATE EXTENSION IF NOT EXISTS ${ident(name)}${s ? ` WITH SCHEMA ${ident(s)}` : ''}${v ? ` VERSION ${literal(v)}` : ''}`]);
}

export function buildDropExtension(name: string): Built {
  if (name.trim() === '') return refused('Extension name is required.');
  return built([`DROP EXTENSION ${ident(name)}`], [`Dropping extension "${name}" also drops every object that depends on it.`]);
}
