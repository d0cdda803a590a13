// The query workspace against the real PostgreSQL: streaming, virtual scrolling, sorting,
// cancelling, statements, errors, parallel tabs, connection switching, history, saved queries
// with parameters and formatting.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { activeTab, card, closeAllConnections, connect, createProfile, editorText, gridStatus, openTreeNode, pgServer, resultMessage, rowCells, run, serverRows, setSql, treeRow, waitStatus } from './page.mjs';

// Waits until the editor holds `want` (for changes that finish after a click, such as
// formatting, whose formatter loads on first use); fails with the text it last held.
async function editorTextBecomes(page, want) {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline && (await editorText(page)) !== want) await page.waitForTimeout(25);
  assert.equal(await editorText(page), want);
}

test('100,000 streamed rows arrive, scroll, sort and keep large integers exact', async ({ server, page, screenshot }) => {
  await page.emulateMedia({ colorScheme: 'dark' });
  await connect(page, server, 'Workspace');
  assert.equal(await activeTab(page).locator('.q-tab-title').textContent(), 'Query 1');
  await run(page, "select g as n, g::int8 * 1000000000000 + 7 as big, 'row ' || g as label, (g % 3 = 0)::text as flag from generate_series(1, 150000) g");
  await gridStatus(page).filter({ hasText: /^100000 rows · \d+ ms · truncated$/ }).waitFor({ timeout: 30_000 });
  assert.equal(await gridStatus(page).locator('span').getAttribute('title'), 'Row limit reached — showing the first 100000 rows');
  assert.deepEqual(await rowCells(page, 0), ['1', '1000000000007', 'row 1', 'false']);
  const rendered = await page.locator('.q-grid [data-row]').count();
  assert.ok(rendered > 0 && rendered < 80, `only the rows in view are rendered (${rendered})`);
  await screenshot('workspace-streamed');

  await page.getByTestId('grid').evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.locator('.q-grid [data-row="99999"]').waitFor();
  assert.deepEqual(await rowCells(page, 99999), ['100000', '100000000000000007', 'row 100000', 'false']);
  await screenshot('workspace-scrolled-bottom');

  await page.locator('.q-grid [role=columnheader]', { hasText: 'big' }).getByRole('button').click();
  assert.equal(await page.locator('.q-grid [role=columnheader][aria-sort="ascending"]').textContent(), 'big ▲');
  await page.locator('.q-grid [role=columnheader]', { hasText: 'big' }).getByRole('button').click();
  await page.locator('.q-grid [role=columnheader][aria-sort="descending"]').waitFor();
  assert.equal(await page.getByTestId('grid').evaluate((el) => el.scrollTop), 0, 'sorting scrolls to the top');
  assert.deepEqual(await rowCells(page, 0), ['100000', '100000000000000007', 'row 100000', 'false']);
  await page.locator('.q-grid [data-row="1"]').click();
  await page.locator('.q-grid [data-row="3"]').click({ modifiers: ['Shift'] });
  assert.equal(await page.locator('.q-grid [data-row][aria-selected="true"]').count(), 3);
  await screenshot('workspace-sorted');
  await page.locator('.q-grid [data-row="2"]').click({ button: 'right' });
  const menu = page.getByRole('menu');
  // Copying and exporting in the four formats go through the back end's export service.
  assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), [
    'Copy with headers',
    ...['CSV', 'JSON', 'Markdown', 'SQL INSERT'].map((f) => `Copy as ${f}`),
    ...['CSV', 'JSON', 'Markdown', 'SQL INSERT'].map((f) => `Export to ${f} file…`),
  ]);
  await page.keyboard.press('Escape');
  assert.equal(await page.getByRole('button', { name: /Save As/ }).count(), 1);
  await closeAllConnections(page);
});

