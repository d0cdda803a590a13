// The table designer's SQL: CREATE TABLE from the rows of a new table, and the ALTER TABLE
// statements that turn the loaded columns into the edited rows. Names and types are taken
// trimmed; a row whose name or type is blank is not a column yet and is left out.

import { built, ident, literal, qualified, refused, type Built } from './sql_blocks';

// One row of the designer's grid. `origName` is the column's name when it was loaded, empty for
// a row added in the dialog; `isPK` counts only when creating a table.
export interface ColumnRow {
  name: string;
  origName: string;
  type: string;
  notNull: boolean;
  default: string;
  comment: string;
  isPK: boolean;
}

// A column as the catalogue describes it when the designer opens.
export interface LoadedColumn {
  name: string;
  dataType: string;
  notNull: boolean;
  default: string;
  comment: string;
}

// A row added in the dialog: no name yet, of type text.
export const emptyRow = (): ColumnRow => ({ name: '', origName: '', type: 'text', notNull: false, default: '', comment: '', isPK: false });

// The rows an alter starts from: one per loaded column, as it is.
export const rowsFromColumns = (columns: readonly LoadedColumn[]): ColumnRow[] =>
  columns.map((c) => ({ name: c.name, origName: c.name, type: c.dataType, notNull: c.notNull, default: c.default, comment: c.comment, isPK: false }));

const blank = (text: string) => text.trim() === '';
const isColumn = (row: ColumnRow) => !blank(row.name) && !blank(row.type);

// `"name" type [NOT NULL] [DEFAULT expr]`, as a column is written in CREATE TABLE and ADD COLUMN.
function definition(row: ColumnRow): string {
  let line = `${ident(row.name.trim())} ${row.type.trim()}`;
  if (row.notNull) line += ' NOT NULL';
  if (!blank(row.default)) line += ` DEFAULT ${row.default.trim()}`;
  return line;
}

// COMMENT ON COLUMN; a blank comment removes it (IS NULL).
function commentOn(table: string, column: string, comment: string): string {
  return `COMMENT ON COLUMN ${table}.${ident(column)} IS ${blank(comment) ? 'NULL' : literal(comment)}`;
}

// One CREATE TABLE (with a PRIMARY KEY line when any column is ticked as key), then a COMMENT
// for each column that has one. Fails when the name is blank or no row is a column.
export function buildCreateTable(schema: string, name: string, rows: readonly ColumnRow[]): Built {
  if (blank(name)) return refused('Table name is required.');
  const columns = rows.filter(isColumn);
  if (columns.length === 0) return refused('Add at least one column.');
  const table = qualified(schema, name);
  const lines = columns.map((c) => `    ${definition(c)}`);
  const keys = columns.filter((c) => c.isPK).map((c) => ident(c.name.trim()));
  if (keys.length > 0) lines.push(`    PRIMARY KEY (${keys.join(', ')})`);
  const statements = [`CREATE TABLE ${table} (\n${lines.join(',\n')}\n)`];
  for (const c of columns) if (!blank(c.comment)) statements.push(commentOn(table, c.name.trim(), c.comment));
  return built(statements);
}

// The statements that change `loaded` into `rows`, in this order: renames; then, per kept
// column in row order, type, NOT NULL, default and comment changes on its new name; then the
// added columns (each with its comment); then a DROP COLUMN for each loaded column that no row
// refers to. The primary key is left alone. No statements means nothing changed. Fails when a
// kept column's name was cleared.
export function buildAlterTable(schema: string, table: string, loaded: readonly LoadedColumn[], rows: readonly ColumnRow[]): Built {
  const t = qualified(schema, table);
  const alter = (rest: string) => `ALTER TABLE ${t} ${rest}`;
  const byName = new Map(loaded.map((c) => [c.name, c]));
  const kept = rows.filter((r) => r.origName !== '' && byName.has(r.origName));
  const cleared = kept.find((r) => blank(r.name));
  if (cleared) return refused(`Column "${cleared.origName}" needs a name.`);

  const statements: string[] = [];
  const caveats: string[] = [];
  for (const r of kept) {
    if (r.name.trim() !== r.origName) statements.push(alter(`RENAME COLUMN ${ident(r.origName)} TO ${ident(r.name.trim())}`));
  }
  for (const r of kept) {
    const was = byName.get(r.origName)!;
    const name = r.name.trim();
    const column = alter(`ALTER COLUMN ${ident(name)} `);
    const type = r.type.trim();
    if (type !== '' && type !== was.dataType) {
      statements.push(`${column}TYPE ${type}`);
      caveats.push(`Changing the type of "${name}" may need a USING clause if the cast isn't implicit — if it fails, convert it by hand in the SQL editor.`);
    }
    if (r.notNull !== was.notNull) {
      statements.push(`${column}${r.notNull ? 'SET' : 'DROP'} NOT NULL`);
      if (r.notNull) caveats.push(`Setting "${name}" NOT NULL fails if any existing row has a NULL there.`);
    }
    const def = r.default.trim();
    if (def !== was.default.trim()) statements.push(def === '' ? `${column}DROP DEFAULT` : `${column}SET DEFAULT ${def}`);
    if (r.comment !== was.comment) statements.push(commentOn(t, name, r.comment));
  }
  for (const r of rows) {
    if (r.origName !== '' || !isColumn(r)) continue;
    const name = r.name.trim();
    statements.push(alter(`ADD COLUMN ${definition(r)}`));
    if (r.notNull && blank(r.default)) caveats.push(`Adding NOT NULL column "${name}" without a default fails if the table already has rows.`);
    if (!blank(r.comment)) statements.push(commentOn(t, name, r.comment));
  }
  const referred = new Set(kept.map((r) => r.origName));
  for (const c of loaded) {
    if (referred.has(c.name)) continue;
    statements.push(alter(`DROP COLUMN ${ident(c.name)}`));
    caveats.push(`Dropping "${c.name}" is destructive and will fail if other objects depend on it.`);
  }
  return built(statements, [...new Set(caveats)]);
}
