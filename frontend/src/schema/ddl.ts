// Which catalogue call gives an object's DDL.

import { SchemaService } from '../bridge';

// Loads the DDL of a table, view, materialized view, sequence or function (functions by their
// identity arguments); any other type fails with "Unsupported object type: <type>".
export function loadDdl(type: string, schema: string, name: string, meta: unknown): Promise<string> {
  switch (type) {
    case 'table':
      return SchemaService.GetTableDDL(schema, name);
    case 'view':
    case 'matview':
      return SchemaService.GetViewDDL(schema, name);
    case 'sequence':
      return SchemaService.GetSequenceDDL(schema, name);
    case 'function': {
      const args = (meta as { identity_args?: unknown } | undefined)?.identity_args;
      return SchemaService.GetFunctionDDL(schema, name, typeof args === 'string' ? args : '');
    }
    default:
      return Promise.reject(new Error(`Unsupported object type: ${type}`));
  }
}

// "table" → "Table", "matview" → "Materialized view".
export function typeBadge(type: string): string {
  if (type === 'matview') return 'Materialized view';
  return type ? type[0].toUpperCase() + type.slice(1) : '';
}
