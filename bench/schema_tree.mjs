// The schema browser in Chromium against `quorvel --serve` and the throwaway PostgreSQL
// (QUORVEL_TEST_PG_*), on a schema of 20,000 tables (database quorvel_bench_tree, built once and
// kept while the server lives): the time from a click on the Tables folder to the first frame
// painted with its rows, split into the ListTables call and the page's own part, and the time
// from each key press of a typed filter word to the frame painted with its matches.
// Usage: node bench/schema_tree.mjs QUORVEL_BINARY [RUNS]
import { spawnSync } from 'node:child_process';
import { launchChromium, startQuorvel } from '../frontend/e2e/harness.mjs';
import { pgServer } from '../frontend/e2e/page.mjs';

const [bin, runsArg] = process.argv.slice(2);
if (!bin) {
  console.error('usage: node bench/schema_tree.mjs QUORVEL_BINARY [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg ?? 5);
const tables = 20_000;
const db = 'quorvel_bench_tree';
const word = 't1234';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Runs SQL as the server's superuser over its socket; fails on any error.
function admin(database, sql) {
  const env = process.env;
  const out = spawnSync('psql', ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-h', env.QUORVEL_TEST_PG_SOCKET_DIR, '-p', env.QUORVEL_TEST_PG_PORT, '-U', env.QUORVEL_TEST_PG_ADMIN_USER, '-d', database, '-c', sql], {
    encoding: 'utf8',
    env: { ...env, PGOPTIONS: '-c client_min_messages=warning' },
  });
  if (out.status !== 0) throw new Error(`psql failed: ${out.stderr}`);
  return out.stdout.trim();
}

// One schema "wide" of 20,000 one-column tables, in transactions of 1000 tables.
function buildDatabase(pg) {
  if (admin('postgres', `SELECT count(*) FROM pg_database WHERE datname = '${db}'`) === '0') admin('postgres', `CREATE DATABASE ${db} OWNER ${pg.user}`);
  if (admin(db, "SELECT count(*) FROM pg_tables WHERE schemaname = 'wide'") === String(tables)) return;
  const started = Date.now();
  console.error(`schema_tree: creating ${tables} tables in ${db}.wide ...`);
  admin(db, `DROP SCHEMA IF EXISTS wide CASCADE; CREATE SCHEMA wide AUTHORIZATION ${pg.user}`);
  for (let from = 1; from <= tables; from += 1000) {
    admin(db, `DO $$ BEGIN FOR i IN ${from}..${from + 999} LOOP EXECUTE format('CREATE TABLE wide.t%s (id int)', i); END LOOP; END $$`);
  }
  console.error(`schema_tree: created in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

// Saves and connects a profile on the bench database through the page's own call route;
// resolves once the workspace shows its editor and the tree lists the schema.
async function connect(page, pg) {
  await page.evaluate(async ([p, database]) => {
    const call = async (service, method, ...args) => {
      const reply = await (await fetch('/api/call', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ service, method, args }) })).json();
      if (reply.error) throw new Error(reply.error.message);
      return reply.result;
    };
    const saved = await call('ConnectionService', 'SaveConnection', { id: '', name: 'Bench', host: p.host, port: Number(p.port), database, username: p.user, password: p.password, ssl_mode: 'disable' });
    await call('DBService', 'Connect', saved.id);
  }, [pg, db]);
  // The first query tab's editor takes the focus when it appears; the filter is typed into after.
  await page.locator('.q-editor .cm-content').waitFor({ timeout: 15_000 });
  await page.locator('[data-key="schema:wide"]').waitFor({ timeout: 15_000 });
}

// Before the page starts: every reply of more than 100 kB that arrives on the page's event
// stream records its arrival (before the page's own listener, added later, reads it).
const markLargeReplies = () => {
  const Original = window.EventSource;
  window.EventSource = class extends Original {
    constructor(url) {
      super(url);
      this.addEventListener('call:reply', (e) => {
        if (e.data.length > 100_000) window.largeReplyAt = performance.now();
      });
    }
  };
};

// A click on the Tables folder: resolves with the milliseconds to the end of the first frame
// that shows its tables (the first task after that frame's animation callbacks), in all and
// split at the arrival of the ListTables reply: the call (back end, HTTP, event stream) and the
// page's own part (parsing the reply, building the nodes, rendering, layout, paint).
function openTables(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        window.largeReplyAt = 0;
        const observer = new MutationObserver(() => {
          if (!document.querySelector('[data-key^="table:wide:"]')) return;
          observer.disconnect();
          requestAnimationFrame(() =>
            setTimeout(() => {
              const now = performance.now();
              resolve({ total: now - started, call: window.largeReplyAt - started, page: now - window.largeReplyAt });
            }),
          );
        });
        observer.observe(document.querySelector('[role="tree"]'), { subtree: true, childList: true });
        setTimeout(() => reject(new Error('no tables after 60 s')), 60_000);
        const started = performance.now();
        document.querySelector('[data-key="folder:wide:tables"]').click();
      }),
  );
}

// Types `text` into the filter one key at a time; resolves with the milliseconds from each key
// press to the end of the frame that shows its matches.
async function typeFilter(page, text) {
  const input = page.getByLabel('Filter loaded objects');
  await input.fill('');
  await input.focus();
  const times = [];
  for (const key of text) {
    await page.evaluate(() => {
      const input = document.querySelector('.q-tree-filter');
      let started = 0;
      input.addEventListener('keydown', () => (started = performance.now()), { once: true, capture: true });
      window.filtered = new Promise((resolve, reject) => {
        input.addEventListener('input', () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started))), { once: true });
        setTimeout(() => reject(new Error(`no input within 10 s; focus on ${document.activeElement?.className}, value "${input.value}"`)), 10_000);
      });
    });
    await page.keyboard.press(key);
    times.push(await page.evaluate(() => window.filtered));
  }
  const shown = await page.locator('[role="tree"] .q-tree-label').allTextContents();
  if (!shown.includes(text)) throw new Error(`the filter "${text}" does not show ${text}: ${shown.slice(0, 5)}`);
  return times;
}

const pg = pgServer();
buildDatabase(pg);
const server = await startQuorvel(bin);
const browser = await launchChromium();
const open = [];
const pageSide = [];
const call = [];
const keys = [];
const rendered = [];
try {
  for (let run = 0; run < runs; run++) {
    const page = await browser.context.newPage();
    await page.addInitScript(markLargeReplies);
    await page.goto(server.url);
    await page.locator('#splash').waitFor({ state: 'detached', timeout: 10_000 });
    await connect(page, pg);
    await page.locator('[data-key="schema:wide"]').click();
    await page.locator('[data-key="folder:wide:tables"]').waitFor();
    const opened = await openTables(page);
    open.push(opened.total);
    pageSide.push(opened.page);
    call.push(opened.call);
    rendered.push(await page.locator('[role="tree"] [role="treeitem"]').count());
    keys.push(await typeFilter(page, word));
    await page.evaluate(async () => {
      await fetch('/api/call', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ service: 'DBService', method: 'Disconnect', args: [] }) });
    });
    await page.close();
  }
} finally {
  await browser.close();
  await server.stop();
}
const fmt = (xs) => `${median(xs).toFixed(0)} ms (${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)})`;
const perKey = keys.flat();
console.log(`schema tree, ${runs} runs, one schema of ${tables} tables`);
console.log(`  click on Tables → first frame with its rows: ${fmt(open)}`);
console.log(`    the ListTables call (click → reply arrived): ${fmt(call)}`);
console.log(`    the page, reply → frame painted:             ${fmt(pageSide)}   target < 100 ms`);
console.log(`  rows rendered with the folder open:          ${median(rendered)} of ${tables + 6}`);
console.log(`  filter "${word}", key press → frame: median ${median(perKey).toFixed(1)} ms, max ${Math.max(...perKey).toFixed(1)} ms   target < 100 ms`);
console.log(`  keystrokes over 50 ms: ${perKey.filter((t) => t > 50).length} of ${perKey.length}`);
console.log(`  per key (medians over the runs): ${[...word].map((c, i) => `${c} ${median(keys.map((k) => k[i])).toFixed(1)}`).join(', ')}`);
