// The connection views and the shell's connection handling against the real PostgreSQL.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { callServer, startQuorvel, test } from './harness.mjs';
import { card, closeAll, createProfile, fillProfile, openPage, pgServer, serverRows, statusLine, waitStatus } from './page.mjs';

test('a profile is tested, saved, connected, switched and closed', async ({ server, page, screenshot }) => {
  const pg = pgServer();
  await page.emulateMedia({ colorScheme: 'dark' });
  await openPage(page, server);
  await page.getByRole('button', { name: '+ New Connection' }).click();
  await fillProfile(page, { ...pg, name: 'Primary', group: 'E2E' });
  await page.getByRole('button', { name: 'Test Connection' }).click();
  const result = page.getByTestId('test-result');
  await result.waitFor();
  assert.match((await result.textContent()) ?? '', /^✓ Connected — PostgreSQL 15(\.\d+)*$/);
  await page.getByLabel('SSL Mode').selectOption('require');
  await page.getByLabel('Connect through an SSH tunnel').check();
  await page.getByLabel('Auth Method').selectOption('key');
  await screenshot('form-tls-ssh');
  await page.getByLabel('SSL Mode').selectOption('disable');
  await page.getByLabel('Connect through an SSH tunnel').uncheck();
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await card(page, 'Primary').waitFor();
  assert.equal(await page.locator('.q-group[data-group="E2E"] .q-card[data-profile="Primary"]').count(), 1);
  await createProfile(page, { ...pg, name: 'Secondary', group: 'E2E', color: 'Blue' });
  await screenshot('connection-list');

  await card(page, 'Primary').getByRole('button', { name: 'Connect' }).click();
  await waitStatus(page, new RegExp(`^Primary · PostgreSQL 15[.\\d]* · ${pg.database}$`));
  await serverRows(page).filter({ hasText: 'Primary' }).waitFor();
  await page.getByRole('button', { name: /Connections/ }).last().click();
  await card(page, 'Secondary').getByRole('button', { name: 'Connect' }).click();
  await waitStatus(page, new RegExp(`^Secondary · PostgreSQL 15[.\\d]* · ${pg.database}$`));
  await page.waitForFunction(() => document.querySelectorAll('.q-server[data-state="connected"]').length === 2);
  await screenshot('two-connections');

  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Type a command…').fill('next connection');
  await page.keyboard.press('Enter');
  await waitStatus(page, /^Primary · /);
  assert.equal(await page.locator('.q-server.q-active .q-server-name').textContent(), 'Primary');

  await page.locator('.q-server.q-active').getByRole('button', { name: /^Close connection/ }).click();
  await waitStatus(page, /^Secondary · /);
  assert.equal(await serverRows(page).count(), 1);
  await page.locator('.q-server.q-active').getByRole('button', { name: /^Close connection/ }).click();
  await waitStatus(page, /^Disconnected$/);
  await page.getByRole('heading', { name: 'Connections' }).waitFor();
  assert.equal(await serverRows(page).count(), 0);
  assert.equal(await page.locator('.q-servers').count(), 0);
});

test('a wrong password shows the error state', async ({ server, page }) => {
  const pg = pgServer();
  await openPage(page, server);
  await createProfile(page, { ...pg, name: 'Wrong Password', password: 'not-the-password' });
  await card(page, 'Wrong Password').getByRole('button', { name: 'Connect' }).click();
  await card(page, 'Wrong Password').getByRole('button', { name: 'Failed' }).waitFor();
  await waitStatus(page, /^Error$/);
  assert.match((await statusLine(page).getAttribute('title')) ?? '', /password authentication failed/);
  await page.locator('.q-server[data-state="error"]').waitFor();
  await closeAll(page);
  await waitStatus(page, /^Disconnected$/);
});

