// The constraints and indexes editor's SQL: one statement per queued operation on a table, with
// the warnings about it. Column lists are trimmed, blanks dropped, each name quoted.

import { built, ident, qualified, refused, type Built } from './sql_blocks';

export type OperationKind = 'addPk' | 'addUnique' | 'addFk' | 'addCheck' | 'createIndex' | 'dropConstraint' | 'dropIndex';

// One change to a table's constraints or indexes; each kind reads only the fields it needs.
// `schema` is the index's schema for dropIndex (the table's schema when blank).
export interface Operation {
  kind: OperationKind;
  name?: string;
  columns?: readonly string[];
  refSchema?: string;
  refTable?: string;
  refColumns?: readonly string[];
  onDelete?: string;
  onUpdate?: string;
  expression?: string;
  method?: string;
  unique?: boolean;
  where?: string;
  schema?: string;
}

export const referentialActions = ['NO ACTION', 'RESTRICT', 'CASCADE', 'SET NULL', 'SET DEFAULT'] as const;
export const indexMethods = ['btree', 'hash', 'gin', 'gist', 'brin'] as const;

const names = (list: readonly string[] | undefined) => (list ?? []).map((c) => c.trim()).filter((c) => c !== '');
const quotedList = (list: readonly string[] | undefined) => names(list).map(ident).join(', ');
const text = (value: string | undefined) => (value ?? '').trim();
// An index method is a bare access-method name (it is written unquoted).
const methodName = /^[a-z_][a-z0-9_]*$/;

// "ADD CONSTRAINT "name" " when a name is given, else "ADD ".
const addPrefix = (op: Operation) => (text(op.name) ? `ADD CONSTRAINT ${ident(text(op.name))} ` : 'ADD ');

// The referential action as written after ON DELETE / ON UPDATE; '' for none (blank or
// NO ACTION, the default); null for a word that is not an action.
function action(value: string | undefined): string | null {
  const a = text(value).toUpperCase().replace(/\s+/g, ' ');
  if (a === '' || a === 'NO ACTION') return '';
  return (referentialActions as readonly string[]).includes(a) ? a : null;
}

function buildFk(t: string, op: Operation): Built {
  if (names(op.columns).length === 0) return refused('Foreign key needs at least one local column.');
  if (!text(op.refTable)) return refused('Foreign key needs a referenced table.');
  if (names(op.refColumns).length === 0) return refused('Foreign key needs at least one referenced column.');
  const onDelete = action(op.onDelete);
  const onUpdate = action(op.onUpdate);
  if (onDelete === null) return refused(`Unknown ON DELETE action: ${text(op.onDelete)}`);
  if (onUpdate === null) return refused(`Unknown ON UPDATE action: ${text(op.onUpdate)}`);
  const ref = qualified(text(op.refSchema), text(op.refTable));
  const refCols = quotedList(op.refColumns);
  let sql = `ALTER TABLE ${t} ${addPrefix(op)}FOREIGN KEY (${quotedList(op.columns)}) REFERENCES ${ref} (${refCols})`;
  if (onDelete) sql += ` ON DELETE ${onDelete}`;
  if (onUpdate) sql += ` ON UPDATE ${onUpdate}`;
  const caveats: string[] = [];
  if (onDelete === 'SET NULL' || onDelete === 'SET DEFAULT') caveats.push(`ON DELETE ${onDelete} requires the local FK column(s) to be nullable / have a default.`);
  caveats.push(`Foreign key requires ${ref} (${refCols}) to be a primary key or unique.`);
  return built([sql], caveats);
}

