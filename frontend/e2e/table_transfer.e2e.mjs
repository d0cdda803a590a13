// Tables in and out of files through the export and CSV import dialogs, against the real
// PostgreSQL: an export from the schema browser filtered and limited, a refused row limit, an
// export cancelled while it runs (an existing file at the target stays as it was), imports from
// the table view in both modes with the mapping chosen by name and by hand, and an import that
// keeps its connection while the active one changes.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { callServer, test } from './harness.mjs';
import { card, closeAllConnections, connect, createProfile, openTreeNode, pgServer, psql, serverRows, treeRow, waitStatus } from './page.mjs';

const fresh = (what) => `${what}_${randomBytes(3).toString('hex')}`;

// A scratch folder for the files of `fn`, removed afterwards.
async function inFolder(fn) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvel-transfer-'));
  try {
    await fn(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Answers the back end's file prompt `title` (browser mode shows it in the page) with `path`.
async function answerPrompt(page, title, path) {
  const prompt = page.getByRole('dialog', { name: title, exact: true });
  await prompt.getByRole('textbox').fill(path);
  await prompt.getByRole('button', { name: title === 'Export results' ? 'Save' : 'Open' }).click();
  await prompt.waitFor({ state: 'detached' });
}

// Opens the export dialog of `schema.table` from the table's menu in the schema browser.
async function exportFromTree(page, schema, table) {
  await openTreeNode(page, `schema:${schema}`);
  await openTreeNode(page, `folder:${schema}:tables`);
  await treeRow(page, `table:${schema}:${table}`).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: 'Export table…', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: `Export ${schema}.${table}` });
  await dialog.waitFor();
  return dialog;
}

// Opens the table's data tab as the schema browser does and waits for its grid.
async function openTable(page, schema, name) {
  await page.evaluate((detail) => document.dispatchEvent(new CustomEvent('quorvel:object-selected', { detail })), { type: 'table', schema, name });
  const view = page.getByRole('region', { name: `Table data of ${schema}.${name}` });
  await view.getByTestId('table-grid').waitFor();
  return view;
}

// Opens the import dialog from the table view and picks `file` in it.
async function importInto(page, view, schema, table, file) {
  await view.getByRole('button', { name: '⬆ Import CSV' }).click();
  const dialog = page.getByRole('dialog', { name: `Import CSV → ${schema}.${table}` });
  await dialog.getByText('Choose a CSV file to map its columns.').waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Import', exact: true }).isDisabled(), true);
  await dialog.getByRole('button', { name: 'Choose CSV file…' }).click();
  await answerPrompt(page, 'Import CSV', file);
  await dialog.getByTestId('import-path').filter({ hasText: file }).waitFor();
  await dialog.getByRole('region', { name: 'Map columns' }).waitFor();
  return dialog;
}

// The chosen CSV header of each table column of the mapping.
const mappingOf = (dialog) =>
  dialog.locator('.q-import-mapping tr').evaluateAll((rows) => rows.map((r) => [r.querySelector('.q-import-column').textContent, r.querySelector('select').selectedOptions[0].textContent]));

// Runs a command of the palette by its exact title.
async function command(page, title) {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Type a command…').fill(title);
  await page.locator('.q-palette-row').filter({ hasText: title }).first().waitFor();
  await page.keyboard.press('Enter');
}

const previewOf = (dialog) => dialog.getByRole('region', { name: 'Preview' }).locator('tr').evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));

