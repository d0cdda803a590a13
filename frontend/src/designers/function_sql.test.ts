import { describe, expect, it } from 'vitest';
import { buildDropFunction, buildFunction, buildFunctionDefinition, dollarTag, type FunctionInput } from './function_sql';

const base: FunctionInput = { schema: 'public', name: 'f', procedure: false, language: 'plpgsql', returns: '', volatility: '', securityDefiner: false, args: [], body: 'BEGIN\nEND;' };
const definerCaveat = "SECURITY DEFINER runs the function with the owner's privileges — review the body for injection safety.";

describe('the function designer builds', () => {
  it.each([
    ['a function with defaults', {}, 'CREATE OR REPLACE FUNCTION "public"."f"()\nRETURNS void\nLANGUAGE plpgsql\nAS $function$\nBEGIN\nEND;\n$function$'],
    [
      'a function under hostile names with every option',
      { schema: 'Sch "1"', name: 'Fünc tion', returns: ' int ', volatility: 'stable', language: ' sql ', body: '  SELECT 1  ', args: [{ name: 'a"b', type: 'int' }, { name: '', type: 'text' }, { name: 'x', type: '  ' }] },
      'CREATE OR REPLACE FUNCTION "Sch ""1"""."Fünc tion"("a""b" int, text)\nRETURNS int\nLANGUAGE sql\nSTABLE\nAS $function$\nSELECT 1\n$function$',
    ],
    [
      'arguments with modes and defaults typed in the type field',
      { name: 'select', args: [{ name: 'Out', type: 'OUT int' }, { name: 'v', type: 'variadic int[]' }, { name: 'd', type: 'int DEFAULT 5' }, { name: 'i', type: 'interval' }] },
      'CREATE OR REPLACE FUNCTION "public"."select"(OUT "Out" int, variadic "v" int[], "d" int DEFAULT 5, "i" interval)\nRETURNS void\nLANGUAGE plpgsql\nAS $function$\nBEGIN\nEND;\n$function$',
    ],
    [
      'a procedure, which has no return type or volatility',
      { procedure: true, returns: 'int', volatility: 'IMMUTABLE', args: [{ name: 'n', type: 'INOUT int' }] },
      'CREATE OR REPLACE PROCEDURE "public"."f"(INOUT "n" int)\nLANGUAGE plpgsql\nAS $function$\nBEGIN\nEND;\n$function$',
    ],
    ['a body containing $function$ in the tag $fn0$', { body: "RETURN '$function$';" }, "CREATE OR REPLACE FUNCTION \"public\".\"f\"()\nRETURNS void\nLANGUAGE plpgsql\nAS $fn0$\nRETURN '$function$';\n$fn0$"],
  ])('%s', (_, change, statement) => expect(buildFunction({ ...base, ...change })).toEqual({ ok: true, statements: [statement], caveats: [] }));

  it('a security definer with its warning', () => {
    const b = buildFunction({ ...base, securityDefiner: true });
    expect(b.ok && b.statements[0]).toContain('LANGUAGE plpgsql\nSECURITY DEFINER\nAS $function$');
    expect(b.ok && b.caveats).toEqual([definerCaveat]);
  });

  it.each([
    ['a blank function name', { name: ' ' }, 'Function name is required.'],
    ['a blank procedure name', { name: '', procedure: true }, 'Procedure name is required.'],
    ['a blank body', { body: ' \n ' }, 'Body is required.'],
    ['a language that is not a plain name', { language: 'sql; DROP TABLE t' }, 'Language must be a plain name (letters, digits and underscores).'],
  ])('nothing for %s', (_, change, error) => expect(buildFunction({ ...base, ...change })).toEqual({ ok: false, error }));

  it.each([
    ['x', '$function$'],
    ['$function$ $fn0$ $fn1$', '$fn2$'],
    [['$function$', ...Array.from({ length: 100 }, (_, i) => `$fn${i}$`)].join(' '), '$quorvel_body$'],
    [['$function$', '$quorvel_body$', ...Array.from({ length: 100 }, (_, i) => `$fn${i}$`)].join(' '), null],
  ])('the dollar tag for a body is the first it does not contain (%#)', (body, tag) => expect(dollarTag(body)).toBe(tag));

  it('sends an edited definition trimmed as one statement, and refuses a blank one', () => {
    expect(buildFunctionDefinition('\n CREATE OR REPLACE FUNCTION f() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$ \n')).toEqual({
      ok: true,
      statements: ['CREATE OR REPLACE FUNCTION f() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$'],
      caveats: [],
    });
    expect(buildFunctionDefinition('  ')).toEqual({ ok: false, error: 'Definition is empty.' });
  });
});

describe('dropping a routine builds', () => {
  it.each([
    ['f', 'DROP FUNCTION "S x"."Fn""q"(integer, text)', 'Dropping function "Fn"q" is destructive and fails if other objects depend on it.'],
    ['function', 'DROP FUNCTION "S x"."Fn""q"(integer, text)', 'Dropping function "Fn"q" is destructive and fails if other objects depend on it.'],
    ['p', 'DROP PROCEDURE "S x"."Fn""q"(integer, text)', 'Dropping procedure "Fn"q" is destructive and fails if other objects depend on it.'],
    ['procedure', 'DROP PROCEDURE "S x"."Fn""q"(integer, text)', 'Dropping procedure "Fn"q" is destructive and fails if other objects depend on it.'],
  ])('a drop for the kind %s', (kind, statement, caveat) => {
    expect(buildDropFunction('S x', 'Fn"q', ' integer, text ', kind)).toEqual({ ok: true, statements: [statement], caveats: [caveat] });
  });

  it('no drop for a blank name', () => expect(buildDropFunction('s', '', '', 'f')).toEqual({ ok: false, error: 'Name is required.' }));
});
