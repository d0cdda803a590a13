// Query tabs on server sessions of their own, against the real PostgreSQL: a transaction
// spans the runs of one tab and stays unseen by the others; closing a tab, disconnecting and
// quitting ask before an open transaction is lost; scripts show one result tab per statement
// that returns rows, and a script's error names its statement and marks it in the editor.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { activeTab, closeAllConnections, connect, gridStatus, resultMessage, rowCells, run } from './page.mjs';

// The text of an element that must be on screen now (fails in 5 s, not at the test's timeout).
const textOf = (locator) => locator.textContent({ timeout: 5_000 });
const titleOf = (locator) => locator.getAttribute('title', { timeout: 5_000 });

const txMark = (tab) => tab.locator('.q-tab-tx');
const txStatus = (page) => page.getByTestId('run-status').locator('.q-tx');
const statements = (page) => page.getByTestId('run-status').locator('.q-run-statements');
const headers = (page) => page.locator('.q-grid [role=columnheader]').allTextContents();
const queryTab = (page, title) => page.locator('.q-tab', { has: page.locator('.q-tab-title', { hasText: new RegExp(`^${title}$`) }) });

// Creates the table `se2e.<name>` holding the row (1, 'before').
async function freshTable(page, name) {
  await run(page, `create schema if not exists se2e; drop table if exists se2e.${name}; create table se2e.${name}(id int primary key, name text); insert into se2e.${name} values (1, 'before')`);
  assert.equal(await textOf(statements(page)), '4 statements · INSERT 0 1');
}

// The name of row 1 of `se2e.<name>` as the tab `title` sees it.
async function nameSeenBy(page, title, table) {
  await queryTab(page, title).click();
  await run(page, `select name from se2e.${table} where id = 1`);
  return (await rowCells(page, 0))[0];
}

// Opens a new query tab and runs `sql` in it.
async function runInNewTab(page, sql) {
  await page.getByRole('button', { name: 'New query tab' }).click();
  await run(page, sql);
}

test('a transaction spans the runs of one tab and stays unseen by other tabs until rolled back', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Sessions');
  await freshTable(page, 'spans');
  await run(page, 'begin');
  assert.equal(await textOf(txStatus(page)), 'Transaction open');
  assert.equal(await titleOf(txMark(activeTab(page))), 'Transaction open');
  await run(page, "update se2e.spans set name = 'changed' where id = 1");
  assert.match(await textOf(resultMessage(page)), /^1 row affected · \d+ ms/);
  assert.equal(await textOf(txStatus(page)), 'Transaction open');
  await run(page, 'select name from se2e.spans where id = 1');
  assert.deepEqual(await rowCells(page, 0), ['changed']);
  await screenshot('session-transaction-open');

  await runInNewTab(page, 'select name from se2e.spans where id = 1');
  assert.deepEqual(await rowCells(page, 0), ['before'], 'another tab does not see the open transaction');
  assert.equal(await txStatus(page).count(), 0);
  assert.equal(await txMark(activeTab(page)).count(), 0);

  await queryTab(page, 'Query 1').click();
  assert.equal(await textOf(txStatus(page)), 'Transaction open');
  await run(page, 'rollback');
  assert.equal(await txStatus(page).count(), 0);
  assert.equal(await page.locator('.q-tab .q-tab-tx').count(), 0);
  await run(page, 'rollback');
  assert.equal(await textOf(page.getByTestId('notices')), 'WARNING: there is no transaction in progress');

  assert.equal(await nameSeenBy(page, 'Query 2', 'spans'), 'before');
  assert.equal(await nameSeenBy(page, 'Query 1', 'spans'), 'before');
  await run(page, 'drop table se2e.spans');
  await closeAllConnections(page);
});

