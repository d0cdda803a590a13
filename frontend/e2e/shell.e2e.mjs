// The page skeleton against the real `quorvel --serve`.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';
import { openPage } from './page.mjs';

test('the page loads, the splash goes away and About shows the version', async ({ server, page }) => {
  const response = await page.goto(server.url);
  assert.equal(response?.status(), 200);
  assert.equal(await page.title(), 'Quorvel');
  await page.locator('#splash').waitFor({ state: 'detached', timeout: 10_000 });
  assert.equal(new URL(page.url()).searchParams.has('token'), false, 'the token stays in the address bar');
  await page.getByRole('menuitem', { name: 'Help' }).click();
  await page.getByRole('menuitem', { name: 'About Quorvel' }).click();
  const version = page.getByTestId('about-version');
  await version.filter({ hasText: '0.7.5 (beta)' }).waitFor();
  assert.equal(await version.textContent(), 'Version 0.7.5 (beta)');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog', { name: 'About Quorvel' }).waitFor({ state: 'detached' });
});

test('a page opened without the token says it is not authorised', async ({ server, page, screenshot }) => {
  await page.goto(`${server.origin}/`);
  const alert = page.getByRole('alert');
  await alert.waitFor();
  assert.match((await alert.textContent()) ?? '', /^not authorised: /);
  await screenshot('shell-unauthorised');
});

test('menus grey the entries that need a connection and run entries from the keyboard', async ({ server, page, screenshot }) => {
  await openPage(page, server);
  await page.getByRole('menuitem', { name: 'Connection' }).click();
  const disconnect = page.locator('.q-menu-item[data-command="connection.disconnect"]');
  assert.equal(await disconnect.getAttribute('aria-disabled'), 'true');
  assert.equal(await page.locator('.q-menu-item[data-command="nav.connections"]').getAttribute('aria-disabled'), 'false');
  await page.keyboard.press('ArrowLeft');
  await page.getByRole('menu', { name: 'Query' }).waitFor();
  await page.keyboard.press('ArrowLeft');
  await page.getByRole('menu', { name: 'View' }).waitFor();
  await screenshot('menu-view');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.getByRole('dialog', { name: 'Command Palette' }).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('dialog', { name: 'Command Palette' }).waitFor({ state: 'detached' });
});

test('mod+k opens the palette, filters and runs a command', async ({ server, page, screenshot }) => {
  await openPage(page, server);
  await page.keyboard.press('Control+k');
  const input = page.getByPlaceholder('Type a command…');
  await input.waitFor();
  await input.fill('abt');
  await page.locator('.q-palette-row').first().waitFor();
  assert.equal(await page.locator('.q-palette-row .q-palette-title').first().textContent(), 'About Quorvel');
  await screenshot('palette');
  await page.keyboard.press('Enter');
  await page.getByTestId('about-version').filter({ hasText: '0.7.5' }).waitFor();
  await page.getByRole('button', { name: 'Close', exact: true }).click();
  await page.keyboard.press('Control+k');
  await input.fill('zzzzqqq');
  await page.getByText('No matching commands').waitFor();
});

test('the theme and the zoom survive a reload', async ({ server, page, screenshot }) => {
  await openPage(page, server);
  await page.getByRole('button', { name: '⚙ Settings' }).click();
  await page.getByRole('menuitemradio', { name: 'Light' }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+=');
  await page.getByText('Zoom: 110%').waitFor();
  await page.reload();
  await page.locator('#splash').waitFor({ state: 'detached', timeout: 10_000 });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  assert.equal(await page.evaluate(() => document.documentElement.style.fontSize), '110%');
  await screenshot('list-light-zoomed');
  await page.evaluate(() => {
    localStorage.setItem('quorvel:zoom', '1.3');
    localStorage.setItem('quorvel:theme', 'sepia');
  });
  await page.reload();
  await page.locator('#splash').waitFor({ state: 'detached', timeout: 10_000 });
  assert.equal(await page.evaluate(() => document.documentElement.style.fontSize), '', 'an invalid zoom reads as 100 %');
  assert.notEqual(await page.evaluate(() => document.documentElement.dataset.theme), undefined);
  await page.evaluate(() => {
    localStorage.removeItem('quorvel:zoom');
    localStorage.removeItem('quorvel:theme');
  });
});

test('a view that fails to render shows its error and reloads, while the rest of the page keeps working', async ({ server, page, screenshot }) => {
  // The back end answers the list of profiles with one whose group is not text, until the test
  // lets the real answer through again.
  let malformed = true;
  await page.route('**/api/call', async (route) => {
    const call = route.request().postDataJSON();
    if (!malformed || call?.method !== 'ListConnections') return route.continue();
    return route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ result: [{ id: 'bad', name: 'Bad', group: 5, host: 'h', port: 5432, database: 'd', user: 'u' }] }),
    });
  });
  await page.goto(server.url);
  await page.locator('#splash').waitFor({ state: 'detached', timeout: 10_000 });
  const failed = page.getByRole('alert', { name: 'Connections failed' });
  await failed.waitFor();
  assert.match((await failed.locator('.q-view-error-message').textContent()) ?? '', /trim/);
  assert.equal(await page.getByRole('heading', { name: 'Connections' }).count(), 0);
  await screenshot('shell-view-failed');

  // The menu bar and its dialogs still work beside the failed view.
  await page.getByRole('menuitem', { name: 'Help' }).click();
  await page.getByRole('menuitem', { name: 'About Quorvel' }).click();
  await page.getByTestId('about-version').waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('dialog', { name: 'About Quorvel' }).waitFor({ state: 'detached' });

  malformed = false;
  await failed.getByRole('button', { name: 'Reload view' }).click();
  await page.getByRole('heading', { name: 'Connections' }).waitFor();
  await failed.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.q-card[data-profile="Bad"]').count(), 0);
});
