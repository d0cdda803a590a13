// Statements of the function designer and of dropping a function or procedure.

import { built, ident, qualified, refused, type Built } from './sql_blocks';

export interface FunctionArg {
  name: string;
  // the type as typed; may start with a mode (IN, OUT, INOUT, VARIADIC) and end with a DEFAULT
  type: string;
}

export interface FunctionInput {
  schema: string;
  name: string;
  procedure: boolean;
  language: string;
  returns: string;
  // "" for the server's default, else VOLATILE, STABLE or IMMUTABLE
  volatility: string;
  securityDefiner: boolean;
  args: readonly FunctionArg[];
  body: string;
}

// Whether a routine kind as the catalogue lists it ("p", "procedure") is a procedure.
export const isProcedure = (kind: string | undefined): boolean => /^p(rocedure)?$/i.test((kind ?? '').trim());

// The dollar-quote tag that `body` does not contain: $function$, else the first free $fnN$
// (N from 0 to 99), else $quorvel_body$; null when the body contains all of them.
export function dollarTag(body: string): string | null {
  const candidates = ['$function$', ...Array.from({ length: 100 }, (_, i) => `$fn${i}$`), '$quorvel_body$'];
  return candidates.find((t) => !body.includes(t)) ?? null;
}

// One argument: a mode typed before the type goes before the quoted name, the rest (type and
// any DEFAULT) follows it as typed; the type alone when the name is blank.
function argument(a: FunctionArg): string {
  const type = a.type.trim();
  const name = a.name.trim();
  if (name === '') return type;
  const moded = /^(IN|OUT|INOUT|VARIADIC)\s+(.*)$/is.exec(type);
  return moded ? `${moded[1]} ${ident(name)} ${moded[2]}` : `${ident(name)} ${type}`;
}

export function buildFunction(f: FunctionInput): Built {
  const what = f.procedure ? 'Procedure' : 'Function';
  const name = f.name.trim();
  if (name === '') return refused(`${what} name is required.`);
  const body = f.body.trim();
  if (body === '') return refused('Body is required.');
  const language = f.language.trim() || 'plpgsql';
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(language)) return refused('Language must be a plain name (letters, digits and underscores).');
  const tag = dollarTag(body);
  if (tag === null) return refused('The body contains every dollar-quote tag the designer can use ($function$, $fn0$ … $fn99$, $quorvel_body$).');
  const args = f.args.filter((a) => a.type.trim() !== '').map(argument);
  const lines = [`CREATE OR REPLACE ${f.procedure ? 'PROCEDURE' : 'FUNCTION'} ${qualified(f.schema, name)}(${args.join(', ')})`];
  if (!f.procedure) lines.push(`RETURNS ${f.returns.trim() || 'void'}`);
  lines.push(`LANGUAGE ${language}`);
  const volatility = f.volatility.trim().toUpperCase();
  if (!f.procedure && ['VOLATILE', 'STABLE', 'IMMUTABLE'].includes(volatility)) lines.push(volatility);
  const caveats: string[] = [];
  if (f.securityDefiner) {
    lines.push('SECURITY DEFINER');
    caveats.push("SECURITY DEFINER runs the function with the owner's privileges — review the body for injection safety.");
  }
  lines.push(`AS ${tag}\n${body}\n${tag}`);
  return built([lines.join('\n')], caveats);
}

// Alter mode: the routine's full definition, edited, sent as one statement.
export function buildFunctionDefinition(definition: string): Built {
  const text = definition.trim();
  return text === '' ? refused('Definition is empty.') : built([text]);
}

export function buildDropFunction(schema: string, name: string, identityArgs: string, kind: string): Built {
  if (name.trim() === '') return refused('Name is required.');
  const procedure = isProcedure(kind);
  return built(
    [`DROP ${procedure ? 'PROCEDURE' : 'FUNCTION'} ${qualified(schema, name)}(${identityArgs.trim()})`],
    [`Dropping ${procedure ? 'procedure' : 'function'} "${name}" is destructive and fails if other objects depend on it.`],
  );
}
