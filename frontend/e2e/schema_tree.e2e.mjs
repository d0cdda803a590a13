// The schema browser against the real PostgreSQL: lazy levels with counts and "(empty)", names
// that need quoting, the filter, every node kind's menu and the event each entry sends, the menu
// kept inside the window, the keyboard, refresh and a designer's change keeping open nodes, and
// "Go to Object…" revealing a table deep in a long folder.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { closeAllConnections, connect, openTreeNode as open, psql, schemaTree as tree, treeRow as row } from './page.mjs';

const odd = 'Tree "Q" É';
const quoted = `"${odd.replace(/"/g, '""')}"`;

function makeSchemas() {
  psql(`DROP SCHEMA IF EXISTS ${quoted} CASCADE; DROP SCHEMA IF EXISTS tree_empty CASCADE; DROP SCHEMA IF EXISTS tree_long CASCADE;
    CREATE SCHEMA ${quoted}; CREATE SCHEMA tree_empty; CREATE SCHEMA tree_long;
    CREATE TABLE ${quoted}."Mixed Case" (id int PRIMARY KEY);
    CREATE TABLE ${quoted}."ünïcode ""x""" (id int);
    CREATE VIEW ${quoted}.plain_v AS SELECT 1 AS one;
    CREATE MATERIALIZED VIEW ${quoted}.mat_v AS SELECT 2 AS two;
    CREATE FUNCTION ${quoted}.f(a integer) RETURNS int LANGUAGE sql AS 'SELECT a';
    CREATE FUNCTION ${quoted}.f(a text, b text) RETURNS text LANGUAGE sql AS 'SELECT a || b';
    CREATE PROCEDURE ${quoted}.p() LANGUAGE sql AS 'SELECT 1';
    CREATE SEQUENCE ${quoted}."Seq One";
    CREATE TYPE ${quoted}.mood AS ENUM ('ok', 'sad');
    CREATE TYPE ${quoted}.pt AS (x int, y int);
    DO $$ BEGIN FOR i IN 1..3000 LOOP EXECUTE format('CREATE TABLE tree_long.t%s (id int)', lpad(i::text, 4, '0')); END LOOP; END $$;`);
}

const item = (page, name) => tree(page).getByRole('treeitem', { name, exact: true });
const menuItems = (page) => page.getByRole('menu').getByRole('menuitem').allTextContents();

// Records every page event the tree may send, in order, on the page's document.
async function recordEvents(page) {
  await page.evaluate(() => {
    window.treeEvents = [];
    const names = ['object-selected', 'view-ddl', 'design-table', 'edit-constraints', 'design-view', 'drop-view', 'refresh-matview', 'design-function', 'drop-function', 'design-sequence', 'drop-sequence', 'design-type', 'add-enum-value', 'drop-type', 'schema-refreshed', 'reveal-object', 'export-table'];
    for (const n of names) document.addEventListener(`quorvel:${n}`, (e) => window.treeEvents.push([e.type, e.detail]));
  });
}
const takeEvents = (page) => page.evaluate(() => window.treeEvents.splice(0));

// Waits for a modal dialog and cancels every open one with Escape, newest first.
async function cancelDialogs(page) {
  const modals = page.locator('[data-modal="true"]');
  await modals.first().waitFor();
  for (let n = await modals.count(); n > 0; n = await modals.count()) {
    await page.keyboard.press('Escape');
    await page.waitForFunction((before) => document.querySelectorAll('[data-modal="true"]').length < before, n);
  }
}

const count = (page, key) => row(page, key).locator('.q-count').textContent();

