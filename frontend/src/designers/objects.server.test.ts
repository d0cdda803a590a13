// The designers' statements run on the real server (as the apply dialog runs them: one batch,
// one transaction) and leave the objects the user described, as the catalogue shows them.
import { afterEach, beforeEach, expect, it } from 'vitest';
import type { SequenceDetail } from '../bridge';
import { buildDropExtension, buildInstallExtension } from './extension_sql';
import { buildDropFunction, buildFunction, buildFunctionDefinition, type FunctionInput } from './function_sql';
import { buildDropSequence, buildSequence, sequenceForm, type SequenceForm } from './sequence_sql';
import { ident, literal, qualified, type Built } from './sql_blocks';
import { buildAddEnumValue, buildDropType, buildType } from './type_sql';
import { buildDropView, buildRefreshMatview, buildView } from './view_sql';
import { dropSchema, freshSchema, query, runBatch, withServer } from './server_fixture';

// Runs what a builder built as one batch; fails the test with the server's message.
function apply(b: Built, options?: { admin?: boolean }): string[] {
  if (!b.ok) throw new Error(`nothing built: ${b.error}`);
  const r = runBatch(b.statements, options);
  if (!r.ok) throw new Error(`batch failed: ${r.err}\n${b.statements.join(';\n')}`);
  return b.statements;
}

const oid = (schema: string, name: string) => `${literal(qualified(schema, name))}::regclass`;

