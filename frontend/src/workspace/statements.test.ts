import { describe, expect, it } from 'vitest';
import { isReadingStatement, splitStatements, statementAt } from './statements';

const texts = (sql: string) => splitStatements(sql).map((s) => sql.slice(s.from, s.to));

describe('a text splits into statements as the back end splits it', () => {
  it.each([
    { what: 'semicolons end statements; the last needs none', sql: 'select 1; select 2;\nselect 3', want: ['select 1', 'select 2', 'select 3'] },
    { what: 'empty statements and white space are left out', sql: ' ;; select 1 ;\n\n ; ', want: ['select 1'] },
    { what: 'a quoted string with a doubled quote keeps its semicolon', sql: "select 'it''s; here'; select 2", want: ["select 'it''s; here'", 'select 2'] },
    { what: 'an E string escapes its quote with a backslash', sql: "select E'a\\'; b'; select 2", want: ["select E'a\\'; b'", 'select 2'] },
    { what: 'a backslash does not escape in a standard string', sql: "select 'a\\'; select 2", want: ["select 'a\\'", 'select 2'] },
    { what: 'a quoted identifier keeps its semicolon', sql: 'select 1 as "a;""b"; select 2', want: ['select 1 as "a;""b"', 'select 2'] },
    { what: 'dollar quotes with and without a tag', sql: 'select $$a;b$$; select $fn$ $$; $fn$; select 3', want: ['select $$a;b$$', 'select $fn$ $$; $fn$', 'select 3'] },
    { what: '$1 is a parameter, not a dollar quote', sql: 'select $1; select $2', want: ['select $1', 'select $2'] },
    { what: 'a$b$ is an identifier, not a dollar quote', sql: 'select a$b$; select 2', want: ['select a$b$', 'select 2'] },
    { what: 'a line comment hides its semicolon and is kept at the end', sql: 'select 1 -- one; two\n; select 2', want: ['select 1 -- one; two', 'select 2'] },
    { what: 'block comments nest', sql: 'select /* a /* b; */ c; */ 1; select 2', want: ['select /* a /* b; */ c; */ 1', 'select 2'] },
    { what: 'a leading comment is not part of the statement', sql: '-- first\n/* x; */ select 1', want: ['select 1'] },
    { what: 'only comments make no statement', sql: '-- nothing; here\n/* ; */', want: [] },
    { what: 'semicolons inside parentheses do not split', sql: 'create rule r as on insert to t do (insert into a values (1); insert into b values (2)); select 1', want: ['create rule r as on insert to t do (insert into a values (1); insert into b values (2))', 'select 1'] },
    {
      what: 'a BEGIN ATOMIC body stays whole',
      sql: 'create or replace function f() returns int language sql begin atomic select 1; select case when true then 2 end; end; select 3',
      want: ['create or replace function f() returns int language sql begin atomic select 1; select case when true then 2 end; end', 'select 3'],
    },
    { what: 'BEGIN outside a routine is a statement of its own', sql: 'begin; select 1; end', want: ['begin', 'select 1', 'end'] },
    { what: 'an unterminated string runs to the end', sql: "select 1; select 'a; b", want: ['select 1', "select 'a; b"] },
    { what: 'an unterminated comment runs to the end as part of a statement', sql: 'select 1; /* a; b', want: ['select 1', '/* a; b'] },
  ])('$what', ({ sql, want }) => {
    expect(texts(sql)).toEqual(want);
  });
});

describe('the statement under the cursor', () => {
  // "|" marks the cursor.
  it.each([
    { what: 'inside the second statement', text: 'select 1;\nselect |2;', want: 'select 2' },
    { what: 'at the start of the second line', text: 'select 1;\n|select 2', want: 'select 2' },
    { what: 'right after a semicolon: the statement it ends', text: 'select 1;|select 2', want: 'select 1' },
    { what: 'right after a semicolon at the end of a line', text: 'select 1;|\nselect 2', want: 'select 1' },
    { what: 'in white space between statements: the one before', text: 'select 1;\n  |\nselect 2', want: 'select 1' },
    { what: 'in a comment between statements: the one before', text: 'select 1;\n-- a |note\nselect 2', want: 'select 1' },
    { what: 'before the first statement: the first', text: '|  -- intro\nselect 1; select 2', want: 'select 1' },
    { what: 'in the last statement without a semicolon', text: 'select 1; select 2 fro|m t', want: 'select 2 from t' },
    { what: 'after the last statement', text: 'select 1; select 2;\n\n|', want: 'select 2' },
    { what: 'inside a dollar-quoted body holding semicolons', text: 'select 0; do $$ begin perform 1;| end $$; select 3', want: 'do $$ begin perform 1; end $$' },
    { what: 'inside an E string', text: "select E'a\\';| b'; select 2", want: "select E'a\\'; b'" },
  ])('$what', ({ text, want }) => {
    const cursor = text.indexOf('|');
    const sql = text.slice(0, cursor) + text.slice(cursor + 1);
    const span = statementAt(sql, cursor);
    expect(span && sql.slice(span.from, span.to)).toBe(want);
  });

  it('is none in a text without statements', () => {
    expect(statementAt('  -- only a comment\n', 3)).toBeNull();
  });
});

describe('a statement that only reads can be run again for an export', () => {
  it.each([
    { sql: 'select * from t', reads: true },
    { sql: '  -- the list\nSELECT a, b FROM t WHERE a > 1;', reads: true },
    { sql: 'table t', reads: true },
    { sql: 'values (1), (2)', reads: true },
    { sql: 'with x as (select 1) select * from x', reads: true },
    { sql: 'show search_path', reads: true },
    { sql: 'explain select 1', reads: true },
    { sql: '(select 1) union (select 2)', reads: true },
    { sql: "select 'insert into t' as text, \"update\" from t -- delete", reads: true },
    { sql: 'select $$delete$$', reads: true },
    { sql: 'with i as (insert into t values (1) returning *) select * from i', reads: false },
    { sql: 'insert into t values (1) returning *', reads: false },
    { sql: 'update t set a = 1 returning a', reads: false },
    { sql: 'delete from t returning *', reads: false },
    { sql: 'merge into t using s on true when matched then delete', reads: false },
    { sql: 'explain analyze delete from t', reads: false },
    { sql: 'select * into t2 from t', reads: false },
    { sql: 'select * from t for update', reads: false },
    { sql: 'select * from t for no key update', reads: false },
    { sql: 'select * from t for key share', reads: false },
    { sql: 'select * from t for share', reads: false },
    { sql: 'select 1; select 2', reads: false },
    { sql: 'call p()', reads: false },
    { sql: 'fetch 10 from c', reads: false },
    { sql: '', reads: false },
  ])('$sql → $reads', ({ sql, reads }) => {
    expect(isReadingStatement(sql)).toBe(reads);
  });
});