test('a read-only profile shows READ-ONLY and the override allows writes', async ({ server, page, screenshot }) => {
  const pg = pgServer();
  await openPage(page, server);
  await page.getByRole('button', { name: '+ New Connection' }).click();
  const hint = await page.getByLabel(/^Read-only \(safe mode\)/).evaluate((box) => document.getElementById(box.getAttribute('aria-describedby'))?.textContent);
  assert.equal(
    hint,
    'Safe mode guards against accidents: statements that write, change the schema or turn off read-only are refused before they are sent, and the server session is read-only. It is not access control — use a read-only role for that.',
  );
  await page.getByRole('button', { name: 'Cancel' }).click();
  await createProfile(page, { ...pg, name: 'Guarded', readOnly: true });
  assert.equal(await card(page, 'Guarded').getByText('READ-ONLY').count(), 1);
  await card(page, 'Guarded').getByRole('button', { name: 'Connect' }).click();
  await waitStatus(page, /^Guarded · .*READ-ONLY$/);
  await statusLine(page).getByRole('button', { name: 'READ-ONLY' }).click();
  const dialog = page.getByRole('dialog', { name: 'Disable safe mode?' });
  await dialog.waitFor();
  await screenshot('safe-mode-override');
  await dialog.getByRole('button', { name: 'Allow writes' }).click();
  await page.getByText('Safe mode disabled for this session — writes allowed').waitFor();
  await waitStatus(page, new RegExp(`^Guarded · (PostgreSQL [\\d.]+ · )?${pg.database}$`));
  await serverRows(page).filter({ hasText: 'Guarded' }).waitFor();
  await closeAll(page);
  await waitStatus(page, /^Disconnected$/);
});

test('the form validates its fields and groups rename and delete', async ({ server, page }) => {
  await openPage(page, server);
  await page.getByRole('button', { name: '+ New Connection' }).click();
  await page.getByLabel('Port *').fill('0');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  for (const message of ['Connection name is required', 'Host is required', 'Port must be between 1 and 65535', 'Database name is required', 'Username is required']) {
    await page.getByText(message, { exact: true }).waitFor();
  }
  await page.getByRole('button', { name: 'Cancel' }).click();
  const e2e = page.locator('.q-group[data-group="E2E"]');
  await e2e.waitFor();
  await page.getByRole('button', { name: 'Rename group E2E' }).click();
  await page.getByLabel('Group name').fill('Renamed');
  await page.keyboard.press('Enter');
  await page.locator('.q-group[data-group="Renamed"] .q-card').first().waitFor();
  await page.getByRole('button', { name: 'Delete group Renamed' }).click();
  await page.getByRole('dialog', { name: 'Delete Group' }).getByRole('button', { name: 'Delete Group' }).click();
  await page.locator('.q-group[data-group="Renamed"]').waitFor({ state: 'detached' });
  await card(page, 'Primary').waitFor();
  assert.equal(await page.locator('.q-group[data-group="Ungrouped"] .q-card[data-profile="Primary"]').count(), 1);
});

test('the list carries no password, Connect still works, and a saved password can be forgotten', async ({ server, page, screenshot }) => {
  const pg = pgServer();
  await openPage(page, server);
  await createProfile(page, { ...pg, name: 'Forget Me' });
  const listed = async () => ((await callServer(server, 'ConnectionService', 'ListConnections')) ?? []).find((p) => p.name === 'Forget Me');
  const before = await listed();
  assert.equal(before.password, '');
  assert.equal(before.has_password, true);
  assert.ok(!JSON.stringify(await callServer(server, 'ConnectionService', 'ListConnections')).includes(pg.password), 'a password in the list');

  // Connecting from the list: the back end reads the password itself.
  await card(page, 'Forget Me').getByRole('button', { name: 'Connect' }).click();
  await waitStatus(page, /^Forget Me · PostgreSQL/);
  await closeAll(page);
  await page.getByRole('heading', { name: 'Connections' }).waitFor();

  // Saving with an empty password keeps the saved one; the check box forgets it.
  await card(page, 'Forget Me').click();
  await page.getByRole('heading', { name: 'Edit Connection' }).waitFor();
  await page.getByLabel('Password', { exact: true }).fill('');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await card(page, 'Forget Me').waitFor();
  assert.equal((await listed()).has_password, true);
  await card(page, 'Forget Me').click();
  await page.getByRole('heading', { name: 'Edit Connection' }).waitFor();
  await page.getByLabel('Forget saved password').first().check();
  assert.equal(await page.getByLabel('Password', { exact: true }).isDisabled(), true);
  await screenshot('form-forget-password');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await card(page, 'Forget Me').waitFor();
  assert.equal((await listed()).has_password, undefined);
  assert.equal((await callServer(server, 'ConnectionService', 'GetConnection', before.id)).password, '');
  await card(page, 'Forget Me').click();
  await page.getByRole('heading', { name: 'Edit Connection' }).waitFor();
  assert.equal(await page.getByLabel('Forget saved password').count(), 0);
  assert.equal(await page.getByLabel('Password', { exact: true }).inputValue(), '');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await callServer(server, 'ConnectionService', 'DeleteConnection', before.id);
});

