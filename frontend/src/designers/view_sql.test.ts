import { describe, expect, it } from 'vitest';
import { buildDropView, buildRefreshMatview, buildView, concurrentRefreshCaveat, type LoadedView } from './view_sql';

const replaceCaveat = 'CREATE OR REPLACE VIEW cannot rename, drop, or reorder existing columns — only add columns at the end. For incompatible changes, drop and recreate the view.';
const matviewCaveat = 'A materialized view has no CREATE OR REPLACE — if one already exists with this name, creation fails; drop it first.';
const plainLoaded: LoadedView = { materialized: false, definition: ' SELECT 1;', indexes: [], grants: [] };
const matLoaded: LoadedView = {
  materialized: true,
  definition: ' SELECT 1 AS a;',
  indexes: [{ name: 'Mv "ix"', definition: 'CREATE UNIQUE INDEX "Mv ""ix""" ON s.mv USING btree (a)' }],
  grants: ['GRANT SELECT ON s.mv TO reader'],
};

describe('the view designer builds', () => {
  it.each([
    ['a plain view under a hostile name', { schema: 'My "S"', name: 'select', definition: 'SELECT 1', materialized: false }, ['CREATE OR REPLACE VIEW "My ""S"""."select" AS\nSELECT 1'], [replaceCaveat]],
    ['a materialized view with a non-ASCII name', { schema: 'public', name: 'Vüe x', definition: 'SELECT 2', materialized: true }, ['CREATE MATERIALIZED VIEW "public"."Vüe x" AS\nSELECT 2'], [matviewCaveat]],
    ['a definition without its final semicolon and blanks', { schema: '', name: 'v', definition: '\n  SELECT 1 ;  \n\t', materialized: false }, ['CREATE OR REPLACE VIEW "v" AS\nSELECT 1'], [replaceCaveat]],
    ['only one final semicolon removed', { schema: '', name: 'v', definition: "SELECT ';';;", materialized: false }, ['CREATE OR REPLACE VIEW "v" AS\nSELECT \';\';'], [replaceCaveat]],
    ['a plain view altered in place', { schema: 's', name: 'v', definition: 'SELECT 2', materialized: false, loaded: plainLoaded }, ['CREATE OR REPLACE VIEW "s"."v" AS\nSELECT 2'], [replaceCaveat]],
  ])('%s', (_, input, statements, caveats) => expect(buildView(input)).toEqual({ ok: true, statements, caveats }));

  it.each([
    ['a blank name', { schema: 's', name: '  ', definition: 'SELECT 1', materialized: false }, 'View name is required.'],
    ['a blank definition', { schema: 's', name: 'v', definition: ' ; ', materialized: true }, 'View definition (a SELECT query) is required.'],
  ])('nothing for %s', (_, input, error) => expect(buildView(input)).toEqual({ ok: false, error }));

  it('drops and recreates a materialized view whose query changed, naming the indexes and grants lost', () => {
    const b = buildView({ schema: 's', name: 'mv', definition: 'SELECT 2 AS a', materialized: true, loaded: matLoaded });
    expect(b).toEqual({
      ok: true,
      statements: ['DROP MATERIALIZED VIEW "s"."mv"', 'CREATE MATERIALIZED VIEW "s"."mv" AS\nSELECT 2 AS a'],
      caveats: [
        'The materialized view "mv" is dropped and created again in one transaction; views or other objects that depend on it block the change (drop them first).',
        'Index "Mv "ix"" is lost with the old materialized view — recreate it afterwards: CREATE UNIQUE INDEX "Mv ""ix""" ON s.mv USING btree (a)',
        'This grant is lost with the old materialized view — run it again afterwards: GRANT SELECT ON s.mv TO reader',
      ],
    });
  });

  it.each([
    ['plain to materialized', plainLoaded, true, ['DROP VIEW "s"."v"', 'CREATE MATERIALIZED VIEW "s"."v" AS\nSELECT 1']],
    ['materialized to plain', matLoaded, false, ['DROP MATERIALIZED VIEW "s"."v"', 'CREATE OR REPLACE VIEW "s"."v" AS\nSELECT 1']],
  ])('switches a view from %s by dropping it first', (_, loaded, materialized, statements) => {
    const b = buildView({ schema: 's', name: 'v', definition: 'SELECT 1', materialized, loaded });
    expect(b.ok && b.statements).toEqual(statements);
  });

  it('builds nothing for a materialized view left as loaded (up to its final semicolon)', () => {
    expect(buildView({ schema: 's', name: 'mv', definition: 'SELECT 1 AS a', materialized: true, loaded: matLoaded })).toEqual({ ok: true, statements: [], caveats: [] });
  });
});

describe('the view actions build', () => {
  it.each([
    [false, 'DROP VIEW "A ""b"""."x y"', 'Dropping view "x y" is destructive and fails if other objects depend on it (use it manually with CASCADE if intended).'],
    [true, 'DROP MATERIALIZED VIEW "A ""b"""."x y"', 'Dropping materialized view "x y" is destructive and fails if other objects depend on it (use it manually with CASCADE if intended).'],
  ])('a drop (materialized %s)', (materialized, statement, caveat) => {
    expect(buildDropView('A "b"', 'x y', materialized)).toEqual({ ok: true, statements: [statement], caveats: [caveat] });
  });

  it('no drop for a blank name', () => expect(buildDropView('s', ' ', false)).toEqual({ ok: false, error: 'View name is required.' }));

  it.each([
    [false, 'REFRESH MATERIALIZED VIEW "s"."Mv"', []],
    [true, 'REFRESH MATERIALIZED VIEW CONCURRENTLY "s"."Mv"', [concurrentRefreshCaveat]],
  ])('a refresh (concurrently %s)', (concurrently, statement, caveats) => {
    expect(buildRefreshMatview('s', 'Mv', concurrently)).toEqual({ ok: true, statements: [statement], caveats });
  });
});
