// The keyboard: dialogs whose safe answer has the focus, Escape, forms that ask before their
// changes are thrown away.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { closeAllConnections, connect, editorText, gridStatus, run } from './page.mjs';

const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent ?? '');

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
