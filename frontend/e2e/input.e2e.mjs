// Nothing typed is lost: the text of a query tab follows the editor through every rebuild of
// the editor; the connection form takes no input before the profile it edits has loaded.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { activeTab, card, closeAllConnections, connect, createProfile, editorText, openPage, pgServer } from './page.mjs';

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
