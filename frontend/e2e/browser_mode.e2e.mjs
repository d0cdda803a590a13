// Browser mode's promises to the page: calls never wait for one another (a cancel gets through
// while many queries run), the page works under its security policy without violations, no other
// page may frame it, and idle connections held by some local program do not lock it out.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { connect as connectSocket } from 'node:net';
import { test } from './harness.mjs';
import { activeTab, closeAllConnections, connect, openPage, resultMessage, rowCells, run, setSql } from './page.mjs';

const spinners = (page) => page.evaluate(() => document.querySelectorAll('.q-tab .q-spin').length);

test('ten slow queries run at once and cancelling one of them returns at once while the others run', async ({ server, page, screenshot }) => {
  await connect(page, server, 'Browser Mode');
  for (let i = 1; i <= 10; i++) {
    if (i > 1) await page.getByRole('button', { name: 'New query tab' }).click();
    await setSql(page, `select pg_sleep(30), ${i} as tab_${i}`);
    await page.getByRole('button', { name: '▶ Execute' }).click();
    await activeTab(page).locator('.q-spin').waitFor();
  }
  assert.equal(await spinners(page), 10);
  await page.locator('.q-tab', { hasText: 'Query 4' }).click();
  const started = Date.now();
  await page.getByRole('button', { name: '■ Cancel' }).click();
  await resultMessage(page).filter({ hasText: 'Query cancelled' }).waitFor({ timeout: 10_000 });
  const took = Date.now() - started;
  console.log(`    cancel shown after ${took} ms`);
  assert.ok(took < 5_000, `the cancel took ${took} ms`);
  assert.match(await resultMessage(page).textContent(), /The running query was cancelled\./);
  assert.equal(await spinners(page), 9, 'the other nine still run');
  await screenshot('browser-mode-nine-running');
  await closeAllConnections(page);
}, { timeoutMs: 90_000 });

test('the page works under its security policy with no violation, the editor styled', async ({ server, page }) => {
  await page.addInitScript(() => {
    window.quorvelViolations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.quorvelViolations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample} at ${e.sourceFile}:${e.lineNumber}:${e.columnNumber}`),
    );
  });
  const consoleViolations = [];
  page.on('console', (m) => /Content Security Policy/i.test(m.text()) && consoleViolations.push(m.text()));
  const answer = await page.goto(server.url);
  assert.match(answer.headers()['content-security-policy'], /frame-ancestors 'none'/);
  await connect(page, server, 'Browser Mode');
  await run(page, 'select 1 as one');
  // CodeMirror's own styles apply (they are injected as a style element with the page's nonce).
  assert.equal(await page.locator('.q-editor .cm-editor').evaluate((e) => getComputedStyle(e).display), 'flex');
  assert.deepEqual(await page.evaluate(() => window.quorvelViolations), []);
  assert.deepEqual(consoleViolations, []);
  await closeAllConnections(page);
});

test('a page of another origin cannot frame the served page', async ({ server, page }) => {
  const framing = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><iframe id="f" src="${server.origin}/" width="600" height="400"></iframe>`);
  });
  await new Promise((done) => framing.listen(0, '127.0.0.2', done));
  try {
    const refused = page.waitForEvent('console', { predicate: (m) => /Refused to display .* in a frame/.test(m.text()), timeout: 10_000 });
    await page.goto(`http://127.0.0.2:${framing.address().port}/`);
    await refused;
    const frame = page.frames().find((f) => f !== page.mainFrame());
    assert.ok(frame, 'the iframe exists');
    assert.notEqual(frame.url(), `${server.origin}/`);
    assert.equal(await frame.evaluate(() => document.getElementById('root') !== null).catch(() => false), false);
  } finally {
    framing.closeAllConnections();
    await new Promise((done) => framing.close(done));
  }
});

test('two hundred idle connections held by another program do not lock the page out', async ({ server, page }) => {
  const { hostname, port } = new URL(server.origin);
  const sockets = await Promise.all(
    Array.from({ length: 200 }, () => new Promise((done, fail) => {
      const socket = connectSocket({ host: hostname, port: Number(port) }, () => done(socket));
      socket.on('error', () => {});
      socket.once('error', fail);
    })),
  );
  try {
    await openPage(page, server);
    await connect(page, server, 'Browser Mode');
    await run(page, 'select 42 as answer');
    assert.deepEqual(await rowCells(page, 0), ['42']);
  } finally {
    for (const socket of sockets) socket.destroy();
  }
  await closeAllConnections(page);
});