test('cancel, a statement, a syntax error and two tabs running at once', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Workspace');
  await setSql(page, 'select pg_sleep(30)');
  await page.getByRole('button', { name: '▶ Execute' }).click();
  const cancel = page.getByRole('button', { name: '■ Cancel' });
  await cancel.waitFor();
  await activeTab(page).locator('.q-spin').waitFor();
  const started = Date.now();
  await cancel.click();
  await resultMessage(page).filter({ hasText: 'Query cancelled' }).waitFor({ timeout: 10_000 });
  console.log(`    cancel shown after ${Date.now() - started} ms`);
  assert.match(await resultMessage(page).textContent(), /The running query was cancelled\./);

  await run(page, "drop schema if exists ws_e2e cascade; create schema ws_e2e; create table ws_e2e.items(id int primary key, name text); insert into ws_e2e.items select g, 'item ' || g from generate_series(1, 5) g");
  await run(page, "update ws_e2e.items set name = name || '!'");
  assert.match(await resultMessage(page).textContent(), /^5 rows affected · \d+ msNo data to display\.$/);

  await run(page, 'select 1;\nselec 2');
  const lines = await resultMessage(page).locator('div').allTextContents();
  assert.deepEqual(lines, ['Execution failed', 'Statement 2: ERROR: 42601 — syntax error at or near "selec"', 'Position: 11']);
  assert.equal(await page.locator('.q-editor .cm-error-position').textContent(), 'selec');
  await screenshot('workspace-error');

  await setSql(page, 'select pg_sleep(1.5), 1 as first_tab');
  await page.getByRole('button', { name: '▶ Execute' }).click();
  await page.getByRole('button', { name: 'New query tab' }).click();
  await setSql(page, 'select pg_sleep(1.5), 2 as second_tab');
  await page.getByRole('button', { name: '▶ Execute' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.q-tab .q-spin').length === 2);
  await screenshot('workspace-two-running');
  await page.waitForFunction(() => document.querySelectorAll('.q-tab .q-spin').length === 0, null, { timeout: 20_000 });
  assert.deepEqual(await page.locator('.q-grid [role=columnheader]').allTextContents(), ['pg_sleep', 'second_tab']);
  assert.deepEqual(await rowCells(page, 0), ['', '2']);
  await page.locator('.q-tab', { hasText: 'Query 1' }).click();
  assert.deepEqual(await page.locator('.q-grid [role=columnheader]').allTextContents(), ['pg_sleep', 'first_tab']);
  assert.deepEqual(await rowCells(page, 0), ['', '1']);

  // A tab closed while it runs: its statement is cancelled and its late events change nothing.
  await page.locator('.q-tab', { hasText: 'Query 2' }).click();
  await setSql(page, 'select g, pg_sleep(0.0002) from generate_series(1, 5000) g');
  await page.getByRole('button', { name: '▶ Execute' }).click();
  await activeTab(page).locator('.q-spin').waitFor();
  await activeTab(page).getByRole('button', { name: /^Close/ }).click();
  await page.getByRole('dialog', { name: 'Close tab?' }).getByRole('button', { name: 'Close tab' }).click();
  await page.waitForTimeout(1500);
  assert.deepEqual(await page.locator('.q-tab .q-tab-title').allTextContents(), ['Query 1']);
  assert.deepEqual(await page.locator('.q-grid [role=columnheader]').allTextContents(), ['pg_sleep', 'first_tab']);
  await closeAllConnections(page);
});

test('switching connection and back restores tabs; the history reopens a run', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Workspace');
  await run(page, 'select 41 + 1 as answer');
  await gridStatus(page).filter({ hasText: /^1 row · \d+ ms$/ }).waitFor();
  await page.getByRole('button', { name: /Connections/ }).last().click();
  if ((await card(page, 'Workspace B').count()) === 0) await createProfile(page, { ...pgServer(), name: 'Workspace B', color: 'Green' });
  await card(page, 'Workspace B').getByRole('button', { name: 'Connect' }).click();
  await waitStatus(page, /^Workspace B · /);
  await page.locator('.q-workspace .q-editor .cm-content').waitFor();
  assert.deepEqual(await page.locator('.q-tab .q-tab-title').allTextContents(), ['Query 2']);
  assert.equal(await editorText(page), '');
  await run(page, "select 'other' as side");

  await serverRows(page).filter({ hasText: /^Workspace(?! B)/ }).click();
  await waitStatus(page, /^Workspace · /);
  assert.deepEqual(await page.locator('.q-tab .q-tab-title').allTextContents(), ['Query 1']);
  assert.equal(await editorText(page), 'select 41 + 1 as answer');
  assert.deepEqual(await rowCells(page, 0), ['42']);
  await screenshot('workspace-restored');

  await page.getByRole('button', { name: '🕘 History' }).click();
  const panel = page.getByRole('dialog', { name: 'Query History' });
  await panel.waitFor();
  await panel.locator('.q-history-row').first().waitFor();
  await panel.getByPlaceholder('Filter SQL…').fill("'OTHER'");
  assert.equal(await panel.locator('.q-history-row').count(), 1);
  assert.match(await panel.locator('.q-history-row').textContent(), /Workspace B.*1 row · \d+ ms/);
  await screenshot('workspace-history');
  await panel.locator('.q-history-row').click();
  await panel.waitFor({ state: 'detached' });
  assert.equal(await editorText(page), "select 'other' as side");
  assert.equal(await page.locator('.q-tab').count(), 2);
  await closeAllConnections(page);
});

