// The object designers against the real PostgreSQL, opened from the schema browser's menus:
// tables with a primary key, a foreign key and an index, altered; a view and a function created
// and dropped; a procedure dropped; a sequence at the bigint maximum altered. After each run the
// tree shows the change without a reload, and the catalogue holds what the dialogs described.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { closeAllConnections, connect, openTreeNode, psql, treeRow } from './page.mjs';

const schema = 'Design "Q" É';
const q = (name) => `"${name.replace(/"/g, '""')}"`;
const S = q(schema);

// Right-clicks the tree node `key` and chooses `entry` from its menu.
async function menu(page, key, entry) {
  await treeRow(page, key).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: entry, exact: true }).click();
}

// Runs the open apply dialog `title` and waits for it and its designer to close; returns the SQL
// it showed.
async function apply(page, title) {
  // the apply dialog opens above a designer that may carry the same title
  const dialog = page.getByRole('dialog', { name: title, exact: true }).last();
  const sql = dialog.getByLabel('SQL to run');
  await page.waitForFunction((el) => el && el.textContent !== 'Loading preview…', await sql.elementHandle());
  const shown = await sql.textContent();
  await dialog.getByRole('button', { name: 'Run', exact: true }).click();
  await dialog.waitFor({ state: 'detached', timeout: 15_000 });
  return shown;
}

// Replaces the text of the code editor inside `dialog`.
async function typeSql(page, dialog, text) {
  await dialog.locator('.cm-content').click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(text);
}

const tableKey = (name) => `table:${schema}:${name}`;

test('a table with a primary key, a foreign key and an index is designed, then altered; the tree follows', async ({ server, page, screenshot }) => {
  psql(`DROP SCHEMA IF EXISTS ${S} CASCADE; CREATE SCHEMA ${S}`);
  await connect(page, server, 'Designers');
  await openTreeNode(page, `schema:${schema}`);
  await openTreeNode(page, `folder:${schema}:tables`);

  const create = async (name, columns) => {
    await menu(page, `folder:${schema}:tables`, 'New table…');
    const d = page.getByRole('dialog', { name: 'New table' });
    assert.equal(await d.getByLabel('Schema').inputValue(), schema);
    await d.getByLabel('Name', { exact: true }).fill(name);
    for (const [i, c] of columns.entries()) {
      if (i > 0) await d.getByRole('button', { name: '+ Add column' }).click();
      await d.getByLabel(`Name of column ${i + 1}`).fill(c.name);
      await d.getByLabel(`Type of column ${i + 1}`).fill(c.type);
      if (c.pk) await d.getByLabel(`Primary key of column ${i + 1}`).check();
    }
    if (name === 'Child') await screenshot('designer-new-table');
    await d.getByRole('button', { name: 'Preview & Run' }).click();
    const sql = await apply(page, `Create ${schema}.${name}`);
    await d.waitFor({ state: 'detached' });
    await treeRow(page, tableKey(name)).waitFor();
    return sql;
  };
  const parentSql = await create('Parent "T"', [{ name: 'id', type: 'int8', pk: true }]);
  assert.equal(parentSql, `CREATE TABLE ${S}."Parent ""T""" (\n    "id" int8,\n    PRIMARY KEY ("id")\n);`);
  await create('Child', [
    { name: 'id', type: 'int4', pk: true },
    { name: 'parent id', type: 'int8' },
    { name: 'note', type: 'text' },
  ]);
  assert.equal(await treeRow(page, `folder:${schema}:tables`).locator('.q-count').textContent(), '2');

  await menu(page, tableKey('Child'), 'Constraints & indexes…');
  const editor = page.getByRole('dialog', { name: `Constraints & indexes — ${schema}.Child` });
  await editor.getByLabel('Kind').selectOption({ label: 'Foreign key' });
  await editor.getByRole('checkbox', { name: 'parent id' }).check();
  await editor.getByLabel('Referenced table').fill('Parent "T"');
  await editor.getByLabel('Referenced columns').fill('id');
  await editor.getByLabel('ON DELETE').selectOption('CASCADE');
  await editor.getByRole('button', { name: 'Add to changes' }).click();
  await editor.getByLabel('Kind').selectOption({ label: 'Index' });
  await editor.getByRole('checkbox', { name: 'note' }).check();
  await editor.getByRole('button', { name: 'Add to changes' }).click();
  await screenshot('designer-constraints');
  await editor.getByRole('button', { name: 'Preview & Run' }).click();
  await apply(page, `Constraints & indexes — ${schema}.Child`);
  await editor.waitFor({ state: 'detached' });
  assert.equal(
    psql(`SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = '${S}."Child"'::regclass AND contype = 'f'`),
    `FOREIGN KEY ("parent id") REFERENCES ${S}."Parent ""T"""(id) ON DELETE CASCADE`,
  );
  assert.match(psql(`SELECT indexdef FROM pg_indexes WHERE schemaname = '${schema.replace(/'/g, "''")}' AND tablename = 'Child' AND indexdef LIKE '%(note)%'`), /USING btree \(note\)$/);

  await menu(page, tableKey('Child'), 'Design table…');
  const alter = page.getByRole('dialog', { name: `Alter table ${schema}.Child` });
  await alter.getByLabel('Type of column 3').fill('varchar(100)');
  await alter.getByRole('button', { name: '+ Add column' }).click();
  await alter.getByLabel('Name of column 4').fill('done');
  await alter.getByLabel('Type of column 4').fill('boolean');
  await alter.getByRole('button', { name: 'Preview & Run' }).click();
  const alterSql = await apply(page, `Alter ${schema}.Child`);
  assert.equal(alterSql, [`ALTER TABLE ${S}."Child" ALTER COLUMN "note" TYPE varchar(100)`, `ALTER TABLE ${S}."Child" ADD COLUMN "done" boolean`].join(';\n\n') + ';');
  await alter.waitFor({ state: 'detached' });
  assert.equal(
    psql(`SELECT string_agg(attname || ' ' || format_type(atttypid, atttypmod), ', ' ORDER BY attnum) FROM pg_attribute WHERE attrelid = '${S}."Child"'::regclass AND attnum > 0 AND NOT attisdropped`),
    'id integer, parent id bigint, note character varying(100), done boolean',
  );
  await screenshot('designer-tree-after');
  await closeAllConnections(page);
}, { timeoutMs: 60_000 });

