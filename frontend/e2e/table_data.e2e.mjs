// The table data tab against the real PostgreSQL: opened by the schema browser's event, paged,
// edited (a cell, a new row, a deleted row), reviewed and saved, then read back with psql; a
// change made by another client between load and save refuses the whole batch; a bytea cell
// written and read back exactly.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { test } from './harness.mjs';
import { closeAllConnections, connect, openTreeNode, psql, treeRow } from './page.mjs';

const tableName = (what) => `td_${what}_${randomBytes(3).toString('hex')}`;

// Opens the table's data tab as the schema browser does (with `fromTree`, by finding it with the
// tree's filter and clicking it), and waits for its first page.
async function openTable(page, name, { fromTree = false } = {}) {
  if (fromTree) {
    await openTreeNode(page, 'schema:public');
    await openTreeNode(page, 'folder:public:tables');
    await page.getByLabel('Filter loaded objects').fill(name);
    // A double click shows the match in the tree (the filter cleared, the row selected); a click
    // opens it.
    const row = treeRow(page, `table:public:${name}`);
    await row.dblclick();
    await page.waitForFunction((el) => el?.getAttribute('aria-selected') === 'true' && !document.querySelector('input[aria-label="Filter loaded objects"]').value, await row.elementHandle());
    await row.click();
  } else {
    await page.evaluate((detail) => document.dispatchEvent(new CustomEvent('quorvel:object-selected', { detail })), { type: 'table', schema: 'public', name });
  }
  const view = page.getByRole('region', { name: `Table data of public.${name}` });
  await view.getByRole('heading', { name: `public.${name}` }).waitFor();
  await view.getByTestId('table-grid').waitFor();
  return view;
}

const pageLabel = (view) => view.getByTestId('page-label').textContent();
const editStatus = (view) => view.getByTestId('edit-status').textContent();
const rowOfKey = (view, columns, values) => view.locator(`tr[data-key='${JSON.stringify([columns, values])}']`);
const rowWith = (view, col, text) => view.locator('tr.q-td-row', { has: view.page().locator(`td[data-col="${col}"]`, { hasText: new RegExp(`^${text}$`) }) });
const cellOf = (row, col) => row.locator(`td[data-col="${col}"]`);
const toast = (page, text) => page.locator('.q-toast', { hasText: text }).waitFor();

// Types `text` into the in-place editor of `cell` and ends it with `key`.
async function typeInto(page, cell, text, key = 'Enter') {
  await cell.dblclick();
  const field = page.getByLabel('Cell value');
  await field.waitFor();
  await field.fill(text);
  await page.keyboard.press(key);
}