test('a saved query with a parameter opens filled in; formatting uses lower-case keywords', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Workspace');
  await setSql(page, 'select :id::int as id, :id + 1 as next, 1::text as t');
  await page.getByRole('button', { name: '★ Saved' }).click();
  const panel = page.getByRole('dialog', { name: 'Saved Queries' });
  await panel.getByRole('button', { name: 'Save current query…' }).click();
  await panel.getByLabel('Name *').fill('By id');
  await panel.getByLabel('Folder').fill('E2E');
  await panel.getByLabel('Tags').fill('one, two,');
  await panel.getByRole('button', { name: 'Save query' }).click();
  await page.getByText('Query saved').waitFor();
  await panel.locator('.q-saved-group[aria-label="E2E"] .q-saved-row', { hasText: 'By id' }).waitFor();
  await screenshot('workspace-saved');
  await panel.locator('.q-saved-row', { hasText: 'By id' }).getByRole('button', { name: '↪ Open' }).click();
  const prompt = page.getByRole('dialog', { name: 'Fill query parameters' });
  await prompt.waitFor();
  assert.deepEqual(await prompt.locator('.q-field-label').allTextContents(), [':id']);
  await prompt.getByPlaceholder('value for :id').fill('41');
  await prompt.getByRole('button', { name: 'Use values' }).click();
  await prompt.waitFor({ state: 'detached' });
  assert.equal(await editorText(page), 'select 41::int as id, 41 + 1 as next, 1::text as t');
  await page.keyboard.press('Control+Enter');
  await gridStatus(page).filter({ hasText: /^1 row/ }).waitFor();
  assert.deepEqual(await rowCells(page, 0), ['41', '42', '1']);
  await run(page, "select 12345678901234567890.123456789::numeric as n, 9223372036854775807::int8 as m, '{\"k\": 9007199254740993}'::jsonb as j, null as z");
  assert.deepEqual(await rowCells(page, 0), ['12345678901234567890.123456789', '9223372036854775807', '{"k":9007199254740993}', 'NULL']);

  await page.evaluate(() => localStorage.setItem('quorvel:formatOptions', JSON.stringify({ keywordCase: 'lower', indentWidth: 2 })));
  await setSql(page, 'SELECT a, b FROM t WHERE x = 1');
  await page.getByRole('button', { name: '✨ Format' }).click();
  await editorTextBecomes(page, 'select\n  a,\n  b\nfrom\n  t\nwhere\n  x = 1');
  await screenshot('workspace-formatted');
  await page.evaluate(() => localStorage.removeItem('quorvel:formatOptions'));
  await run(page, 'drop schema if exists ws_e2e cascade');
  await closeAllConnections(page);
});

