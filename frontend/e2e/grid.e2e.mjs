// The result grid against the real PostgreSQL: the cell viewer, keyboard ranges copied as TSV,
// exact numeric and interval sorting, the grid kept across tab switches, an empty result's
// headers, and the last result dimmed under a new run. The clipboard is read back in the page.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { activeTab, closeAllConnections, connect, gridStatus, resultMessage, rowCells, run, setSql } from './page.mjs';

const grid = (page) => page.getByTestId('grid');
const cell = (page, row, col) => page.locator(`.q-grid [data-row="${row}"] [data-col="${col}"]`);
const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
const toast = (page, text) => page.locator('.q-toast', { hasText: text }).waitFor();

// Empties the clipboard, so that a test sees only what it copied.
async function useClipboard(page, server) {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  await page.evaluate(() => navigator.clipboard.writeText(''));
}

// The column `col` of every row, in display order.
async function columnTexts(page, col, rows) {
  const texts = [];
  for (let r = 0; r < rows; r++) texts.push((await rowCells(page, r))[col]);
  return texts;
}

test('the cell viewer shows a long JSON value pretty-printed and copies it', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Grid');
  await useClipboard(page, server);
  await run(
    page,
    "select 1 as id, jsonb_build_object('title', repeat('long text ', 20), 'items', (select jsonb_agg(jsonb_build_object('id', g, 'name', 'item number ' || g)) from generate_series(1, 25) g)) as doc, '\\xdeadbeef'::bytea as raw",
  );
  const compact = await cell(page, 0, 1).textContent();
  assert.ok(compact.length >= 1000, `the JSON cell holds about 1,000 characters (${compact.length})`);
  assert.equal(await cell(page, 0, 1).getAttribute('title'), `${compact.slice(0, 500)}…`, 'a long cell has a tooltip');

  await cell(page, 0, 1).dblclick();
  const viewer = page.getByRole('dialog', { name: 'Cell value' });
  const pretty = JSON.stringify(JSON.parse(compact), null, 2);
  assert.equal(await viewer.getByTestId('cell-viewer-text').textContent(), pretty);
  await screenshot('grid-cell-viewer');
  await viewer.getByRole('button', { name: 'Copy' }).click();
  await toast(page, 'Value copied to clipboard');
  assert.equal(await clipboard(page), pretty);
  await page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });

  // The focus is back on the grid: Enter opens the current cell, bytea reads as hex.
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  assert.equal(await viewer.getByTestId('cell-viewer-text').textContent(), '\\xdeadbeef');
  await viewer.getByRole('button', { name: 'Close' }).click();
  await viewer.waitFor({ state: 'detached' });
  await closeAllConnections(page);
});

test('a 3×3 range chosen with the keyboard is copied as TSV, with headers from the menu', async ({ server, page }) => {
  await connect(page, server, 'Grid');
  await useClipboard(page, server);
  await run(page, "select g as a, g * 10 as b, case when g = 2 then E'x\\ty' when g = 3 then null else 'r' || g end as c, g * 100 as d from generate_series(1, 5) g");
  await cell(page, 0, 2).click();
  await page.keyboard.press('Control+c');
  await toast(page, 'Copied 1 cell');
  assert.equal(await clipboard(page), 'r1', 'one cell copies as its text alone');
  await cell(page, 0, 0).click();
  for (const key of ['ArrowRight', 'ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowRight', 'Shift+ArrowRight']) await page.keyboard.press(key);
  assert.equal(await page.locator('.q-grid .q-cell.q-in-range').count(), 9);
  assert.equal(await page.locator('.q-grid [data-row][aria-selected="true"]').count(), 3, 'the rows of the range are selected');
  await page.keyboard.press('Control+c');
  await toast(page, 'Copied 3 × 3 cells');
  assert.equal(await clipboard(page), '20\tx y\t200\n30\t\t300\n40\tr4\t400');

  await cell(page, 2, 2).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: 'Copy with headers' }).click();
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t.startsWith('b\t')));
  assert.equal(await clipboard(page), 'b\tc\td\n20\tx y\t200\n30\t\t300\n40\tr4\t400');
  // A right press outside the range copies the pressed cell.
  await cell(page, 4, 0).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: 'Copy with headers' }).click();
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t === 'a\n5'));

  // Home, End and Ctrl+A: the focus came back to the grid from the menu.
  const current = page.locator('.q-grid .q-cell.q-current');
  await page.keyboard.press('End');
  assert.deepEqual([await current.getAttribute('data-col'), await current.textContent()], ['3', '500']);
  await page.keyboard.press('Home');
  assert.deepEqual([await current.getAttribute('data-col'), await current.textContent()], ['0', '5']);
  await page.keyboard.press('Control+a');
  assert.equal(await page.locator('.q-grid .q-cell.q-in-range').count(), 20);
  await page.keyboard.press('Control+c');
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t.startsWith('1\t10\tr1\t100\n')));
  assert.equal((await clipboard(page)).split('\n').length, 5);
  await closeAllConnections(page);
});

