// Nothing typed is lost: the text of a query tab follows the editor through every rebuild of
// the editor, a connection opened again under the same id and a reload of the page; the connection form takes no input before the profile it edits has loaded.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { activeTab, card, closeAllConnections, connect, createProfile, editorText, openPage, pgServer, run, setSql, statusLine, waitStatus } from './page.mjs';

const nav = (page) => page.getByRole('navigation', { name: 'Navigation' });

// Leaves the workspace for the connection list and comes back to it.
async function throughTheList(page) {
  await nav(page).getByRole('button', { name: 'Connections' }).click();
  await page.getByRole('heading', { name: 'Connections' }).waitFor();
  await nav(page).getByRole('button', { name: 'Query' }).click();
  await page.locator('.q-workspace .q-editor .cm-content').waitFor();
}

test('text typed after the editor is rebuilt is asked about on close and kept', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Input');
  await throughTheList(page);
  await page.locator('.q-editor .cm-content').click();
  await page.keyboard.type('select 1');
  await throughTheList(page);
  await page.locator('.q-editor .cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' + 1');
  await activeTab(page).getByRole('button', { name: /^Close/ }).click();
  const question = page.getByRole('dialog', { name: 'Close tab?' });
  await question.waitFor();
  await screenshot('input-close-question');
  await question.getByRole('button', { name: 'Cancel' }).click();
  await question.waitFor({ state: 'detached' });
  assert.deepEqual(await page.locator('.q-tab .q-tab-title').allTextContents(), ['Query 1']);
  assert.equal(await editorText(page), 'select 1 + 1');
  await closeAllConnections(page);
});

test('the edit form is read-only until its profile has loaded; Save then changes that profile', async ({ server, page, screenshot }) => {
  await openPage(page, server);
  await page.locator('.q-card, .q-empty').first().waitFor();
  if ((await card(page, 'Input Form').count()) === 0) await createProfile(page, { ...pgServer(), name: 'Input Form' });
  // Hold the profile's answer until the form has been looked at.
  let release;
  const held = new Promise((done) => (release = done));
  await page.route('**/api/call', async (route) => {
    if (JSON.parse(route.request().postData() ?? '{}').method === 'GetConnection') await held;
    await route.continue();
  });
  await card(page, 'Input Form').focus();
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: 'Edit Connection' }).waitFor();
  await page.getByRole('status').filter({ hasText: 'Loading…' }).waitFor();
  assert.ok(await page.getByLabel('Connection Name *').isDisabled());
  assert.ok(await page.getByRole('button', { name: 'Save', exact: true }).isDisabled());
  await screenshot('input-form-loading');
  release();
  const name = page.getByLabel('Connection Name *');
  await page.waitForFunction(() => document.querySelector('#q-f-name')?.value === 'Input Form');
  assert.ok(await name.isEnabled());
  await name.fill('Input Form 2');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await card(page, 'Input Form 2').waitFor();
  assert.equal(await card(page, 'Input Form').count(), 0);
});

test('switching safe mode or connecting an open profile again keeps its tabs and their text, asking first about an open transaction', async ({ server, page, screenshot }) => {
  const pg = pgServer();
  await openPage(page, server);
  await page.locator('.q-card, .q-empty').first().waitFor();
  if ((await card(page, 'Input Guarded').count()) === 0) await createProfile(page, { ...pg, name: 'Input Guarded', readOnly: true });
  await card(page, 'Input Guarded').getByRole('button', { name: 'Connect' }).click();
  await waitStatus(page, /^Input Guarded · .*READ-ONLY$/);
  await setSql(page, 'select 1 as first');
  await page.keyboard.press('Control+n');
  await page.locator('.q-tab .q-tab-title', { hasText: 'Query 2' }).waitFor();
  await setSql(page, 'select 2 as second');
  const titles = () => page.locator('.q-tab .q-tab-title').allTextContents();
  const expectKept = async () => {
    assert.deepEqual(await titles(), ['Query 1', 'Query 2']);
    assert.equal(await editorText(page), 'select 2 as second');
    await page.locator('.q-tab', { hasText: 'Query 1' }).click();
    await page.locator('.q-editor .cm-line', { hasText: 'select 1 as first' }).waitFor();
    await page.locator('.q-tab', { hasText: 'Query 2' }).click();
    await page.locator('.q-editor .cm-line', { hasText: 'select 2 as second' }).waitFor();
  };

  await statusLine(page).getByRole('button', { name: 'READ-ONLY' }).click();
  await page.getByRole('dialog', { name: 'Disable safe mode?' }).getByRole('button', { name: 'Allow writes' }).click();
  await waitStatus(page, new RegExp(`^Input Guarded · (PostgreSQL [\\d.]+ · )?${pg.database}$`));
  await expectKept();
  await screenshot('input-safe-mode-kept');

  // Opening it again ends the tabs' sessions: an open transaction is asked about first, and
  // Cancel leaves the connection and the transaction as they were.
  await page.locator('.q-tab', { hasText: 'Query 1' }).click();
  await run(page, 'begin');
  const txMark = page.locator('.q-tab', { hasText: 'Query 1' }).locator('.q-tab-tx');
  await txMark.waitFor();
  await setSql(page, 'select 1 as first');
  await page.locator('.q-tab', { hasText: 'Query 2' }).click();
  await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Connections' }).click();
  const question = page.getByRole('dialog', { name: 'Open transaction' });
  await card(page, 'Input Guarded').getByRole('button', { name: 'Connect' }).click();
  await question.waitFor();
  assert.match(await question.locator('.q-dialog-body').textContent(), /“Query 1” has an open transaction\. Roll it back or commit it before the connection is opened again\?/);
  await question.getByRole('button', { name: 'Cancel' }).click();
  await question.waitFor({ state: 'detached' });
  await waitStatus(page, new RegExp(`^Input Guarded · (PostgreSQL [\\d.]+ · )?${pg.database}$`));
  await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Query' }).click();
  await txMark.waitFor();

  await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Connections' }).click();
  await card(page, 'Input Guarded').getByRole('button', { name: 'Connect' }).click();
  await question.getByRole('button', { name: 'Roll back' }).click();
  await page.locator('.q-workspace .q-editor .cm-content').waitFor();
  await waitStatus(page, /^Input Guarded · .*READ-ONLY$/);
  await expectKept();
  await closeAllConnections(page);
});

test('the query tabs of an open connection come back with their text after a reload', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Input Reload');
  await setSql(page, 'select 3 as kept');
  await page.keyboard.press('Control+n');
  await page.locator('.q-tab .q-tab-title', { hasText: 'Query 2' }).waitFor();
  await page.locator('.q-editor .cm-content').click();
  await page.keyboard.type('select 4');
  await page.reload();
  await page.locator('.q-workspace .q-editor .cm-line', { hasText: 'select 4' }).waitFor();
  assert.deepEqual(await page.locator('.q-tab .q-tab-title').allTextContents(), ['Query 1', 'Query 2']);
  await screenshot('input-reloaded');
  await page.locator('.q-tab', { hasText: 'Query 1' }).click();
  await page.locator('.q-editor .cm-line', { hasText: 'select 3 as kept' }).waitFor();
  assert.equal(await editorText(page), 'select 3 as kept');
  await closeAllConnections(page);
});