test('schemas and folders load lazily with counts, quoted names and "(empty)", and the filter finds loaded objects', async ({ server, page, screenshot }) => {
  makeSchemas();
  await connect(page, server, 'Tree');
  await item(page, odd).waitFor();
  assert.equal(await row(page, `schema:${odd}`).getAttribute('aria-expanded'), 'false');
  assert.equal(await tree(page).locator(`[data-key^="folder:"]`).count(), 0, 'no folder before its schema is opened');

  await open(page, `schema:${odd}`);
  assert.deepEqual(await tree(page).locator('[aria-level="2"] .q-tree-label').allTextContents(), ['Tables', 'Views', 'Functions', 'Sequences', 'Types']);
  assert.equal(await row(page, `folder:${odd}:tables`).locator('.q-count').count(), 0, 'no count before the folder is listed');
  for (const kind of ['tables', 'views', 'functions', 'sequences', 'types']) await open(page, `folder:${odd}:${kind}`);
  assert.deepEqual(
    await Promise.all(['tables', 'views', 'functions', 'sequences', 'types'].map((k) => count(page, `folder:${odd}:${k}`))),
    ['2', '2', '3', '1', '2'],
  );
  assert.deepEqual(await tree(page).locator('[aria-level="3"] .q-tree-label').allTextContents(), [
    'Mixed Case', 'ünïcode "x"', 'mat_v', 'plain_v', 'f', 'f', 'p', 'Seq One', 'mood', 'pt',
  ]);
  assert.deepEqual(await tree(page).locator('.q-tree-function .q-tree-args').allTextContents(), ['(a integer)', '(a text, b text)', '()']);

  await open(page, 'schema:tree_empty');
  await open(page, 'folder:tree_empty:views');
  assert.equal(await count(page, 'folder:tree_empty:views'), '0');
  await tree(page).getByRole('treeitem', { name: '(empty)' }).waitFor();
  await screenshot('schema-tree');

  const filter = page.getByLabel('Filter loaded objects');
  await filter.fill('ÜNÏ');
  assert.deepEqual(await tree(page).locator('.q-tree-label').allTextContents(), ['ünïcode "x"']);
  assert.deepEqual(await tree(page).locator('.q-tree-where').allTextContents(), [`${odd} · Tables`]);
  await filter.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await filter.inputValue(), '', 'Enter on a match clears the filter');
  assert.equal(await tree(page).locator('[aria-selected="true"]').getAttribute('data-key'), `table:${odd}:ünïcode "x"`);
  assert.equal(await row(page, `folder:${odd}:tables`).getAttribute('aria-expanded'), 'true');
  await filter.fill('f');
  assert.deepEqual(await tree(page).locator('.q-tree-label').allTextContents(), ['f', 'f'], 'loaded names only (folders and schemas are no match)');
  await filter.fill('t0001');
  assert.equal(await tree(page).getByRole('treeitem').count(), 0, 'objects of folders never opened are not searched');
  await tree(page).getByText('No loaded object matches').waitFor();
  await filter.press('Escape');
  assert.equal(await filter.inputValue(), '');
  await item(page, 'Mixed Case').waitFor();
  await closeAllConnections(page);
});