test('numeric, money and interval columns sort by value with NULL last; the grid survives a tab switch', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Grid');
  await run(
    page,
    "select n::numeric as n, (m::numeric)::money as m, i::interval as i from (values ('10.5', '1234.5', '1 day'), ('9.2', '999.99', '23:00:00'), ('-1', '-5', '1 mon'), (null, null, null), ('12.50', '0', '-2 days')) t(n, m, i)",
  );
  const header = (name) => page.locator('.q-grid [role=columnheader]', { hasText: name }).getByRole('button');
  await header('n').click();
  await page.locator('.q-grid [role=columnheader][aria-sort="ascending"]', { hasText: 'n' }).waitFor();
  assert.deepEqual(await columnTexts(page, 0, 5), ['-1', '9.2', '10.5', '12.50', 'NULL']);
  await header('n').click();
  await page.locator('.q-grid [role=columnheader][aria-sort="descending"]', { hasText: 'n' }).waitFor();
  assert.deepEqual(await columnTexts(page, 0, 5), ['12.50', '10.5', '9.2', '-1', 'NULL']);

  await header('m').click();
  await page.locator('.q-grid [role=columnheader][aria-sort="ascending"]', { hasText: 'm' }).waitFor();
  assert.deepEqual(await columnTexts(page, 0, 5), ['-1', '12.50', '9.2', '10.5', 'NULL'], 'money sorts by amount');
  await header('i').click();
  await page.locator('.q-grid [role=columnheader][aria-sort="ascending"]', { hasText: 'i' }).waitFor();
  assert.deepEqual(await columnTexts(page, 2, 5), ['-2 days', '23:00:00', '1 day', '1 mon', 'NULL']);
  await screenshot('grid-sorted-interval');

  // A long result: the current cell follows the keyboard out of view and back.
  await page.getByRole('button', { name: 'New query tab' }).click();
  await run(page, 'select g as n, md5(g::text) as h from generate_series(1, 2000) g');
  await cell(page, 0, 1).click();
  await page.keyboard.press('Control+ArrowDown');
  await cell(page, 1999, 1).waitFor();
  assert.equal(await page.locator('.q-grid .q-cell.q-current').textContent(), await cell(page, 1999, 1).textContent());
  const scrolled = await grid(page).evaluate((el) => el.scrollTop);
  assert.ok(scrolled > 0, 'the grid scrolled to the last row');
  await page.keyboard.press('PageUp');
  await page.locator('.q-grid [data-row="1999"][aria-selected="true"]').waitFor({ state: 'detached' });
  const pagedTo = Number(await page.locator('.q-grid [data-row][aria-selected="true"]').getAttribute('data-row'));
  assert.ok(pagedTo < 1999 && pagedTo > 1950, `PageUp moved up a page (${pagedTo})`);
  const left = await grid(page).evaluate((el) => el.scrollTop);

  await page.locator('.q-tab', { hasText: 'Query 1' }).click();
  await page.locator('.q-grid [role=columnheader][aria-sort="ascending"]', { hasText: 'i' }).waitFor();
  assert.deepEqual(await columnTexts(page, 2, 5), ['-2 days', '23:00:00', '1 day', '1 mon', 'NULL'], 'the sort is kept');
  await page.locator('.q-tab', { hasText: 'Query 2' }).click();
  await page.locator(`.q-grid [data-row="${pagedTo}"][aria-selected="true"]`).waitFor();
  assert.equal(await grid(page).evaluate((el) => el.scrollTop), left, 'the scroll position is kept');
  assert.equal(await page.locator('.q-grid .q-cell.q-current').count(), 1, 'the current cell is kept');
  await closeAllConnections(page);
});