test('a table exported from the schema browser keeps the WHERE filter and the row limit; a limit such as "1,000" is refused', async ({ server, page, screenshot }) => {
  const schema = fresh('xfer');
  psql(`CREATE SCHEMA ${schema}; CREATE TABLE ${schema}.big AS SELECT g AS id, 'name ' || g AS name FROM generate_series(1, 50000) g;`);
  try {
    await inFolder(async (dir) => {
      await connect(page, server, 'Transfer');
      await command(page, 'Export Table…');
      await page.locator('.q-toast', { hasText: 'Open a table (double-click it in the schema tree) to export it' }).waitFor();
      const target = join(dir, 'even.csv');
      let dialog = await exportFromTree(page, schema, 'big');
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), '(all rows)');
      await dialog.getByLabel('Row limit').fill('1,000');
      await dialog.getByRole('button', { name: 'Export', exact: true }).click();
      await dialog.getByRole('alert').filter({ hasText: '⚠ Row limit must be a whole number such as 1000 (or empty for all rows)' }).waitFor();
      assert.equal(await page.getByRole('dialog', { name: 'Export results' }).count(), 0);
      await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
      await dialog.waitFor({ state: 'detached' });

      dialog = await exportFromTree(page, schema, 'big');
      await dialog.getByLabel('Row limit').fill('1000');
      await dialog.getByLabel('WHERE filter').fill('id % 2 = 0');
      await screenshot('table-export-form');
      await dialog.getByRole('button', { name: 'Export', exact: true }).click();
      await answerPrompt(page, 'Export results', target);
      await dialog.getByRole('status').filter({ hasText: '✓ Exported 1000 row(s) to even.csv.' }).waitFor({ timeout: 20_000 });
      await screenshot('table-export-done');
      await dialog.getByRole('button', { name: 'Done' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual(readdirSync(dir), ['even.csv']);

      const [head, ...rows] = readFileSync(target, 'utf8').trimEnd().split('\r\n');
      assert.equal(head, 'id,name');
      assert.equal(rows.length, 1000);
      assert.equal(new Set(rows).size, 1000);
      for (const row of rows) {
        const [id, name] = row.split(',');
        assert.ok(Number(id) % 2 === 0 && Number(id) >= 2 && Number(id) <= 50000 && name === `name ${id}`, `row ${row}`);
      }
      await closeAllConnections(page);
    });
  } finally {
    psql(`DROP SCHEMA ${schema} CASCADE`);
  }
}, { timeoutMs: 60_000 });

test('an export cancelled while it runs says so and leaves the file at the target as it was', async ({ server, page, screenshot }) => {
  const schema = fresh('xfer');
  psql(`CREATE SCHEMA ${schema}; CREATE TABLE ${schema}.huge AS SELECT g AS id, md5(g::text) AS hash FROM generate_series(1, 2000000) g;`);
  try {
    await inFolder(async (dir) => {
      const target = join(dir, 'huge.csv');
      writeFileSync(target, 'kept as it was\n');
      await connect(page, server, 'Transfer');
      const dialog = await exportFromTree(page, schema, 'huge');
      await dialog.getByRole('button', { name: 'Export', exact: true }).click();
      await answerPrompt(page, 'Export results', target);
      const progress = dialog.getByRole('status').filter({ hasText: /^Exporting… [1-9]\d* rows$/ });
      await progress.waitFor({ timeout: 30_000 });
      await screenshot('table-export-running');
      // the run ignores Escape: only "Cancel export" stops it
      await dialog.getByRole('heading').click();
      await page.keyboard.press('Escape');
      assert.equal(await dialog.getByRole('button', { name: 'Cancel export' }).count(), 1);
      await dialog.getByRole('button', { name: 'Cancel export' }).click();
      await dialog.getByRole('status').filter({ hasText: 'Export cancelled.' }).waitFor({ timeout: 30_000 });
      assert.equal(await dialog.getByRole('button', { name: 'Done' }).count(), 1);
      assert.equal(readFileSync(target, 'utf8'), 'kept as it was\n');
      assert.deepEqual(readdirSync(dir), ['huge.csv']);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await closeAllConnections(page);
    });
  } finally {
    psql(`DROP SCHEMA ${schema} CASCADE`);
  }
}, { timeoutMs: 120_000 });