test('views, functions, a procedure, a sequence at the bigint maximum, a materialized view and an enum are created or altered and dropped from the tree', async ({ server, page, screenshot }) => {
  psql(`DROP SCHEMA IF EXISTS ${S} CASCADE; CREATE SCHEMA ${S};
    CREATE TABLE ${S}.items (id int PRIMARY KEY, price numeric);
    CREATE PROCEDURE ${S}."Tidy Up"(days int) LANGUAGE sql AS 'SELECT 1';
    CREATE SEQUENCE ${S}.big START 9223372036854775000;
    CREATE MATERIALIZED VIEW ${S}.totals AS SELECT sum(price) AS total FROM ${S}.items;
    CREATE UNIQUE INDEX totals_one ON ${S}.totals (total);
    CREATE TYPE ${S}.mood AS ENUM ('ok', 'sad')`);
  await connect(page, server, 'Designers');
  await openTreeNode(page, `schema:${schema}`);
  for (const folder of ['views', 'functions', 'sequences', 'types']) await openTreeNode(page, `folder:${schema}:${folder}`);

  await menu(page, `folder:${schema}:views`, 'New view…');
  const view = page.getByRole('dialog', { name: 'New view' });
  await view.getByLabel('Name', { exact: true }).fill('Dear Items');
  await typeSql(page, view, `SELECT id, price FROM ${S}.items WHERE price > 100;  `);
  await view.getByRole('button', { name: 'Preview & Run' }).click();
  assert.equal(await apply(page, `Create ${schema}.Dear Items`), `CREATE OR REPLACE VIEW ${S}."Dear Items" AS\nSELECT id, price FROM ${S}.items WHERE price > 100;`);
  await treeRow(page, `view:${schema}:Dear Items`).waitFor();

  await menu(page, `folder:${schema}:functions`, 'New function…');
  const fn = page.getByRole('dialog', { name: 'New function / procedure' });
  await fn.getByLabel('Name', { exact: true }).fill('add one');
  await fn.getByLabel('Returns').fill('int');
  await fn.getByLabel('Argument 1 name').fill('x');
  await fn.getByLabel('Argument 1 type').fill('int');
  await typeSql(page, fn, 'BEGIN\n  RETURN x + 1;\nEND;');
  await screenshot('designer-function');
  await fn.getByRole('button', { name: 'Preview & Run' }).click();
  await apply(page, 'Create function');
  await treeRow(page, `function:${schema}:add one(x integer)`).waitFor();
  assert.equal(psql(`SELECT ${S}."add one"(41)`), '42');

  // Each is altered from the tree: a view's definition in place, a routine's full definition as
  // CREATE OR REPLACE.
  await menu(page, `view:${schema}:Dear Items`, 'Edit definition…');
  const editView = page.getByRole('dialog', { name: `Alter view ${schema}.Dear Items` });
  await editView.locator('.cm-content').filter({ hasText: 'price > 100' }).waitFor();
  await typeSql(page, editView, `SELECT id, price FROM ${S}.items WHERE price > 200`);
  await editView.getByRole('button', { name: 'Preview & Run' }).click();
  await apply(page, `Alter ${schema}.Dear Items`);
  assert.match(psql(`SELECT definition FROM pg_views WHERE viewname = 'Dear Items'`), /price > \(200\)::numeric/);
  await menu(page, `function:${schema}:add one(x integer)`, 'Edit function…');
  const editFn = page.getByRole('dialog', { name: `Alter function ${schema}.add one` });
  await editFn.locator('.cm-content').filter({ hasText: 'x + 1' }).waitFor();
  await typeSql(page, editFn, `CREATE OR REPLACE FUNCTION ${S}."add one"(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x + 2'`);
  await editFn.getByRole('button', { name: 'Preview & Run' }).click();
  await apply(page, `Alter ${schema}.add one`);
  assert.equal(psql(`SELECT ${S}."add one"(40)`), '42');
  await menu(page, `function:${schema}:Tidy Up(IN days integer)`, 'Edit procedure…');
  const editProc = page.getByRole('dialog', { name: `Alter procedure ${schema}.Tidy Up` });
  await editProc.locator('.cm-content').filter({ hasText: 'PROCEDURE' }).waitFor();
  await typeSql(page, editProc, `CREATE OR REPLACE PROCEDURE ${S}."Tidy Up"(days integer) LANGUAGE sql AS 'SELECT 2'`);
  await editProc.getByRole('button', { name: 'Preview & Run' }).click();
  await apply(page, `Alter ${schema}.Tidy Up`);
  assert.equal(psql(`SELECT prosrc FROM pg_proc WHERE proname = 'Tidy Up'`), 'SELECT 2');

  await menu(page, `view:${schema}:Dear Items`, 'Drop view…');
  assert.equal(await apply(page, `Drop view ${schema}.Dear Items`), `DROP VIEW ${S}."Dear Items";`);
  await treeRow(page, `view:${schema}:Dear Items`).waitFor({ state: 'detached' });
  await menu(page, `function:${schema}:add one(x integer)`, 'Drop function…');
  assert.equal(await apply(page, `Drop function ${schema}.add one`), `DROP FUNCTION ${S}."add one"(x integer);`);
  await treeRow(page, `function:${schema}:add one(x integer)`).waitFor({ state: 'detached' });
  await menu(page, `function:${schema}:Tidy Up(IN days integer)`, 'Drop procedure…');
  assert.equal(await apply(page, `Drop procedure ${schema}.Tidy Up`), `DROP PROCEDURE ${S}."Tidy Up"(IN days integer);`);
  await treeRow(page, `function:${schema}:Tidy Up(IN days integer)`).waitFor({ state: 'detached' });
  assert.equal(psql(`SELECT count(*) FROM pg_proc WHERE pronamespace = '${S}'::regnamespace`), '0');

  await menu(page, `sequence:${schema}:big`, 'Alter sequence…');
  const seq = page.getByRole('dialog', { name: `Alter sequence ${schema}.big` });
  assert.equal(await seq.getByLabel('Max value').inputValue(), '9223372036854775807');
  await seq.getByLabel('Increment').fill('5');
  await seq.getByRole('button', { name: 'Preview & Run' }).click();
  assert.equal(await apply(page, `Alter ${schema}.big`), `ALTER SEQUENCE ${S}."big" INCREMENT BY 5;`);
  assert.equal(psql(`SELECT increment_by || ' ' || max_value || ' ' || start_value FROM pg_sequences WHERE schemaname = '${schema.replace(/'/g, "''")}' AND sequencename = 'big'`), '5 9223372036854775807 9223372036854775000');
  await menu(page, `sequence:${schema}:big`, 'Drop sequence…');
  assert.equal(await apply(page, `Drop sequence ${schema}.big`), `DROP SEQUENCE ${S}."big";`);
  await treeRow(page, `sequence:${schema}:big`).waitFor({ state: 'detached' });

  // A materialized view has no CREATE OR REPLACE: a new definition drops and creates it in one
  // batch, and the designer names the index that goes with it.
  await menu(page, `view:${schema}:totals`, 'Edit definition…');
  const mat = page.getByRole('dialog', { name: `Alter materialized view ${schema}.totals` });
  await typeSql(page, mat, `SELECT count(*) AS total FROM ${S}.items`);
  await mat.getByRole('button', { name: 'Preview & Run' }).click();
  await mat.locator('.q-caveats').filter({ hasText: 'totals_one' }).waitFor();
  assert.equal(
    await apply(page, `Alter ${schema}.totals`),
    `DROP MATERIALIZED VIEW ${S}."totals";\n\nCREATE MATERIALIZED VIEW ${S}."totals" AS\nSELECT count(*) AS total FROM ${S}.items;`,
  );
  assert.match(psql(`SELECT definition FROM pg_matviews WHERE matviewname = 'totals'`), /count\(\*\) AS total/);
  await menu(page, `view:${schema}:totals`, 'Drop materialized view…');
  await apply(page, `Drop materialized view ${schema}.totals`);
  await treeRow(page, `view:${schema}:totals`).waitFor({ state: 'detached' });

  await menu(page, `type:${schema}:mood`, 'Add value…');
  const add = page.getByRole('dialog', { name: `Add value to ${schema}.mood` });
  await add.getByLabel('New value').fill("it's fine");
  await add.getByRole('button', { name: 'Preview & Run' }).click();
  assert.equal(await apply(page, `Add value to ${schema}.mood`), `ALTER TYPE ${S}."mood" ADD VALUE 'it''s fine';`);
  assert.equal(psql(`SELECT enum_range(NULL::${S}.mood)::text`), `{ok,sad,"it's fine"}`);
  await menu(page, `type:${schema}:mood`, 'Drop type…');
  await apply(page, `Drop type ${schema}.mood`);
  await treeRow(page, `type:${schema}:mood`).waitFor({ state: 'detached' });
  await closeAllConnections(page);
}, { timeoutMs: 90_000 });
