// Copying and exporting a query's results through the back end's formatters: rows copied as
// Markdown land on the clipboard, and a result exported to a CSV file loads back into the same
// rows (NULL and '' kept apart, arrays as array literals, dates as dates).
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from './harness.mjs';
import { closeAllConnections, connect, psql, run } from './page.mjs';

// Runs a command of the palette by its exact title.
async function command(page, title) {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Type a command…').fill(title);
  await page.locator('.q-palette-row').filter({ hasText: title }).first().waitFor();
  await page.keyboard.press('Enter');
}

const toast = (page, text) => page.locator('.q-toast', { hasText: text }).waitFor();

test("a result is copied as Markdown and exported to CSV that loads back into the same rows", async ({ server, page, screenshot }) => {
  const dir = mkdtempSync(join(tmpdir(), 'quorvel-export-'));
  try {
    await connect(page, server, 'Export');
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    const sql = `SELECT * FROM (VALUES (1, 'plain', DATE '2024-02-29', ARRAY[1,2,3]), (2, '', NULL, ARRAY[]::int[]), (3, NULL, DATE '1999-12-31', NULL)) AS t(id, note, day, nums) ORDER BY id`;
    await run(page, sql);

    await command(page, 'Copy Results as Markdown');
    await toast(page, 'Copied 3 rows as Markdown');
    const md = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(md, /^\| id \| note \| day \| nums \|/);
    assert.match(md, /\| 1 \| plain \| 2024-02-29 \| \{1,2,3\} \|/);

    // Two selected rows, copied from the grid's menu, are the only rows of the table.
    const cell = (row, col) => page.locator(`.q-grid [data-row="${row}"] [data-col="${col}"]`);
    await cell(1, 0).click();
    await page.keyboard.press('Shift+ArrowDown');
    await cell(2, 1).click({ button: 'right' });
    await page.getByRole('menu').getByRole('menuitem', { name: 'Copy as Markdown' }).click();
    await toast(page, 'Copied 2 selected rows as Markdown');
    const selected = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(selected.trimEnd().split('\n').length, 4, selected);
    assert.match(selected, /^\| id \| note \| day \| nums \|\n\| --- \| --- \| --- \| --- \|\n\| 2 \|  \|  \| \{\} \|\n\| 3 \|  \| 1999-12-31 \|  \|\n$/);

    const target = join(dir, 'result.csv');
    await command(page, 'Export Results to CSV File…');
    const prompt = page.getByRole('dialog', { name: 'Export results' });
    await prompt.getByRole('textbox').fill(target);
    await screenshot('results-export-path');
    await prompt.getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Exported 3 row(s) to result.csv');
    const csv = readFileSync(target, 'utf8');
    assert.match(csv, /^id,note,day,nums\r?\n1,plain,2024-02-29,"\{1,2,3\}"\r?\n2,"",,\{\}\r?\n3,,1999-12-31,\r?\n$/);

    psql(`DROP TABLE IF EXISTS export_back; CREATE TABLE export_back (id int, note text, day date, nums int[])`);
    psql(`\\copy export_back FROM '${target}' CSV HEADER`);
    assert.equal(psql(`SELECT count(*) FROM ((${sql}) EXCEPT ALL SELECT * FROM export_back) d`), '0');
    assert.equal(psql(`SELECT count(*) FROM (SELECT * FROM export_back EXCEPT ALL (${sql})) d`), '0');
    psql('DROP TABLE export_back');
    await closeAllConnections(page);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a result of a statement that writes is not exported, since the export would run it again', async ({ server, page }) => {
  await connect(page, server, 'Export');
  psql('DROP TABLE IF EXISTS export_writes; CREATE TABLE export_writes (n int)');
  try {
    await run(page, 'WITH i AS (INSERT INTO export_writes VALUES (1), (2) RETURNING n) SELECT * FROM i');
    const save = page.getByRole('button', { name: '💾 Save As ▾' });
    await save.waitFor();
    assert.equal(await save.isDisabled(), true);
    assert.match((await save.getAttribute('title')) ?? '', /only for a statement that only reads/);
    await command(page, 'Export Results to CSV File…');
    await toast(page, 'only for a statement that only reads — copy its results instead');
    assert.equal(psql('SELECT count(*) FROM export_writes'), '2');

    // A reading statement's result is offered again.
    await run(page, 'SELECT * FROM export_writes ORDER BY n');
    await page.waitForFunction(() => !document.querySelector('button[title="Save results to a file"]')?.hasAttribute('disabled'));
  } finally {
    psql('DROP TABLE IF EXISTS export_writes');
    await closeAllConnections(page);
  }
});