test('Go to Object opens the data of tables, columns\' tables, materialized views and sequences and the DDL of views; the tree shows the DDL of the others; completion offers schema, table and column names', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Workspace');
  await run(
    page,
    `drop schema if exists ws_search cascade; create schema ws_search;
     create table ws_search.customers(id int primary key, name text);
     create table ws_search."Order Items"(id int, "Unit Price" numeric(10,2));
     create view ws_search.big_orders as select id, "Unit Price" from ws_search."Order Items" where "Unit Price" > 100;
     create materialized view ws_search.order_totals as select sum("Unit Price") as total from ws_search."Order Items";
     create function ws_search.total(a int) returns int language sql as 'select a';
     create sequence ws_search.invoice_no start 1000 owned by ws_search.customers.id`,
  );
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('quorvel:schema-refreshed', { detail: {} })));
  const search = page.getByRole('dialog', { name: 'Go to Object' });
  const pick = async (query, display) => {
    await page.keyboard.press('Control+p');
    await search.getByPlaceholder('Go to object…').fill(query);
    await search.locator('.q-palette-row').first().filter({ hasText: display }).waitFor();
    await page.keyboard.press('Enter');
    await search.waitFor({ state: 'detached' });
  };

  await page.keyboard.press('Control+p');
  await search.getByPlaceholder('Go to object…').fill('custmrs');
  await search.locator('.q-palette-row').first().filter({ hasText: 'ws_search.customers' }).waitFor();
  assert.equal(await search.locator('.q-palette-row').first().locator('.q-kind-chip').textContent(), 'table');
  await screenshot('workspace-object-search');
  await page.keyboard.press('Escape');
  const viewer = page.getByTestId('ddl-viewer');
  // Waits until the active tab is the DDL tab `title` showing DDL that matches `ddl`.
  const ddlTab = async (title, badge, ddl) => {
    await activeTab(page).filter({ hasText: title }).waitFor();
    await viewer.locator('.cm-content').filter({ hasText: ddl }).waitFor();
    assert.equal(await activeTab(page).locator('.q-tab-title').textContent(), title);
    assert.equal(await viewer.locator('.q-badge').textContent(), badge);
  };
  // Tables, columns, materialized views and sequences open their data; a column its table's.
  const dataTab = async (name) => {
    const view = page.getByRole('region', { name: `Table data of ${name}` });
    await view.getByTestId('table-grid').waitFor();
    assert.equal(await activeTab(page).locator('.q-tab-title').textContent(), name);
    return view;
  };
  await pick('custmrs', 'ws_search.customers');
  await dataTab('ws_search.customers');
  await pick('unitprice', 'ws_search.Order Items.Unit Price');
  await dataTab('ws_search.Order Items');
  // A column of a table whose data tab is open goes back to that tab.
  await pick('customers.name', 'ws_search.customers.name');
  await dataTab('ws_search.customers');
  await pick('order_totals', 'ws_search.order_totals');
  const totals = await dataTab('ws_search.order_totals');
  assert.equal(await totals.getByRole('note').textContent(), '🔒 Materialized views are not editable.');
  await pick('invoice_no', 'ws_search.invoice_no');
  await dataTab('ws_search.invoice_no');
  assert.equal(await page.locator('.q-tab').count(), 5);

  // Their DDL: from the schema browser's "View DDL".
  await openTreeNode(page, 'schema:ws_search');
  for (const folder of ['tables', 'views', 'sequences']) await openTreeNode(page, `folder:ws_search:${folder}`);
  const viewDdl = async (key) => {
    await treeRow(page, key).click({ button: 'right' });
    await page.getByRole('menu').getByRole('menuitem', { name: 'View DDL', exact: true }).click();
  };
  await viewDdl('table:ws_search:customers');
  await ddlTab('ws_search.customers', 'Table', /CREATE TABLE .*customers/);
  await viewDdl('view:ws_search:order_totals');
  await ddlTab('ws_search.order_totals', 'Materialized view', /CREATE MATERIALIZED VIEW .*order_totals/);
  await viewDdl('sequence:ws_search:invoice_no');
  await ddlTab('ws_search.invoice_no', 'Sequence', /CREATE SEQUENCE "ws_search"\."invoice_no" AS bigint .*START WITH 1000 .*OWNED BY ws_search\.customers\.id;/);
  assert.equal(await page.locator('.q-tab').count(), 8);
  while ((await page.locator('.q-tab').count()) > 1) {
    const before = await page.locator('.q-tab').count();
    await page.locator('.q-tab').last().getByRole('button', { name: /^Close / }).click();
    await page.waitForFunction((n) => document.querySelectorAll('.q-tab').length < n, before);
  }

  await pick('big_orders', 'ws_search.big_orders');
  await viewer.locator('.q-ddl-editor .cm-content').waitFor();
  assert.equal(await activeTab(page).locator('.q-tab-title').textContent(), 'ws_search.big_orders');
  assert.equal(await activeTab(page).locator('.q-tab-kind').textContent(), '◇');
  assert.equal(await viewer.locator('.q-badge').textContent(), 'View');
  assert.match(await viewer.locator('.cm-content').textContent(), /big_orders.*Unit Price/);
  assert.ok((await viewer.locator('.cm-gutters .cm-lineNumbers').count()) > 0, 'the DDL has line numbers');
  await screenshot('workspace-ddl-tab');
  await viewer.getByRole('button', { name: '✕ Close' }).click();
  await viewer.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.q-tab').count(), 1);

  const options = page.locator('.cm-tooltip-autocomplete li');
  const complete = async (sql, wanted) => {
    await setSql(page, sql);
    await page.keyboard.press('Control+Space');
    await options.filter({ hasText: new RegExp(`^${wanted}`) }).first().waitFor();
  };
  await complete('select * from ws_sea', 'ws_search');
  await complete('select * from ws_search.', 'Order Items');
  assert.ok((await options.allTextContents()).some((t) => t.startsWith('customers')));
  await screenshot('workspace-completion');
  await options.filter({ hasText: /^Order Items/ }).first().click();
  assert.equal(await editorText(page), 'select * from ws_search."Order Items"');
  await page.keyboard.insertText('.');
  await page.keyboard.press('Control+Space');
  await options.filter({ hasText: /^Unit Price/ }).first().waitFor();
  await page.keyboard.press('Escape');
  await run(page, 'drop schema if exists ws_search cascade');
  await closeAllConnections(page);
}, { timeoutMs: 60_000 });
