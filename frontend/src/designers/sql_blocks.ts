// The building blocks of every designer's SQL. Names are always quoted; text that the user typed
// as a type, default, expression, WHERE clause, body or owned-by target is inserted as typed
// (writing SQL is what the designer is for); every name and every string value is quoted here.

// A double-quoted identifier, each double quote inside doubled.
export function ident(name: string): string {
  return `"${name.replaceAll('"', '""')}"`;
}

// "schema"."name"; only the quoted name when the schema is empty.
export function qualified(schema: string, name: string): string {
  return schema === '' ? ident(name) : `${ident(schema)}.${ident(name)}`;
}

// A string literal. Text with a backslash is written as E'…' with the backslashes doubled, so
// that it reads the same whether or not the server treats backslashes in '…' as escapes.
export function literal(text: string): string {
  const quoted = text.replaceAll("'", "''");
  return text.includes('\\') ? `E'${quoted.replaceAll('\\', '\\\\')}'` : `'${quoted}'`;
}

// What a builder gives: the statements in run order and the warnings about them, or the message
// that says why nothing can be built from what was entered.
export type Built = { ok: true; statements: string[]; caveats: string[] } | { ok: false; error: string };

export const built = (statements: string[], caveats: string[] = []): Built => ({ ok: true, statements, caveats });
export const refused = (error: string): Built => ({ ok: false, error });