test('a table opened from the schema browser pages, stages an edit, a new row and a delete, and saves them', async ({ server, page, screenshot }) => {
  const name = tableName('items');
  psql(`CREATE TABLE public.${name} (id int PRIMARY KEY, name text NOT NULL, note text, n int8 DEFAULT 0);
        INSERT INTO public.${name} SELECT g, 'name ' || g, NULL, 9007199254740992 + g FROM generate_series(1, 150) g;`);
  try {
    await connect(page, server, 'TableData');
    const view = await openTable(page, name, { fromTree: true });
    // Never analysed: no estimate, and a full page offers the next one.
    assert.equal(await pageLabel(view), 'Page 1 of 2');
    assert.equal(await view.locator('tbody tr.q-td-row').count(), 100);
    const one = rowOfKey(view, ['id'], ['1']);
    assert.equal(await cellOf(one, 3).textContent(), '9007199254740993', 'int8 beyond 2^53 digit for digit');
    assert.equal(await cellOf(one, 2).textContent(), 'NULL');
    assert.equal(await editStatus(view), 'Double-click a cell to edit');

    await typeInto(page, cellOf(one, 1), "renamed 'one'");
    assert.match(await cellOf(one, 1).getAttribute('class'), /q-td-dirty/);
    assert.equal(await editStatus(view), '1 pending edit (not yet saved)Revert all');
    // Opening the NULL note and leaving it untouched keeps NULL.
    await cellOf(one, 2).dblclick();
    await page.keyboard.press('Escape');
    await cellOf(one, 2).dblclick();
    await page.getByLabel('Cell value').blur();
    assert.equal(await cellOf(one, 2).textContent(), 'NULL');
    assert.equal(await editStatus(view), '1 pending edit (not yet saved)Revert all');

    await view.getByRole('button', { name: '➕ Add row' }).click();
    const added = view.locator('tr[data-key="+1"]');
    assert.deepEqual(await added.locator('td').allTextContents(), ['required', 'required', 'DEFAULT', 'DEFAULT']);
    // Tab commits the id and opens the name.
    await typeInto(page, cellOf(added, 0), '1000', 'Tab');
    await page.getByLabel('Cell value').fill('new row');
    await page.keyboard.press('Enter');
    assert.deepEqual(await added.locator('td').allTextContents(), ['1000', 'new row', 'DEFAULT', 'DEFAULT']);

    await cellOf(rowOfKey(view, ['id'], ['2']), 1).click();
    await view.getByRole('button', { name: '🗑 Delete selected' }).click();
    assert.match(await rowOfKey(view, ['id'], ['2']).getAttribute('class'), /q-td-deleted/);
    assert.equal(await editStatus(view), '3 pending edits (not yet saved)Revert all');
    await screenshot('table-data-staged');

    // Paging keeps what is staged.
    await view.getByRole('button', { name: '▶' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="page-label"]')?.textContent === 'Page 2 of 2');
    assert.equal(await view.locator('tbody tr.q-td-row:not(.q-td-inserted)').count(), 50);
    await view.getByRole('button', { name: '⏮' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="page-label"]')?.textContent === 'Page 1 of 2');
    assert.equal(await cellOf(rowOfKey(view, ['id'], ['1']), 1).textContent(), "renamed 'one'");

    await view.getByRole('button', { name: '💾 Save changes' }).click();
    const review = page.getByRole('dialog', { name: 'Review changes' });
    await review.waitFor();
    assert.equal(await review.locator('.q-td-review-summary').textContent(), '1 insert · 1 update · 1 delete — applied in a single transaction');
    const statements = await review.locator('.q-td-review-statement').allTextContents();
    const q = `"public"."${name}"`;
    assert.deepEqual(statements, [
      `deleteDELETE FROM ${q} WHERE "id" = '2'`,
      `updateUPDATE ${q} SET "name" = 'renamed ''one''' WHERE "id" = '1'`,
      `insertINSERT INTO ${q} ("id", "name") VALUES ('1000', 'new row')`,
    ]);
    await screenshot('table-data-review');
    await review.getByRole('button', { name: 'Apply' }).click();
    await toast(page, 'Saved: 1 inserted, 1 updated, 1 deleted');
    await page.waitForFunction(() => document.querySelector('[data-testid="edit-status"]')?.textContent === 'Double-click a cell to edit');

    assert.equal(psql(`SELECT id, name, coalesce(note, '<null>'), n FROM public.${name} WHERE id IN (1, 2, 1000) ORDER BY id`), "1|renamed 'one'|<null>|9007199254740993\n1000|new row|<null>|0");
    // The page was loaded again from the table.
    assert.equal(await cellOf(rowOfKey(view, ['id'], ['1']), 1).textContent(), "renamed 'one'");
    assert.doesNotMatch(await cellOf(rowOfKey(view, ['id'], ['1']), 1).getAttribute('class'), /q-td-dirty/);
    assert.equal(await rowOfKey(view, ['id'], ['2']).count(), 0);
    assert.equal(await view.locator('tr.q-td-inserted').count(), 0);
    await closeAllConnections(page);
  } finally {
    psql(`DROP TABLE IF EXISTS public.${name}`);
  }
}, { timeoutMs: 60_000 });

test('a row changed by another client after loading refuses the whole batch and nothing is written', async ({ server, page, screenshot }) => {
  const name = tableName('conflict');
  psql(`CREATE TABLE public.${name} (name text, qty int); INSERT INTO public.${name} VALUES ('a', 1), ('b', 2);`);
  try {
    await connect(page, server, 'TableData');
    const view = await openTable(page, name);
    await typeInto(page, cellOf(rowWith(view, 0, 'a'), 1), '5');
    await view.getByRole('button', { name: '➕ Add row' }).click();
    await typeInto(page, cellOf(view.locator('tr[data-key="+1"]'), 0), 'z');
    assert.equal(await editStatus(view), '2 pending edits (not yet saved)Revert all');

    psql(`UPDATE public.${name} SET qty = 99 WHERE name = 'a'`);

    await view.getByRole('button', { name: '💾 Save changes' }).click();
    const review = page.getByRole('dialog', { name: 'Review changes' });
    await review.waitFor();
    assert.match(await review.locator('.q-td-review-warning').first().textContent(), /^⚠ Row \(ctid=\(\d+,\d+\), xmin=\d+\) no longer exists\.$/);
    await review.getByRole('button', { name: 'Apply' }).click();
    const failure = page.getByRole('dialog', { name: 'Apply failed — nothing was changed' });
    await failure.waitFor();
    await failure.getByText('The transaction was rolled back. No rows were modified.').waitFor();
    assert.match(await failure.locator('.q-td-failure-message').textContent(), /refused: \[UPDATE .*\] would affect 0 row\(s\), expected 1 — the row may have been changed or removed by someone else/);
    await screenshot('table-data-refused');
    await failure.getByRole('button', { name: 'OK' }).click();

    assert.equal(psql(`SELECT name, qty FROM public.${name} ORDER BY name`), 'a|99\nb|2', 'the other client’s change stays and the new row was not inserted');
    assert.equal(await editStatus(view), '2 pending edits (not yet saved)Revert all', 'the staged changes are kept');
    await closeAllConnections(page);
  } finally {
    psql(`DROP TABLE IF EXISTS public.${name}`);
  }
});

test('a bytea cell is edited as its \\x text and read back exactly', async ({ server, page }) => {
  const name = tableName('bytes');
  psql(`CREATE TABLE public.${name} (id int PRIMARY KEY, raw bytea); INSERT INTO public.${name} VALUES (1, '\\xdeadbeef'), (2, NULL);`);
  try {
    await connect(page, server, 'TableData');
    const view = await openTable(page, name);
    const one = rowOfKey(view, ['id'], ['1']);
    assert.equal(await cellOf(one, 1).textContent(), '\\xdeadbeef');
    await typeInto(page, cellOf(one, 1), '\\x00ff10');
    await typeInto(page, cellOf(rowOfKey(view, ['id'], ['2']), 1), '\\x');
    await view.getByRole('button', { name: '💾 Save changes' }).click();
    const review = page.getByRole('dialog', { name: 'Review changes' });
    await review.getByRole('button', { name: 'Apply' }).click();
    await toast(page, 'Saved: 0 inserted, 2 updated, 0 deleted');
    assert.equal(psql(`SELECT id, encode(raw, 'hex'), raw IS NULL FROM public.${name} ORDER BY id`), '1|00ff10|f\n2||f');
    await page.waitForFunction(() => document.querySelector('[data-testid="edit-status"]')?.textContent === 'Double-click a cell to edit');
    assert.equal(await cellOf(rowOfKey(view, ['id'], ['1']), 1).textContent(), '\\x00ff10');
    assert.equal(await cellOf(rowOfKey(view, ['id'], ['2']), 1).textContent(), '\\x');
    await closeAllConnections(page);
  } finally {
    psql(`DROP TABLE IF EXISTS public.${name}`);
  }
});
