// Nothing typed is lost: the text of a query tab follows the editor through every rebuild of
// the editor.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { activeTab, closeAllConnections, connect, editorText } from './page.mjs';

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