function buildIndex(schema: string, table: string, op: Operation): Built {
  if (names(op.columns).length === 0) return refused('Index needs at least one column.');
  const method = text(op.method).toLowerCase() || 'btree';
  if (!methodName.test(method)) return refused(`Unknown index method: ${text(op.method)}`);
  const name = text(op.name) ? `${ident(text(op.name))} ` : '';
  const where = text(op.where);
  let sql = `CREATE ${op.unique ? 'UNIQUE ' : ''}INDEX ${name}ON ${qualified(schema, table)} USING ${method} (${quotedList(op.columns)})`;
  if (where) sql += ` WHERE ${where}`;
  const caveats: string[] = [];
  if (method !== 'btree') caveats.push(`A ${method} index requires column types with a ${method} operator class; PostgreSQL will reject incompatible columns.`);
  if (op.unique && where) caveats.push('A partial UNIQUE index only enforces uniqueness over rows matching the WHERE clause.');
  return built([sql], caveats);
}

// The statement of one operation on schema.table, or why it cannot be built. The editor calls
// it to check an operation before queueing it.
export function buildOperation(schema: string, table: string, op: Operation): Built {
  const t = qualified(schema, table);
  switch (op.kind) {
    case 'addPk':
      if (names(op.columns).length === 0) return refused('Primary key needs at least one column.');
      return built([`ALTER TABLE ${t} ${addPrefix(op)}PRIMARY KEY (${quotedList(op.columns)})`]);
    case 'addUnique':
      if (names(op.columns).length === 0) return refused('Unique constraint needs at least one column.');
      return built([`ALTER TABLE ${t} ${addPrefix(op)}UNIQUE (${quotedList(op.columns)})`]);
    case 'addFk':
      return buildFk(t, op);
    case 'addCheck':
      if (!text(op.expression)) return refused('Check constraint needs an expression.');
      return built([`ALTER TABLE ${t} ${addPrefix(op)}CHECK (${text(op.expression)})`]);
    case 'createIndex':
      return buildIndex(schema, table, op);
    case 'dropConstraint':
      if (!text(op.name)) return refused('Drop constraint needs a name.');
      return built([`ALTER TABLE ${t} DROP CONSTRAINT ${ident(op.name!)}`], [`Dropping constraint "${op.name}" is destructive and fails if other objects depend on it.`]);
    case 'dropIndex':
      if (!text(op.name)) return refused('Drop index needs a name.');
      return built([`DROP INDEX ${qualified(text(op.schema) ? op.schema! : schema, op.name!)}`], [`Dropping index "${op.name}" is destructive; queries relying on it may slow down.`]);
    default:
      return refused(`Unknown operation: ${(op as { kind: string }).kind}`);
  }
}

// Every operation's statements in the given order with their warnings (each warning once), or
// the first operation's failure. Fails when the table is blank.
export function buildOperations(schema: string, table: string, ops: readonly Operation[]): Built {
  if (!table.trim()) return refused('A target table is required.');
  const statements: string[] = [];
  const caveats: string[] = [];
  for (const op of ops) {
    const b = buildOperation(schema, table, op);
    if (!b.ok) return b;
    statements.push(...b.statements);
    caveats.push(...b.caveats);
  }
  return built(statements, [...new Set(caveats)]);
}

// The line that stands for an operation in the list of pending changes.
export function describeOperation(op: Operation): string {
  const cols = names(op.columns).join(', ');
  switch (op.kind) {
    case 'addPk':
      return `Add primary key (${cols})`;
    case 'addUnique':
      return `Add unique (${cols})`;
    case 'addFk':
      return `Add foreign key (${cols}) → ${text(op.refTable)} (${names(op.refColumns).join(', ')})`;
    case 'addCheck':
      return `Add check (${text(op.expression)})`;
    case 'createIndex':
      return `Create ${op.unique ? 'unique ' : ''}${text(op.method).toLowerCase() || 'btree'} index (${cols})`;
    case 'dropConstraint':
      return `Drop constraint ${op.name ?? ''}`;
    case 'dropIndex':
      return `Drop index ${op.name ?? ''}`;
    default:
      return `Unknown operation: ${(op as { kind: string }).kind}`;
  }
}