test("each node kind's menu lists its entries and each entry sends its event; the menu stays inside the window", async ({ server, page }) => {
  await connect(page, server, 'Tree');
  await recordEvents(page);
  await open(page, `schema:${odd}`);
  for (const kind of ['tables', 'views', 'functions', 'sequences', 'types']) await open(page, `folder:${odd}:${kind}`);
  const s = odd;
  const cases = [
    [`folder:${s}:tables`, [['New table…', 'quorvel:design-table', { mode: 'create', schema: s }]]],
    [`folder:${s}:views`, [['New view…', 'quorvel:design-view', { mode: 'create', schema: s }]]],
    [`folder:${s}:functions`, [['New function…', 'quorvel:design-function', { mode: 'create', schema: s }]]],
    [`folder:${s}:sequences`, [['New sequence…', 'quorvel:design-sequence', { mode: 'create', schema: s }]]],
    [`folder:${s}:types`, [['New type…', 'quorvel:design-type', { schema: s }]]],
    [
      `table:${s}:Mixed Case`,
      [
        ['View Data', 'quorvel:object-selected', { type: 'table', schema: s, name: 'Mixed Case' }],
        ['View DDL', 'quorvel:view-ddl', { type: 'table', schema: s, name: 'Mixed Case' }],
        ['Design table…', 'quorvel:design-table', { mode: 'alter', schema: s, table: 'Mixed Case' }],
        ['Constraints & indexes…', 'quorvel:edit-constraints', { schema: s, table: 'Mixed Case' }],
        ['Export table…', 'quorvel:export-table', { schema: s, name: 'Mixed Case' }],
      ],
    ],
    [
      `view:${s}:plain_v`,
      [
        ['View DDL', 'quorvel:view-ddl', { type: 'view', schema: s, name: 'plain_v' }],
        ['Edit definition…', 'quorvel:design-view', { mode: 'alter', schema: s, name: 'plain_v', materialized: false }],
        ['Drop view…', 'quorvel:drop-view', { schema: s, name: 'plain_v', materialized: false }],
      ],
    ],
    [
      `view:${s}:mat_v`,
      [
        ['View DDL', 'quorvel:view-ddl', { type: 'matview', schema: s, name: 'mat_v' }],
        ['Edit definition…', 'quorvel:design-view', { mode: 'alter', schema: s, name: 'mat_v', materialized: true }],
        ['Refresh…', 'quorvel:refresh-matview', { schema: s, name: 'mat_v' }],
        ['Drop materialized view…', 'quorvel:drop-view', { schema: s, name: 'mat_v', materialized: true }],
      ],
    ],
    [
      `function:${s}:f(a text, b text)`,
      [
        ['View DDL', 'quorvel:view-ddl', { type: 'function', schema: s, name: 'f' }],
        ['Edit function…', 'quorvel:design-function', { mode: 'alter', schema: s, name: 'f', identityArgs: 'a text, b text', kind: 'function' }],
        ['Drop function…', 'quorvel:drop-function', { schema: s, name: 'f', identityArgs: 'a text, b text', kind: 'function' }],
      ],
    ],
    [
      `sequence:${s}:Seq One`,
      [
        ['View DDL', 'quorvel:view-ddl', { type: 'sequence', schema: s, name: 'Seq One' }],
        ['Alter sequence…', 'quorvel:design-sequence', { mode: 'alter', schema: s, name: 'Seq One' }],
        ['Drop sequence…', 'quorvel:drop-sequence', { schema: s, name: 'Seq One' }],
      ],
    ],
    [
      `type:${s}:mood`,
      [
        ['Add value…', 'quorvel:add-enum-value', { schema: s, name: 'mood' }],
        ['Drop type…', 'quorvel:drop-type', { schema: s, name: 'mood' }],
      ],
    ],
    [`type:${s}:pt`, [['Drop type…', 'quorvel:drop-type', { schema: s, name: 'pt' }]]],
  ];
  for (const [key, entries] of cases) {
    for (let i = 0; i < entries.length; i++) {
      await row(page, key).click({ button: 'right' });
      assert.deepEqual(await menuItems(page), entries.map((e) => e[0]), `menu of ${key}`);
      await page.getByRole('menu').getByRole('menuitem', { name: entries[i][0], exact: true }).click();
      const [[event, detail], ...more] = await takeEvents(page);
      assert.equal(more.length, 0, `${key} › ${entries[i][0]} sends one event`);
      // The DDL event carries the whole catalogue record; the test names only the keys it needs.
      if (event === 'quorvel:view-ddl') {
        assert.equal(detail.metadata.name, detail.name);
        if (detail.type === 'function') assert.equal(detail.metadata.identity_args, key.includes('a text') ? 'a text, b text' : '');
        delete detail.metadata;
      }
      assert.deepEqual([event, detail], [entries[i][1], entries[i][2]], `${key} › ${entries[i][0]}`);
      // A DDL or data tab opened meanwhile leaves the tree as it is; a designer or apply dialog that
      // opened is cancelled.
      if (event !== 'quorvel:view-ddl' && event !== 'quorvel:object-selected') await cancelDialogs(page);
    }
  }
  await row(page, `schema:${s}`).click({ button: 'right' });
  assert.equal(await page.getByRole('menu').count(), 0, 'a schema has no menu');

  // A right-click near the window's bottom-right corner.
  const size = page.viewportSize();
  await row(page, `view:${s}:mat_v`).dispatchEvent('contextmenu', { clientX: size.width - 3, clientY: size.height - 3, button: 2 });
  const box = await page.getByRole('menu').boundingBox();
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width - 4 + 0.5 && box.y + box.height <= size.height - 4 + 0.5, `menu inside the window: ${JSON.stringify(box)}`);
  await page.keyboard.press('Escape');
  await closeAllConnections(page);
});