test("each result of a script keeps its own sort and column widths", async ({ server, page }) => {
  await connect(page, server, 'Grid');
  await run(page, 'select g as n from generate_series(1, 3) g; select g as m from generate_series(1, 3) g');
  const resultTab = (name) => page.getByRole('tablist', { name: 'Results' }).getByRole('tab', { name });
  const header = (name) => page.locator('.q-grid [role=columnheader]', { hasText: name });
  await resultTab('Result 1').click();
  await header('n').getByRole('button').click();
  await header('n').getByRole('button').click();
  await page.locator('.q-grid [role=columnheader][aria-sort="descending"]').waitFor();
  const handle = await header('n').locator('.q-col-resize').boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + handle.width / 2 + 100, handle.y + handle.height / 2, { steps: 5 });
  await page.mouse.up();
  const widened = (await header('n').boundingBox()).width;
  assert.ok(widened >= 250, `the column was widened (${widened})`);

  await resultTab('Result 2').click();
  await header('m').waitFor();
  assert.equal(await page.locator('.q-grid [role=columnheader][aria-sort]').count(), 0, 'the other result is not sorted');
  assert.ok((await header('m').boundingBox()).width < 200);
  await resultTab('Result 1').click();
  await page.locator('.q-grid [role=columnheader][aria-sort="descending"]', { hasText: 'n' }).waitFor();
  assert.deepEqual(await columnTexts(page, 0, 3), ['3', '2', '1']);
  assert.equal((await header('n').boundingBox()).width, widened);
  await closeAllConnections(page);
});

test('an empty result shows its headers; a new run dims the last result and counts its time up', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Grid');
  await run(page, "select 1 as a, 'x'::text as b where false");
  await gridStatus(page).filter({ hasText: /^0 rows · \d+ ms$/ }).waitFor();
  assert.deepEqual(await page.locator('.q-grid [role=columnheader]').allTextContents(), ['a', 'b']);
  await page.getByText('No rows returned.').waitFor();

  await run(page, 'select 42 as answer');
  await setSql(page, 'select pg_sleep(30)');
  await page.keyboard.press('Control+Enter');
  await page.locator('[data-testid="results-body"].q-stale').waitFor();
  assert.deepEqual(await rowCells(page, 0), ['42'], 'the last result stays on screen');
  const elapsed = page.getByTestId('run-elapsed');
  // The clock counts up from 0.0 s.
  await elapsed.filter({ hasText: /^Running… (?!0\.0 )\d+\.\d s$/ }).waitFor();
  await screenshot('grid-running-dimmed');
  await page.getByRole('button', { name: '■ Cancel' }).click();
  await resultMessage(page).filter({ hasText: 'Query cancelled' }).waitFor({ timeout: 10_000 });
  await page.locator('[data-testid="results-body"]:not(.q-stale)').waitFor();
  await elapsed.waitFor({ state: 'detached' });
  assert.equal(await activeTab(page).locator('.q-tab-title').textContent(), 'Query 1');
  await closeAllConnections(page);
});