test('a new profile prefers TLS and the form warns about plain text to a remote host', async ({ server, page, screenshot }) => {
  await openPage(page, server);
  await page.getByRole('button', { name: '+ New Connection' }).click();
  const mode = page.getByLabel('SSL Mode');
  assert.equal(await mode.inputValue(), 'prefer');
  const warning = page.getByTestId('ssl-warning');
  await page.getByLabel('Host *').fill('db.example.com');
  assert.equal(await warning.count(), 0);
  for (const unsafe of ['disable', 'allow']) {
    await mode.selectOption(unsafe);
    assert.match((await warning.textContent()) ?? '', new RegExp(`SSL mode "${unsafe}".*unencrypted to db\\.example\\.com`));
  }
  await screenshot('form-ssl-warning');
  await page.getByLabel('Host *').fill('localhost');
  assert.equal(await warning.count(), 0);
  await page.getByLabel('Host *').fill('10.1.2.3');
  await warning.waitFor();
  await mode.selectOption('verify-full');
  assert.equal(await warning.count(), 0);
  await page.getByRole('button', { name: 'Cancel' }).click();
});

test('a password that no longer decrypts is asked for again and the other profiles still list', async ({ page, screenshot }) => {
  // A server of its own without a keyring, so that the secrets live in its encrypted file.
  const own = await startQuorvel(process.env.QUORVEL_BIN, { env: { DBUS_SESSION_BUS_ADDRESS: 'disabled:' } });
  try {
    const base = { host: 'db.example.com', port: 5432, database: 'app', username: 'me', ssl_mode: 'verify-full' };
    const kept = await callServer(own, 'ConnectionService', 'SaveConnection', { ...base, id: '', name: 'Kept', password: 'kept-pw' });
    const damaged = await callServer(own, 'ConnectionService', 'SaveConnection', { ...base, id: '', name: 'Damaged', password: 'old-pw' });
    const file = join(own.home, 'config', 'quorvel', 'secrets.json');
    const secrets = JSON.parse(readFileSync(file, 'utf8'));
    const sealed = secrets[damaged.id];
    secrets[damaged.id] = sealed.slice(0, 20) + (sealed[20] === 'A' ? 'B' : 'A') + sealed.slice(21);
    writeFileSync(file, JSON.stringify(secrets, null, 2));

    await openPage(page, own);
    await card(page, 'Kept').waitFor();
    await card(page, 'Damaged').getByTestId('secret-error').waitFor();
    assert.equal(await card(page, 'Damaged').getByTestId('secret-error').textContent(), 'password must be entered again');
    assert.equal(await card(page, 'Kept').getByTestId('secret-error').count(), 0);
    await screenshot('list-password-must-be-entered-again');

    await card(page, 'Damaged').click();
    await page.getByRole('heading', { name: 'Edit Connection' }).waitFor();
    await page.getByTestId('secret-error').waitFor();
    assert.equal(await page.getByLabel('Password', { exact: true }).inputValue(), '');
    await page.getByLabel('Password', { exact: true }).fill('new-pw');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await card(page, 'Damaged').waitFor();
    await page.waitForFunction(() => !document.querySelector('.q-card[data-profile="Damaged"] [data-testid="secret-error"]'));
    assert.equal((await callServer(own, 'ConnectionService', 'GetConnection', damaged.id)).password, 'new-pw');
    assert.equal((await callServer(own, 'ConnectionService', 'GetConnection', kept.id)).password, 'kept-pw');
  } finally {
    await own.stop();
  }
});