test('the keyboard moves, opens, closes and opens the menu', async ({ server, page }) => {
  await connect(page, server, 'Tree');
  await recordEvents(page);
  await item(page, odd).waitFor();
  const selected = () => tree(page).locator('[aria-selected="true"]').getAttribute('data-key');
  await row(page, `schema:${odd}`).click();
  await row(page, `schema:${odd}`).click();
  assert.equal(await row(page, `schema:${odd}`).getAttribute('aria-expanded'), 'false');
  assert.equal(await selected(), `schema:${odd}`);
  await page.keyboard.press('ArrowRight');
  await row(page, `folder:${odd}:tables`).waitFor();
  await page.keyboard.press('ArrowRight');
  assert.equal(await selected(), `folder:${odd}:tables`);
  await page.keyboard.press('Enter');
  await item(page, 'Mixed Case').waitFor();
  await page.keyboard.press('ArrowDown');
  assert.equal(await selected(), `table:${odd}:Mixed Case`);
  assert.equal(await tree(page).getAttribute('aria-activedescendant'), await tree(page).locator('[aria-selected="true"]').getAttribute('id'));
  await page.keyboard.press('Shift+F10');
  assert.deepEqual(await menuItems(page), ['View Data', 'View DDL', 'Design table…', 'Constraints & indexes…', 'Export table…']);
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Export table…', 'ArrowUp wraps to the last entry');
  await page.keyboard.press('Escape');
  assert.equal(await tree(page).evaluate((el) => el === document.activeElement), true, 'Escape gives the focus back to the tree');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await selected(), `folder:${odd}:tables`);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await row(page, `folder:${odd}:tables`).getAttribute('aria-expanded'), 'false');
  await page.keyboard.press('ContextMenu');
  assert.deepEqual(await menuItems(page), ['New table…']);
  // The menu has the focus on its first entry: Enter chooses it.
  await page.keyboard.press('Enter');
  assert.deepEqual(await takeEvents(page), [['quorvel:design-table', { mode: 'create', schema: odd }]]);
  assert.equal(await page.getByRole('dialog', { name: 'New table' }).getByLabel('Schema').inputValue(), odd);
  await cancelDialogs(page);
  await closeAllConnections(page);
});

test('refresh and a designer\'s change keep the open nodes and show new objects', async ({ server, page }) => {
  makeSchemas();
  await connect(page, server, 'Tree');
  await recordEvents(page);
  await open(page, `schema:${odd}`);
  await open(page, `folder:${odd}:tables`);
  await open(page, `folder:${odd}:sequences`);
  await open(page, 'schema:tree_empty');
  psql(`CREATE TABLE ${quoted}."Added Later" (id int); CREATE SCHEMA IF NOT EXISTS "tree new"`);
  await page.getByRole('button', { name: 'Refresh schemas' }).click();
  await item(page, 'Added Later').waitFor();
  await item(page, 'tree new').waitFor();
  await page.waitForFunction(() => window.treeEvents.length > 0);
  assert.deepEqual(await takeEvents(page), [['quorvel:schema-refreshed', {}]]);
  const expanded = await tree(page).locator('[aria-expanded="true"]').evaluateAll((els) => els.map((e) => e.dataset.key));
  assert.deepEqual(expanded.sort(), [`schema:${odd}`, `folder:${odd}:tables`, `folder:${odd}:sequences`, 'schema:tree_empty'].sort());
  assert.equal(await count(page, `folder:${odd}:tables`), '3');

  // A designer's batch ran: the tree follows without a page reload.
  psql(`CREATE SEQUENCE ${quoted}."Seq Two"`);
  const connId = await page.evaluate(async () => {
    const reply = await (await fetch('/api/call', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ service: 'DBService', method: 'GetConnectionState', args: [] }) })).json();
    document.dispatchEvent(new CustomEvent('quorvel:schema-changed', { detail: { connId: reply.result.conn_id, affected: { schema: 'x', name: 'y' } } }));
    return reply.result.conn_id;
  });
  await item(page, 'Seq Two').waitFor();
  await page.waitForFunction(() => window.treeEvents.length > 0);
  assert.deepEqual(await takeEvents(page), [['quorvel:schema-refreshed', { connId }]]);
  assert.equal(await row(page, `folder:${odd}:tables`).getAttribute('aria-expanded'), 'true');
  psql('DROP SCHEMA "tree new"');
  await closeAllConnections(page);
});