withServer('designer statements on the server', () => {
  let s = '';
  beforeEach(() => {
    s = freshSchema();
  });
  afterEach(() => dropSchema(s));

  it('create and replace a plain view under a hostile name, make it materialized and drop it', () => {
    const name = 'Vüe "select"';
    apply(buildView({ schema: s, name, definition: 'SELECT 1 AS a ;  \n', materialized: false }));
    expect(query(`SELECT definition FROM pg_views WHERE schemaname = ${literal(s)} AND viewname = ${literal(name)}`)).toBe(' SELECT 1 AS a;');
    const definition = query(`SELECT pg_get_viewdef(${oid(s, name)})`);
    apply(buildView({ schema: s, name, definition: `${definition.replace(/;$/, '')}, 2 AS b;`, materialized: false, loaded: { materialized: false, definition, indexes: [], grants: [] } }));
    expect(query(`SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute WHERE attrelid = ${oid(s, name)} AND attnum > 0`)).toBe('a,b');
    const replaced = query(`SELECT pg_get_viewdef(${oid(s, name)})`);
    apply(buildView({ schema: s, name, definition: replaced, materialized: true, loaded: { materialized: false, definition: replaced, indexes: [], grants: [] } }));
    expect(query(`SELECT relkind FROM pg_class WHERE oid = ${oid(s, name)}`)).toBe('m');
    expect(query(`SELECT a, b FROM ${qualified(s, name)}`)).toBe('1|2');
    apply(buildDropView(s, name, true));
    expect(query(`SELECT count(*) FROM pg_class WHERE relnamespace = ${literal(ident(s))}::regnamespace`)).toBe('0');
  });

  it('redefine a materialized view by dropping and creating it in one batch, switch it to plain and drop it', () => {
    const name = 'MV x';
    apply(buildView({ schema: s, name, definition: 'SELECT g AS a FROM generate_series(1, 3) g', materialized: true }));
    query(`CREATE UNIQUE INDEX "mv ix" ON ${qualified(s, name)} (a)`);
    apply(buildRefreshMatview(s, name, true));
    const loaded = { materialized: true, definition: query(`SELECT definition FROM pg_matviews WHERE schemaname = ${literal(s)}`), indexes: [], grants: [] };

    const redefined = apply(buildView({ schema: s, name, definition: 'SELECT g AS a FROM generate_series(1, 5) g;', materialized: true, loaded }));
    expect(redefined[0]).toBe(`DROP MATERIALIZED VIEW ${qualified(s, name)}`);
    expect(query(`SELECT count(*) FROM ${qualified(s, name)}`)).toBe('5');
    expect(query(`SELECT definition FROM pg_matviews WHERE schemaname = ${literal(s)} AND matviewname = ${literal(name)}`)).toContain('generate_series(1, 5)');
    expect(query(`SELECT count(*) FROM pg_indexes WHERE schemaname = ${literal(s)}`)).toBe('0');

    apply(buildView({ schema: s, name, definition: 'SELECT 7 AS a', materialized: false, loaded }));
    expect(query(`SELECT relkind FROM pg_class WHERE oid = ${oid(s, name)}`)).toBe('v');
    apply(buildDropView(s, name, false));
    expect(query(`SELECT to_regclass(${literal(qualified(s, name))}) IS NULL`)).toBe('t');
  });

  it('a materialized view that another view depends on is left unchanged', () => {
    apply(buildView({ schema: s, name: 'mv', definition: 'SELECT 1 AS a', materialized: true }));
    query(`CREATE VIEW ${qualified(s, 'dep')} AS SELECT a FROM ${qualified(s, 'mv')}`);
    const b = buildView({ schema: s, name: 'mv', definition: 'SELECT 2 AS a', materialized: true, loaded: { materialized: true, definition: 'SELECT 1 AS a', indexes: [], grants: [] } });
    const r = b.ok ? runBatch(b.statements) : null;
    expect(r?.ok).toBe(false);
    expect(r?.err).toContain('depend');
    expect(query(`SELECT a FROM ${qualified(s, 'mv')}`)).toBe('1');
  });

  const fn: FunctionInput = { schema: '', name: 'Fün "c"', procedure: false, language: 'plpgsql', returns: 'int', volatility: 'stable', securityDefiner: true, args: [], body: '' };

  it('create, call, redefine and drop a function whose body holds $function$', () => {
    const f = { ...fn, schema: s, args: [{ name: 'n', type: 'int' }, { name: 'k', type: 'int DEFAULT 10' }], body: "BEGIN\n  PERFORM '$function$';\n  RETURN n * k;\nEND;" };
    expect(apply(buildFunction(f))[0]).toContain('AS $fn0$');
    const sig = `${qualified(s, f.name)}(int, int)`;
    expect(query(`SELECT prokind, provolatile, prosecdef FROM pg_proc WHERE oid = ${literal(sig)}::regprocedure`)).toBe('f|s|t');
    expect(query(`SELECT ${qualified(s, f.name)}(4)`)).toBe('40');

    const ddl = query(`SELECT pg_get_functiondef(${literal(sig)}::regprocedure)`);
    apply(buildFunctionDefinition(ddl.replace('RETURN n * k', 'RETURN n + k')));
    expect(query(`SELECT ${qualified(s, f.name)}(4)`)).toBe('14');

    const args = query(`SELECT pg_get_function_identity_arguments(${literal(sig)}::regprocedure)`);
    apply(buildDropFunction(s, f.name, args, 'f'));
    expect(query(`SELECT count(*) FROM pg_proc WHERE pronamespace = ${literal(ident(s))}::regnamespace`)).toBe('0');
  });

  it('create, call, redefine and drop a procedure with an INOUT argument', () => {
    const p = { ...fn, schema: s, name: 'select', procedure: true, args: [{ name: 'Total', type: 'INOUT int' }], body: 'BEGIN\n  "Total" := "Total" + 1;\nEND;' };
    apply(buildFunction(p));
    const sig = `${qualified(s, 'select')}(int)`;
    expect(query(`SELECT prokind, prosecdef FROM pg_proc WHERE oid = ${literal(sig)}::regprocedure`)).toBe('p|t');
    expect(query(`CALL ${qualified(s, 'select')}(41)`)).toBe('42');
    apply(buildFunction({ ...p, body: 'BEGIN\n  "Total" := "Total" * 2;\nEND;' }));
    expect(query(`CALL ${qualified(s, 'select')}(21)`)).toBe('42');
    const args = query(`SELECT pg_get_function_identity_arguments(${literal(sig)}::regprocedure)`);
    expect(apply(buildDropFunction(s, 'select', args, 'p'))[0]).toMatch(/^DROP PROCEDURE /);
    expect(query(`SELECT count(*) FROM pg_proc WHERE pronamespace = ${literal(ident(s))}::regnamespace`)).toBe('0');
  });

  // The sequence as the back end reports it: integers beyond 2^53 as BigInt.
  function detail(name: string): SequenceDetail {
    const [dataType, start, increment, minValue, maxValue, cache, cycle] = query(
      `SELECT format_type(seqtypid, NULL), seqstart, seqincrement, seqmin, seqmax, seqcache, seqcycle FROM pg_sequence WHERE seqrelid = ${oid(s, name)}`,
    ).split('|');
    const int = (t: string) => (Number.isSafeInteger(Number(t)) ? Number(t) : BigInt(t));
    return { dataType, start: int(start), increment: int(increment), minValue: int(minValue), maxValue: int(maxValue), cache: int(cache), cycle: cycle === 't', ownedBy: '' };
  }

  it('create a sequence at the int8 maximum, alter only its increment and drop it', () => {
    const name = 'Séq "max"';
    const form: SequenceForm = { dataType: 'int8', start: '9223372036854775806', increment: '', minValue: '', maxValue: '9223372036854775807', cycle: false, ownedBy: '' };
    apply(buildSequence({ schema: s, name, form }));
    expect(query(`SELECT nextval(${literal(qualified(s, name))}), nextval(${literal(qualified(s, name))})`)).toBe('9223372036854775806|9223372036854775807');

    const loaded = detail(name);
    expect(loaded.maxValue).toBe(9223372036854775807n);
    expect(apply(buildSequence({ schema: s, name, form: { ...sequenceForm(loaded), increment: '-5', cycle: true }, loaded }))).toEqual([`ALTER SEQUENCE ${qualified(s, name)} INCREMENT BY -5 CYCLE`]);
    expect(query(`SELECT seqincrement, seqmin, seqmax, seqstart, seqcycle FROM pg_sequence WHERE seqrelid = ${oid(s, name)}`)).toBe('-5|1|9223372036854775807|9223372036854775806|t');

    apply(buildDropSequence(s, name));
    expect(query(`SELECT to_regclass(${literal(qualified(s, name))}) IS NULL`)).toBe('t');
  });

  it('create an int4 sequence owned by a column and alter its type and bounds', () => {
    query(`CREATE TABLE ${qualified(s, 'T')} ("Id" int)`);
    const ownedBy = `${qualified(s, 'T')}."Id"`;
    apply(buildSequence({ schema: s, name: 'q', form: { dataType: 'int4', start: '10.9', increment: '2.7', minValue: '-3', maxValue: '', cycle: false, ownedBy } }));
    expect(query(`SELECT format_type(seqtypid, NULL), seqstart, seqincrement, seqmin, seqmax FROM pg_sequence WHERE seqrelid = ${oid(s, 'q')}`)).toBe('integer|10|2|-3|2147483647');
    const loaded = detail('q');
    apply(buildSequence({ schema: s, name: 'q', form: { ...sequenceForm(loaded), dataType: 'int8', minValue: '' }, loaded }));
    expect(query(`SELECT format_type(seqtypid, NULL), seqmin, seqmax FROM pg_sequence WHERE seqrelid = ${oid(s, 'q')}`)).toBe('bigint|1|9223372036854775807');
    expect(query(`SELECT count(*) FROM pg_depend WHERE objid = ${oid(s, 'q')} AND refobjid = ${oid(s, 'T')} AND deptype = 'a'`)).toBe('1');
  });

  it('create an enum, add labels before and after others, and drop it', () => {
    const name = 'Mood "x"';
    apply(buildType({ schema: s, name, kind: 'enum', labels: "sad\nit's ok\nhappy" }));
    apply(buildAddEnumValue(s, name, 'meh', 'before', "it's ok"));
    apply(buildAddEnumValue(s, name, 'élated', 'after', 'happy'));
    apply(buildAddEnumValue(s, name, 'last', 'end', ''));
    const labels = `SELECT string_agg(enumlabel, ',' ORDER BY enumsortorder) FROM pg_enum WHERE enumtypid = ${literal(qualified(s, name))}::regtype`;
    expect(query(labels)).toBe("sad,meh,it's ok,happy,élated,last");
    apply(buildDropType(s, name));
    expect(query(`SELECT to_regtype(${literal(qualified(s, name))}) IS NULL`)).toBe('t');
  });

  it('create a composite type with its attributes in order', () => {
    apply(buildType({ schema: s, name: 'Pöint', kind: 'composite', fields: [{ name: 'X', type: 'float8' }, { name: 'select', type: 'text[]' }] }));
    const attrs = `SELECT string_agg(attname || ':' || format_type(atttypid, atttypmod), ',' ORDER BY attnum) FROM pg_attribute WHERE attrelid = (SELECT typrelid FROM pg_type WHERE oid = ${literal(qualified(s, 'Pöint'))}::regtype)`;
    expect(query(attrs)).toBe('X:double precision,select:text[]');
  });

  it('install an extension into a schema at a version, and drop it', () => {
    const version = query("SELECT default_version FROM pg_available_extensions WHERE name = 'citext'");
    apply(buildInstallExtension('citext', s, version), { admin: true });
    expect(query("SELECT n.nspname || '|' || e.extversion FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace WHERE extname = 'citext'")).toBe(`${s}|${version}`);
    apply(buildDropExtension('citext'), { admin: true });
    expect(query("SELECT count(*) FROM pg_extension WHERE extname = 'citext'")).toBe('0');
  });

  it('a batch whose second statement fails leaves nothing of the first', () => {
    const view = buildView({ schema: s, name: 'v', definition: 'SELECT 1', materialized: false });
    const broken = buildType({ schema: s, name: 't', kind: 'composite', fields: [{ name: 'a', type: 'no_such_type' }] });
    expect(view.ok && broken.ok).toBe(true);
    const r = runBatch([...(view.ok ? view.statements : []), ...(broken.ok ? broken.statements : [])]);
    expect(r.ok).toBe(false);
    expect(r.err).toContain('no_such_type');
    expect(query(`SELECT count(*) FROM pg_class WHERE relnamespace = ${literal(ident(s))}::regnamespace`)).toBe('0');
  });
});
