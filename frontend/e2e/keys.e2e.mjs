// The keyboard: dialogs whose safe answer has the focus, Escape, forms that ask before their
// changes are thrown away, and the keys inside the SQL editor (the shell's shortcuts, Tab,
// mod+Enter on the statement under the cursor).
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { activeTab, closeAllConnections, connect, editorText, gridStatus, resultMessage, rowCells, run, setSql } from './page.mjs';

const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent ?? '');
const focusInEditor = (page) => page.evaluate(() => document.activeElement?.closest('.q-editor .cm-editor') !== null);
const headers = (page) => page.locator('.q-grid [role=columnheader]').allTextContents();

test('Enter on a confirmation takes the safe answer, Escape cancels, a changed form asks before it goes', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Keys');
  await run(page, 'select 1 as keys_history');
  await gridStatus(page).filter({ hasText: /^1 row/ }).waitFor();

  await page.keyboard.press('Control+w');
  const closeQuestion = page.getByRole('dialog', { name: 'Close tab?' });
  await closeQuestion.waitFor();
  assert.equal(await focusedText(page), 'Cancel');
  await screenshot('keys-close-question');
  await page.keyboard.press('Enter');
  await closeQuestion.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.q-tab').count(), 1, 'Enter keeps the tab');
  assert.equal(await editorText(page), 'select 1 as keys_history', 'and its text');
  await page.keyboard.press('Control+w');
  await closeQuestion.waitFor();
  await page.keyboard.press('Escape');
  await closeQuestion.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.q-tab').count(), 1, 'Escape keeps the tab');

  await page.keyboard.press('Control+Shift+H');
  const history = page.getByRole('dialog', { name: 'Query History' });
  await history.locator('.q-history-sql', { hasText: 'keys_history' }).first().waitFor();
  await history.getByRole('button', { name: 'Clear history' }).click();
  const clearQuestion = page.getByRole('dialog', { name: 'Clear query history?' });
  await clearQuestion.waitFor();
  assert.equal(await focusedText(page), 'Cancel');
  await page.keyboard.press('Enter');
  await clearQuestion.waitFor({ state: 'detached' });
  assert.ok((await history.locator('.q-history-sql', { hasText: 'keys_history' }).count()) > 0, 'Enter keeps the history');
  await page.keyboard.press('Escape');
  await history.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: '★ Saved' }).click();
  const saved = page.getByRole('dialog', { name: 'Saved Queries' });
  await saved.getByRole('button', { name: 'Save current query…' }).click();
  const name = saved.getByLabel('Name *');
  await name.waitFor();
  await page.keyboard.press('Escape');
  await saved.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: '★ Saved' }).click();
  await saved.getByRole('button', { name: 'Save current query…' }).click();
  await name.fill('half done');
  await page.keyboard.press('Escape');
  const discard = page.getByRole('alertdialog', { name: 'Discard changes?' });
  await discard.waitFor();
  assert.equal(await focusedText(page), 'Keep editing');
  await screenshot('keys-discard-question');
  await page.keyboard.press('Enter');
  await discard.waitFor({ state: 'detached' });
  assert.equal(await name.inputValue(), 'half done', 'keeping on edits the same form');
  await page.keyboard.press('Escape');
  await discard.waitFor();
  await page.keyboard.press('Escape');
  await discard.waitFor({ state: 'detached' });
  assert.equal(await name.inputValue(), 'half done', 'Escape on the question keeps editing');
  await page.mouse.click(5, 5);
  await discard.getByRole('button', { name: 'Discard' }).click();
  await saved.waitFor({ state: 'detached' });
  await closeAllConnections(page);
});

test('inside the editor: the shell shortcuts, Tab to indent, mod+Enter on the statement under the cursor', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Keys');
  await page.locator('.q-editor .cm-content').click();
  await page.keyboard.press('Control+n');
  await activeTab(page).locator('.q-tab-title', { hasText: /^Query 2$/ }).waitFor();
  assert.equal(await page.locator('.q-tab').count(), 2);
  await page.waitForFunction(() => document.activeElement?.closest('.q-editor .cm-editor') !== null);
  await page.keyboard.press('Control+b');
  await page.locator('.q-sidebar.q-collapsed').waitFor();
  await page.keyboard.press('Control+b');
  await page.locator('.q-sidebar:not(.q-collapsed)').waitFor();

  await setSql(page, 'select 1 as a');
  await page.keyboard.press('Control+Shift+F');
  await page.waitForFunction(() => document.querySelectorAll('.q-editor .cm-line').length > 1, null, { timeout: 10_000 });
  assert.match(await editorText(page), /^select\n {2,4}1 as a$/i);

  await setSql(page, 'select 1');
  await page.keyboard.press('Home');
  await page.keyboard.press('Tab');
  assert.equal(await editorText(page), '  select 1');
  assert.ok(await focusInEditor(page), 'Tab stays in the editor');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await editorText(page), 'select 1');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => document.activeElement?.closest('.q-editor') === null);
  assert.equal(await editorText(page), 'select 1', 'Escape, then Tab, moves on without indenting');

  await setSql(page, 'select 1/0 as boom;\nselect 2 as second');
  await page.keyboard.press('Control+Enter');
  await gridStatus(page).filter({ hasText: /^1 row/ }).waitFor({ timeout: 20_000 });
  await page.locator('.q-grid [data-row="0"] [role=gridcell]').first().waitFor();
  assert.deepEqual(await headers(page), ['second']);
  assert.deepEqual(await rowCells(page, 0), ['2']);
  await screenshot('keys-statement-run');

  await page.locator('.q-editor .cm-content').click();
  await page.keyboard.press('Control+Shift+Enter');
  await resultMessage(page).filter({ hasText: 'division by zero' }).waitFor({ timeout: 20_000 });
  assert.match(await resultMessage(page).textContent(), /Statement 1: ERROR: 22012/, 'shift+mod+Enter runs the whole text');

  await setSql(page, 'select 1;\nselec 2');
  await page.keyboard.press('Control+Enter');
  await resultMessage(page).filter({ hasText: 'syntax error' }).waitFor({ timeout: 20_000 });
  const lines = await resultMessage(page).locator('div').allTextContents();
  assert.deepEqual(lines, ['Execution failed', 'ERROR: 42601 — syntax error at or near "selec"', 'Position: 1']);
  assert.equal(await page.locator('.q-editor .cm-error-position').textContent(), 'selec', 'the error is marked where the statement sits');
  await closeAllConnections(page);
});