test('a failed listing shows its error, and the next opening or refresh tries again', async ({ server, page }) => {
  await connect(page, server, 'Tree');
  await open(page, `schema:${odd}`);
  const logged = [];
  page.on('console', (m) => m.type() === 'error' && logged.push(m.text()));
  // The back end is unreachable for one kind of call at a time.
  const failing = async (method) =>
    page.route('**/api/call', (route) => (route.request().postData()?.includes(`"${method}"`) ? route.fulfill({ status: 503, body: 'unavailable' }) : route.continue()));

  await failing('ListTables');
  await row(page, `folder:${odd}:tables`).click();
  await tree(page).getByRole('treeitem', { name: 'Error loading items' }).waitFor();
  assert.ok(logged.some((l) => l.includes(`Error loading items of folder:${odd}:tables`)), logged.join('\n'));
  await page.unroute('**/api/call');
  await row(page, `folder:${odd}:tables`).click();
  await open(page, `folder:${odd}:tables`);
  await item(page, 'Mixed Case').waitFor();
  assert.equal(await tree(page).getByRole('treeitem', { name: 'Error loading items' }).count(), 0);

  await failing('ListSchemas');
  await page.getByRole('button', { name: 'Refresh schemas' }).click();
  await tree(page).getByRole('treeitem', { name: 'No items found.' }).waitFor();
  assert.ok(logged.some((l) => l.startsWith('Failed to load schemas')), logged.join('\n'));
  await page.unroute('**/api/call');
  await page.getByRole('button', { name: 'Refresh schemas' }).click();
  await item(page, 'Mixed Case').waitFor();
  assert.equal(await row(page, `schema:${odd}`).getAttribute('aria-expanded'), 'true', 'the open nodes come back with the schemas');
  await closeAllConnections(page);
});

test('"Go to Object…" reveals a table deep in a long folder, and a column shows its table', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Tree');
  await item(page, 'tree_long').waitFor();
  await page.keyboard.press('Control+p');
  const search = page.getByRole('combobox');
  await search.fill('tree_long.t2777');
  await page.getByRole('option').filter({ hasText: 'tree_long.t2777' }).first().waitFor();
  await page.keyboard.press('Enter');
  const target = row(page, 'table:tree_long:t2777');
  await target.waitFor();
  assert.equal(await target.getAttribute('aria-selected'), 'true');
  assert.deepEqual([await target.getAttribute('aria-posinset'), await target.getAttribute('aria-setsize')], ['2777', '3000']);
  const [treeBox, rowBox] = [await tree(page).boundingBox(), await target.boundingBox()];
  assert.ok(rowBox.y >= treeBox.y && rowBox.y + rowBox.height <= treeBox.y + treeBox.height, 'the revealed row is in view');
  const rendered = await tree(page).getByRole('treeitem').count();
  assert.ok(rendered < 120, `only the rows in view are rendered (${rendered})`);
  await screenshot('schema-tree-revealed');
  await tree(page).evaluate((el) => (el.scrollTop = 0));
  assert.equal(await count(page, 'folder:tree_long:tables'), '3000');

  await page.evaluate((schema) => document.dispatchEvent(new CustomEvent('quorvel:reveal-object', { detail: { kind: 'column', schema, name: 'id', table: 'Mixed Case' } })), odd);
  await page.waitForFunction((k) => document.querySelector('[aria-selected="true"][data-key]')?.dataset.key === k, `table:${odd}:Mixed Case`);
  assert.equal(await row(page, `folder:${odd}:tables`).getAttribute('aria-expanded'), 'true');
  await closeAllConnections(page);
  psql(`DROP SCHEMA ${quoted} CASCADE; DROP SCHEMA tree_empty CASCADE; DROP SCHEMA tree_long CASCADE`);
}, { timeoutMs: 60_000 });