test('closing a tab, disconnecting and quitting ask before an open transaction is lost', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Sessions');
  await freshTable(page, 'closing');
  const question = page.getByRole('dialog', { name: 'Open transaction' });
  const buttons = () => question.getByRole('button').allTextContents();

  await runInNewTab(page, "begin; update se2e.closing set name = 'rolled back' where id = 1");
  assert.equal(await textOf(statements(page)), '2 statements · UPDATE 1');
  assert.equal(await textOf(txStatus(page)), 'Transaction open');
  await activeTab(page).getByRole('button', { name: /^Close/ }).click();
  await question.waitFor();
  assert.equal(await textOf(question.locator('.q-dialog-body')), '“Query 2” has an open transaction. Roll it back or commit it before the tab closes? Its unsaved SQL will be discarded.');
  assert.deepEqual(await buttons(), ['Cancel', 'Commit', 'Roll back']);
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Roll back', 'Roll back has the focus');
  await screenshot('session-close-question');
  await question.getByRole('button', { name: 'Cancel' }).click();
  await question.waitFor({ state: 'detached' });
  assert.equal(await titleOf(txMark(queryTab(page, 'Query 2'))), 'Transaction open', 'cancel keeps the tab and its transaction');
  await activeTab(page).getByRole('button', { name: /^Close/ }).click();
  await question.waitFor();
  await page.keyboard.press('Enter');
  await queryTab(page, 'Query 2').waitFor({ state: 'detached' });
  assert.equal(await nameSeenBy(page, 'Query 1', 'closing'), 'before', 'Enter rolled back');

  await runInNewTab(page, "begin; update se2e.closing set name = 'committed' where id = 1");
  await activeTab(page).getByRole('button', { name: /^Close/ }).click();
  await question.getByRole('button', { name: 'Commit' }).click();
  await queryTab(page, 'Query 3').waitFor({ state: 'detached' });
  assert.equal(await nameSeenBy(page, 'Query 1', 'closing'), 'committed');

  await runInNewTab(page, 'begin; select 1/0');
  assert.deepEqual(await resultMessage(page).locator('div').allTextContents(), ['Execution failed', 'Statement 2: ERROR: 22012 — division by zero']);
  assert.equal(await textOf(txStatus(page)), 'Transaction failed — ROLLBACK to continue');
  assert.equal(await titleOf(txMark(activeTab(page))), 'Transaction failed — ROLLBACK to continue');
  await activeTab(page).getByRole('button', { name: /^Close/ }).click();
  await question.waitFor();
  assert.deepEqual(await buttons(), ['Cancel', 'Roll back'], 'a failed transaction can only be rolled back');
  await question.getByRole('button', { name: 'Roll back' }).click();
  await queryTab(page, 'Query 4').waitFor({ state: 'detached' });

  await runInNewTab(page, "begin; update se2e.closing set name = 'lost' where id = 1");
  assert.equal(await titleOf(txMark(activeTab(page))), 'Transaction open');
  await page.keyboard.press('Control+q');
  await question.waitFor();
  assert.match(await textOf(question.locator('.q-dialog-body')), /^“Query 5” has an open transaction\. Roll it back or commit it before quitting\?$/);
  await question.getByRole('button', { name: 'Cancel' }).click();
  await question.waitFor({ state: 'detached' });
  assert.equal(await titleOf(txMark(activeTab(page))), 'Transaction open', 'cancelling the quit keeps everything');

  await page.getByRole('button', { name: 'Disconnect' }).click();
  await question.waitFor();
  assert.match(await textOf(question.locator('.q-dialog-body')), /before disconnecting\? Unsaved SQL in the connection’s query tabs will be discarded\.$/);
  await question.getByRole('button', { name: 'Roll back' }).click();
  await page.getByRole('heading', { name: 'Connections' }).waitFor();

  await connect(page, server, 'Sessions');
  await run(page, 'select name from se2e.closing where id = 1');
  assert.deepEqual(await rowCells(page, 0), ['committed'], 'disconnecting rolled back');
  await run(page, 'drop table se2e.closing');
  await closeAllConnections(page);
}, { timeoutMs: 60_000 });

test('a script shows a result tab per statement that returns rows; SHOW returns its row; errors name their statement', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Sessions');
  const resultTabs = page.getByRole('tablist', { name: 'Results' }).getByRole('tab');
  await run(page, "select g as n from generate_series(1, 3) g;\nselect 'x' as letter, 'y' as other");
  assert.deepEqual(await resultTabs.allTextContents(), ['Result 1', 'Result 2']);
  assert.equal(await resultTabs.nth(1).getAttribute('aria-selected'), 'true', 'the last result is shown');
  assert.deepEqual(await headers(page), ['letter', 'other']);
  assert.deepEqual(await rowCells(page, 0), ['x', 'y']);
  assert.equal(await textOf(statements(page)), '2 statements · SELECT 1');
  await screenshot('session-script-results');
  await page.getByRole('tab', { name: 'Result 1' }).click();
  assert.deepEqual(await headers(page), ['n']);
  assert.deepEqual([await rowCells(page, 0), await rowCells(page, 2)], [['1'], ['3']]);
  assert.match(await textOf(gridStatus(page)), /^3 rows · \d+ ms$/);
  await page.getByRole('tab', { name: 'Result 2' }).click();
  assert.deepEqual(await rowCells(page, 0), ['x', 'y']);

  await run(page, 'show work_mem');
  assert.equal(await resultTabs.count(), 0, 'a single result has no result tabs');
  assert.deepEqual(await headers(page), ['work_mem']);
  assert.match((await rowCells(page, 0))[0], /^\d+(kB|MB|GB)$/);
  assert.match(await textOf(gridStatus(page)), /^1 row · \d+ ms$/);

  await run(page, `select '😀😀' as e;\nselect * from "nope😀"`);
  assert.deepEqual(await resultMessage(page).locator('div').allTextContents(), ['Execution failed', 'Statement 2: ERROR: 42P01 — relation "nope😀" does not exist', 'Position: 33']);
  assert.equal(await textOf(page.locator('.q-editor .cm-error-position')), '"nope😀"', 'the position counts characters, not UTF-16 units');
  assert.equal(await txStatus(page).count(), 0, 'a failed script without BEGIN leaves no transaction');
  await screenshot('session-script-error');

  await run(page, 'select 1;\nselect 1/0');
  assert.deepEqual(await resultMessage(page).locator('div').allTextContents(), ['Execution failed', 'Statement 2: ERROR: 22012 — division by zero']);
  assert.equal(await textOf(page.locator('.q-editor .cm-error-position')), 'select', 'without a position the failing statement is marked');
  assert.equal(await page.locator('.q-editor .cm-error-position').evaluate((el) => el.closest('.cm-line')?.textContent), 'select 1/0');

  await run(page, 'select * from cancellations');
  assert.deepEqual(await resultMessage(page).locator('div').allTextContents(), ['Execution failed', 'ERROR: 42P01 — relation "cancellations" does not exist', 'Position: 15']);
  await closeAllConnections(page);
});
