// Helpers shared by the page's end-to-end tests.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

// Opens the page with the token and waits for the shell to replace the splash.
export async function openPage(page, server) {
  await page.goto(server.url);
  await page.locator('#splash').waitFor({ state: 'detached', timeout: 10_000 });
  await page.getByRole('heading', { name: 'Connections' }).waitFor();
}

// The test server of scripts/lib/pg.sh; fails the test when its variables are missing.
export function pgServer() {
  const env = process.env;
  const need = ['HOST', 'PORT', 'USER', 'PASSWORD', 'DATABASE'].map((k) => `QUORVEL_TEST_PG_${k}`);
  const missing = need.filter((k) => !env[k]);
  assert.equal(missing.length, 0, `set ${missing.join(', ')} (scripts/lib/services.sh services_start)`);
  return {
    host: env.QUORVEL_TEST_PG_HOST,
    port: env.QUORVEL_TEST_PG_PORT,
    user: env.QUORVEL_TEST_PG_USER,
    password: env.QUORVEL_TEST_PG_PASSWORD,
    database: env.QUORVEL_TEST_PG_DATABASE,
  };
}

// Fills the open connection form.
export async function fillProfile(page, p) {
  await page.getByLabel('Connection Name *').fill(p.name);
  await page.getByLabel('Host *').fill(p.host);
  await page.getByLabel('Port *').fill(String(p.port));
  await page.getByLabel('Database *').fill(p.database);
  await page.getByLabel('Username *').fill(p.user);
  await page.getByLabel('Password', { exact: true }).fill(p.password);
  if (p.group) await page.getByLabel('Group').fill(p.group);
  if (p.color) await page.getByRole('radio', { name: p.color }).click();
  if (p.readOnly) await page.getByLabel(/^Read-only \(safe mode\)/).check();
}

// Creates a profile through the form and waits for the list.
export async function createProfile(page, p) {
  await page.getByRole('button', { name: '+ New Connection' }).click();
  await page.getByRole('heading', { name: 'New Connection' }).waitFor();
  await fillProfile(page, p);
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.getByRole('heading', { name: 'Connections' }).waitFor();
  await card(page, p.name).waitFor();
}

export const card = (page, name) => page.locator(`.q-card[data-profile="${name}"]`);
export const statusLine = (page) => page.getByTestId('status-line');
export const serverRows = (page) => page.locator('.q-server');

// Waits until the status line reads `pattern`.
export async function waitStatus(page, pattern) {
  await page.waitForFunction(
    ([source, flags]) => new RegExp(source, flags).test(document.querySelector('[data-testid="status-line"]')?.textContent ?? ''),
    [pattern.source, pattern.flags],
    { timeout: 15_000 },
  );
}

// Closes every open connection through the servers panel and waits for the list.
export async function closeAll(page) {
  while ((await serverRows(page).count()) > 0) {
    const before = await serverRows(page).count();
    await serverRows(page).first().getByRole('button', { name: /^Close connection/ }).click();
    await page.waitForFunction((n) => document.querySelectorAll('.q-server').length < n, before, { timeout: 15_000 });
  }
}

// The query workspace.

export const gridStatus = (page) => page.getByTestId('grid-status');
export const resultMessage = (page) => page.getByTestId('result-message');
export const activeTab = (page) => page.locator('.q-tab.q-active');

// Opens the page and connects the profile `name`, creating it first when it is missing.
export async function connect(page, server, name) {
  await openPage(page, server);
  await page.locator('.q-card, .q-empty').first().waitFor();
  if ((await card(page, name).count()) === 0) await createProfile(page, { ...pgServer(), name });
  await card(page, name).getByRole('button', { name: 'Connect' }).click();
  await waitStatus(page, new RegExp(`^${name} · `));
  await page.locator('.q-workspace .q-editor .cm-content').waitFor();
}

// Replaces the editor's text.
export async function setSql(page, sql) {
  await page.locator('.q-editor .cm-content').click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.keyboard.insertText(sql);
  await page.keyboard.press('Escape');
}

// The editor's text (its placeholder reads as empty).
export const editorText = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.q-editor .cm-line')].map((l) => (l.querySelector('.cm-placeholder') ? '' : l.textContent)).join('\n'));

// Runs the editor's whole SQL with shift+mod+Enter and waits for the run to end: first for the
// editor's run request (by then the tab shows that it runs), then for Execute to come back.
export async function run(page, sql) {
  await setSql(page, sql);
  await page.evaluate(() => {
    window.quorvelRunRequested = false;
    document.addEventListener('quorvel:execute-query', () => (window.quorvelRunRequested = true), { once: true });
  });
  await page.keyboard.press('Control+Shift+Enter');
  await page.waitForFunction(() => window.quorvelRunRequested, null, { timeout: 5_000 });
  await page.getByRole('button', { name: '▶ Execute' }).waitFor({ timeout: 20_000 });
}

// The texts of the rendered grid row at a display position.
export const rowCells = (page, position) => page.locator(`.q-grid [data-row="${position}"] [role=gridcell]`).allTextContents();

// Closes every open connection, confirming where tabs hold SQL.
export async function closeAllConnections(page) {
  while ((await serverRows(page).count()) > 0) {
    const before = await serverRows(page).count();
    await serverRows(page).first().getByRole('button', { name: /^Close connection/ }).click();
    const confirm = page.getByRole('dialog', { name: 'Close connection?' });
    if (await confirm.waitFor({ timeout: 1_000 }).then(() => true, () => false)) await confirm.getByRole('button', { name: 'Close connection' }).click();
    await page.waitForFunction((n) => document.querySelectorAll('.q-server').length < n, before, { timeout: 15_000 });
  }
}

// The schema browser.

export const schemaTree = (page) => page.getByRole('tree', { name: 'Schemas' });
// The tree's row of the node `key` ("schema:s", "folder:s:tables", "table:s:t", ...).
export const treeRow = (page, key) => schemaTree(page).locator(`[data-key="${key.replace(/["\\]/g, '\\$&')}"]`);

// Opens the node `key` by clicking it unless it is open, and waits for its children to be listed.
export async function openTreeNode(page, key) {
  const r = treeRow(page, key);
  if ((await r.getAttribute('aria-expanded')) !== 'true') await r.click();
  await page.waitForFunction((k) => {
    const el = [...document.querySelectorAll('[data-key]')].find((e) => e.dataset.key === k);
    return el?.getAttribute('aria-expanded') === 'true' && !el.querySelector('.q-spin');
  }, key);
}

// Runs SQL on the test server as its owner, outside the page; the rows, one per line, fields
// separated by "|". Throws with psql's message when it fails. `database` names another database
// of the server; `admin` runs as the superuser (creating and dropping databases).
export function psql(sql, { database, admin = false } = {}) {
  const pg = pgServer();
  const user = admin ? process.env.QUORVEL_TEST_PG_ADMIN_USER : pg.user;
  const password = admin ? process.env.QUORVEL_TEST_PG_ADMIN_PASSWORD : pg.password;
  assert.ok(user && password, 'set QUORVEL_TEST_PG_ADMIN_USER and _ADMIN_PASSWORD (scripts/lib/services.sh services_start)');
  const r = spawnSync('psql', ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-h', pg.host, '-p', String(pg.port), '-U', user, '-d', database ?? pg.database], {
    input: sql,
    encoding: 'utf8',
    env: { ...process.env, PGPASSWORD: password, PGCONNECT_TIMEOUT: '10', PGOPTIONS: '-c client_min_messages=warning' },
  });
  if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}\n--- SQL ---\n${sql}`);
  return r.stdout.trimEnd();
}