test('a CSV imported from the table view maps its columns by name and by hand, previews NULLs and shows the rows', async ({ server, page, screenshot }) => {
  const schema = fresh('xfer');
  psql(`CREATE SCHEMA ${schema}; CREATE TABLE ${schema}.people (id int PRIMARY KEY, email text NOT NULL, name text, note text DEFAULT 'none');`);
  try {
    await inFolder(async (dir) => {
      const file = join(dir, 'people.csv');
      writeFileSync(file, 'Id,Email ,Nick,Extra,NOTE\n1,a@x.org,Ann,zz,first\n2,b@x.org,,zz,\n3,c@x.org,Cy,zz,"third, quoted"\n');
      await connect(page, server, 'Transfer');
      const view = await openTable(page, schema, 'people');
      assert.equal(await view.locator('tbody tr.q-td-row').count(), 0);
      // the command exports the open table
      await command(page, 'Export Table…');
      const exporting = page.getByRole('dialog', { name: `Export ${schema}.people` });
      await exporting.getByRole('button', { name: 'Cancel', exact: true }).click();
      await exporting.waitFor({ state: 'detached' });
      const dialog = await importInto(page, view, schema, 'people', file);
      assert.deepEqual(await mappingOf(dialog), [
        ['id', 'Id'],
        ['email', 'Email '],
        ['name', '— skip —'],
        ['note', 'NOTE'],
      ]);
      assert.equal(await dialog.locator('.q-import-required').count(), 2);
      await dialog.getByLabel('CSV column for name').selectOption({ label: 'Nick' });
      await dialog.getByRole('heading', { name: 'Preview (3 of 3 sampled)' }).waitFor();
      assert.deepEqual(await previewOf(dialog), [
        ['id', 'email', 'name', 'note'],
        ['1', 'a@x.org', 'Ann', 'first'],
        ['2', 'b@x.org', 'NULL', 'NULL'],
        ['3', 'c@x.org', 'Cy', 'third, quoted'],
      ]);
      await screenshot('table-import-mapping');
      await dialog.getByLabel('All-or-nothing (fast, COPY)').check();
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await dialog.getByText('✓ Imported 3 row(s) (atomic).').waitFor({ timeout: 20_000 });
      await dialog.getByRole('button', { name: 'Done' }).click();
      await dialog.waitFor({ state: 'detached' });
      await view.locator('tbody tr.q-td-row').nth(2).waitFor();
      assert.equal(await view.locator('tbody tr.q-td-row').count(), 3);
      assert.equal(psql(`SELECT id, email, coalesce(name, '∅'), coalesce(note, '∅') FROM ${schema}.people ORDER BY id`), '1|a@x.org|Ann|first\n2|b@x.org|∅|∅\n3|c@x.org|Cy|third, quoted');
      await closeAllConnections(page);
    });
  } finally {
    psql(`DROP SCHEMA ${schema} CASCADE`);
  }
}, { timeoutMs: 60_000 });

