// The end-to-end harness: starts `quorvel --serve` (QUORVEL_BIN) with its own empty home,
// drives Debian's Chromium through playwright-core (never a downloaded browser) and runs the
// registered tests one after another, each in a fresh tab with no cookies. A failed test's open
// connections are closed, so that one failure does not carry over into the next test.

import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const artifactsDir = resolve(here, '../../test-artifacts');

const chromiumPath = process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium';
const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const tests = [];

// Registers a test: fn({ server, page, screenshot }) runs in a fresh tab.
export function test(name, fn, { timeoutMs = 30_000 } = {}) {
  tests.push({ name, fn, timeoutMs });
}

// Starts `bin --serve --port 0` with a fixed token and private configuration and data folders
// (`home`), `env` added to its environment; resolves once it printed its address. stop() ends
// it (SIGTERM, then SIGKILL after 5 s).
export async function startQuorvel(bin, { timeoutMs = 60_000, env = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'quorvel-e2e-home.'));
  const token = randomBytes(16).toString('hex');
  const child = spawn(bin, ['--serve', '--port', '0'], {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      QUORVEL_SERVE_TOKEN: token,
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  const url = await new Promise((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error(`quorvel printed no address within ${timeoutMs} ms`)), timeoutMs);
    const onData = (chunk) => {
      output += chunk;
      const match = /Quorvel is serving at (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolveUrl(match[1]);
      }
    };
    child.stdout.setEncoding('utf8').on('data', onData);
    child.stderr.setEncoding('utf8').on('data', (chunk) => (output += chunk));
    child.once('error', (err) => {
      clearTimeout(timer);
      reject(new Error(`cannot start ${bin}: ${err.message}`));
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`quorvel exited (${signal ?? code}) before printing its address`));
    });
  }).catch(async (err) => {
    if (child.exitCode === null) child.kill('SIGKILL');
    await exited;
    rmSync(home, { recursive: true, force: true });
    throw new Error(`${err.message}\n--- quorvel output ---\n${output}`);
  });

  const origin = new URL(url).origin;
  return {
    url,
    origin,
    token,
    home,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
        const { code, signal } = await exited;
        clearTimeout(timer);
        if (signal === 'SIGKILL') console.warn('e2e: quorvel did not stop within 5 s and was killed');
        else if (code !== 0 && signal !== 'SIGTERM') console.warn(`e2e: quorvel exited with status ${code}`);
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Launches Chromium with a fresh temporary profile; close() ends it and removes the profile.
export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'quorvel-e2e-chromium.'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    viewport: { width: 1280, height: 800 },
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Calls a bound method of the server directly (as the page's bridge does, with the token).
export async function callServer(server, service, method, ...args) {
  const response = await fetch(`${server.origin}/api/call`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${server.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ service, method, args }),
  });
  const reply = await response.json();
  if (reply.error) throw new Error(`${service}.${method}: ${reply.error.message}`);
  return reply.result;
}

// Closes the connections a failed test left open, so that the next test starts from the list.
async function closeOpenConnections(server) {
  try {
    for (const c of (await callServer(server, 'DBService', 'ListOpenConnections')) ?? []) await callServer(server, 'DBService', 'CloseOne', c.conn_id);
  } catch (err) {
    console.log(`    (could not close the connections left open: ${err?.message ?? err})`);
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Runs every registered test against one server and one browser; resolves with the number of
// failed tests. Prints one line per test and the closing line "e2e: N passed, N failed".
export async function runTests(bin) {
  mkdirSync(artifactsDir, { recursive: true });
  let server;
  let browser;
  let passed = 0;
  let failed = 0;
  try {
    server = await startQuorvel(bin);
    browser = await launchChromium();
    for (const { name, fn, timeoutMs } of tests) {
      const started = Date.now();
      await browser.context.clearCookies();
      const page = await browser.context.newPage();
      const pageErrors = [];
      page.on('pageerror', (err) => pageErrors.push(err.message));
      const slug = name.replace(/[^a-z0-9]+/gi, '-').replace(/^-|-$/g, '').toLowerCase();
      const screenshot = (label) => page.screenshot({ path: join(artifactsDir, `${label || slug}.png`) });
      try {
        await withTimeout(fn({ server, page, screenshot }), timeoutMs, name);
        if (pageErrors.length) throw new Error(`the page threw: ${pageErrors.join('; ')}`);
        passed++;
        console.log(`  ✓ ${name} (${Date.now() - started} ms)`);
      } catch (err) {
        failed++;
        console.log(`  ✗ ${name}\n    ${String(err?.stack ?? err).replace(/\n/g, '\n    ')}`);
        await page.screenshot({ path: join(artifactsDir, `${slug}-failed.png`) }).catch(() => {});
        await closeOpenConnections(server);
      } finally {
        await page.close().catch(() => {});
      }
    }
  } catch (err) {
    failed = Math.max(failed, 1);
    console.log(`e2e: ${err?.message ?? err}`);
  } finally {
    await browser?.close();
    await server?.stop();
  }
  if (failed && server) console.log(`--- quorvel output ---\n${server.output()}`);
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  return failed;
}
