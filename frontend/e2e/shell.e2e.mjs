// The page skeleton against the real `quorvel --serve`.
import assert from 'node:assert/strict';
import { test } from './harness.mjs';

test('the page loads, the splash goes away and the version shows', async ({ server, page, screenshot }) => {
  const response = await page.goto(server.url);
  assert.equal(response?.status(), 200);
  assert.equal(await page.title(), 'Quorvel');
  await page.locator('#splash').waitFor({ state: 'detached', timeout: 10_000 });
  const version = page.getByTestId('app-version');
  await version.waitFor();
  assert.equal(await version.textContent(), '0.7.5 (beta)');
  assert.equal(new URL(page.url()).searchParams.has('token'), false, 'the token stays in the address bar');
  await screenshot('shell-placeholder');
});

test('a page opened without the token says it is not authorised', async ({ server, page, screenshot }) => {
  await page.goto(`${server.origin}/`);
  const alert = page.getByRole('alert');
  await alert.waitFor();
  assert.match((await alert.textContent()) ?? '', /^not authorised: /);
  assert.equal(await page.getByTestId('app-version').count(), 0);
  await screenshot('shell-unauthorised');
});