test('an import that continues on error loads the good rows and names the lines of the bad ones', async ({ server, page, screenshot }) => {
  const schema = fresh('xfer');
  psql(`CREATE SCHEMA ${schema}; CREATE TABLE ${schema}.stock (id int PRIMARY KEY, qty int CHECK (qty > 0), label text);`);
  try {
    await inFolder(async (dir) => {
      const file = join(dir, 'stock.csv');
      writeFileSync(file, 'id,qty,label\n1,5,a\n2,-1,b\n3,x,c\n4,7,d\n');
      await connect(page, server, 'Transfer');
      const view = await openTable(page, schema, 'stock');
      const dialog = await importInto(page, view, schema, 'stock', file);
      const importButton = dialog.getByRole('button', { name: 'Import', exact: true });
      for (const column of ['id', 'qty', 'label']) await dialog.getByLabel(`CSV column for ${column}`).selectOption({ label: '— skip —' });
      await dialog.getByText('Map at least one column to preview.').waitFor();
      assert.equal(await importButton.isDisabled(), true);
      // reading the file again (here without a header) redoes the automatic mapping
      await dialog.getByLabel('Header row').uncheck();
      await page.waitForFunction(() => [...document.querySelectorAll('.q-import-mapping option')].some((o) => o.textContent === 'Column 1'));
      assert.deepEqual(await mappingOf(dialog), [['id', '— skip —'], ['qty', '— skip —'], ['label', '— skip —']]);
      await dialog.getByLabel('Header row').check();
      await dialog.getByRole('heading', { name: 'Preview (4 of 4 sampled)' }).waitFor();
      assert.deepEqual(await mappingOf(dialog), [['id', 'id'], ['qty', 'qty'], ['label', 'label']]);
      await dialog.getByLabel('Continue on error (skip bad rows)').check();
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await dialog.getByText('✓ Imported 2 row(s), skipped 2 (continue).').waitFor({ timeout: 20_000 });
      const skipped = dialog.getByRole('region', { name: 'Skipped rows (2)' });
      const lines = await skipped.locator('li').allTextContents();
      assert.equal(lines.length, 2);
      assert.match(lines[0], /^Line 3: .*check constraint/);
      assert.match(lines[1], /^Line 4: .*integer.*"x"/);
      await screenshot('table-import-skipped');
      await dialog.getByRole('button', { name: 'Done' }).click();
      await view.locator('tbody tr.q-td-row').nth(1).waitFor();
      assert.equal(psql(`SELECT string_agg(id || ':' || qty || ':' || label, ',' ORDER BY id) FROM ${schema}.stock`), '1:5:a,4:7:d');
      await closeAllConnections(page);
    });
  } finally {
    psql(`DROP SCHEMA ${schema} CASCADE`);
  }
}, { timeoutMs: 60_000 });

test('an import keeps the connection its dialog was opened for while the active connection changes', async ({ server, page }) => {
  const other = fresh('xfer_db');
  psql('DROP TABLE IF EXISTS public.xfer_same; CREATE TABLE public.xfer_same (id int, label text);');
  psql(`CREATE DATABASE ${other} OWNER ${pgServer().user}`, { admin: true });
  const otherPsql = (sql) => psql(sql, { database: other });
  otherPsql('CREATE TABLE public.xfer_same (id int, label text);');
  try {
    await inFolder(async (dir) => {
      const file = join(dir, 'same.csv');
      writeFileSync(file, 'id,label\n1,here\n2,here too\n');
      await connect(page, server, 'Transfer');
      await page.getByRole('button', { name: /Connections/ }).last().click();
      const otherName = `Transfer ${other}`;
      await createProfile(page, { ...pgServer(), database: other, name: otherName });
      await card(page, otherName).getByRole('button', { name: 'Connect' }).click();
      await waitStatus(page, new RegExp(`^${otherName} · `));
      await serverRows(page).filter({ hasText: /^Transfer(?! xfer)/ }).click();
      await waitStatus(page, /^Transfer · /);

      const view = await openTable(page, 'public', 'xfer_same');
      const dialog = await importInto(page, view, 'public', 'xfer_same', file);
      // the servers panel lies under the dialog's backdrop: its row gets the click directly
      await serverRows(page).filter({ hasText: otherName }).dispatchEvent('click');
      await waitStatus(page, new RegExp(`^${otherName} · `));
      const active = (await callServer(server, 'DBService', 'ListOpenConnections')).find((c) => c.active);
      assert.equal(active.profile_name, otherName);
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await dialog.getByText('✓ Imported 2 row(s) (atomic).').waitFor({ timeout: 20_000 });
      assert.equal(psql('SELECT string_agg(label, \',\' ORDER BY id) FROM public.xfer_same'), 'here,here too');
      assert.equal(otherPsql('SELECT count(*) FROM public.xfer_same'), '0');
      await dialog.getByRole('button', { name: 'Done' }).click();
      await closeAllConnections(page);
    });
  } finally {
    psql('DROP TABLE IF EXISTS public.xfer_same');
    psql(`DROP DATABASE IF EXISTS ${other} WITH (FORCE)`, { admin: true });
  }
}, { timeoutMs: 60_000 });
