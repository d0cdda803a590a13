// The query workspace's result grid in Chromium against `quorvel --serve` and the throwaway
// PostgreSQL (QUORVEL_TEST_PG_*): the time from pressing Execute to the last of 100,000
// streamed rows being in the grid, and the frame times while scrolling through them. psql
// fetches the same rows in the same run for comparison.
// Usage: node bench/workspace_grid.mjs QUORVEL_BINARY [RUNS]
import { spawnSync } from 'node:child_process';
import { launchChromium, startQuorvel } from '../frontend/e2e/harness.mjs';
import { pgServer } from '../frontend/e2e/page.mjs';

const [bin, runsArg] = process.argv.slice(2);
if (!bin) {
  console.error('usage: node bench/workspace_grid.mjs QUORVEL_BINARY [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg ?? 5);
const rows = 100_000;
const columns = "g as n, g::int8 * 1000000000000 + 7 as big, 'row ' || g as label, (g % 3 = 0) as flag, now() as at";
// The editor asks for more rows than the limit, as a user would; psql fetches exactly the rows
// the grid keeps.
const editorSql = `select ${columns} from generate_series(1, ${rows + 50_000}) g`;
const psqlSql = `select ${columns} from generate_series(1, ${rows}) g`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

function psqlMs(pg) {
  const started = process.hrtime.bigint();
  const out = spawnSync('psql', ['-X', '-q', '-h', pg.host, '-p', String(pg.port), '-U', pg.user, '-d', pg.database, '-o', '/dev/null', '-c', psqlSql], {
    env: { ...process.env, PGPASSWORD: pg.password },
  });
  if (out.status !== 0) throw new Error(`psql failed: ${out.stderr}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// Saves and connects a profile through the page's own call route; resolves once the
// workspace shows its editor.
async function connect(page, pg) {
  await page.evaluate(async (p) => {
    const call = async (service, method, ...args) => {
      const reply = await (await fetch('/api/call', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ service, method, args }) })).json();
      if (reply.error) throw new Error(reply.error.message);
      return reply.result;
    };
    const saved = await call('ConnectionService', 'SaveConnection', { id: '', name: 'Bench', host: p.host, port: Number(p.port), database: p.database, username: p.user, password: p.password, ssl_mode: 'disable' });
    await call('DBService', 'Connect', saved.id);
  }, pg);
  await page.locator('.q-editor .cm-content').waitFor({ timeout: 15_000 });
}

// Presses Execute and resolves with the milliseconds until the grid reports every row.
function executeToLastRow(page) {
  return page.evaluate(
    (n) =>
      new Promise((resolve, reject) => {
        const status = () => document.querySelector('[data-testid="grid-status"]')?.textContent ?? '';
        const done = new RegExp(`^${n} rows · `);
        const observer = new MutationObserver(() => {
          if (!done.test(status())) return;
          observer.disconnect();
          resolve(performance.now() - started);
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        setTimeout(() => reject(new Error(`no result after 60 s: ${status()}`)), 60_000);
        const started = performance.now();
        document.querySelector('button[title^="Execute Query"]').click();
      }),
    rows,
  );
}

// Scrolls the grid by `step` pixels per animation frame (0: through all rows in `frames`
// large jumps, as a dragged scroll bar does) for `frames` frames. Resolves with the work of
// each step — the scroll handler, rendering the rows now in
// view and the layout, measured synchronously — and the intervals between frames (the display
// paces them at 16.7 ms; a longer one is a dropped frame).
function scrollFrames(page, frames, pixels) {
  return page.evaluate(
    ([count, pixels]) =>
      new Promise((resolve) => {
        const grid = document.querySelector('[data-testid="grid"]');
        const max = grid.scrollHeight - grid.clientHeight;
        const step = pixels || Math.floor(max / count) * 3 + 7;
        const work = [];
        const intervals = [];
        let last = 0;
        let i = 0;
        const tick = (now) => {
          if (last) intervals.push(now - last);
          last = now;
          if (i++ >= count) return resolve({ work, intervals });
          const started = performance.now();
          grid.scrollTop = (i * step) % max;
          grid.dispatchEvent(new Event('scroll'));
          void grid.querySelector('[data-row]').offsetHeight;
          work.push(performance.now() - started);
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    [frames, pixels],
  );
}

const pg = pgServer();
const server = await startQuorvel(bin);
const browser = await launchChromium();
const execute = [];
const wheelP95 = [];
const dragP95 = [];
const intervalP95 = [];
const psql = [];
try {
  for (let run = 0; run < runs; run++) {
    const page = await browser.context.newPage();
    await page.goto(server.url);
    await page.locator('#splash').waitFor({ state: 'detached', timeout: 10_000 });
    await connect(page, pg);
    await page.locator('.q-editor .cm-content').click();
    await page.keyboard.insertText(editorSql);
    execute.push(await executeToLastRow(page));
    const wheel = await scrollFrames(page, 240, 100);
    wheelP95.push(percentile(wheel.work, 95));
    intervalP95.push(percentile(wheel.intervals, 95));
    dragP95.push(percentile((await scrollFrames(page, 240, 0)).work, 95));
    psql.push(psqlMs(pg));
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
console.log(`workspace grid, ${runs} runs, ${rows} rows of 5 columns`);
console.log(`  Execute → last row in the grid: ${fmt(execute)}   target < 1500 ms`);
console.log(`  psql fetching the same rows:     ${fmt(psql)}   ratio ${(median(execute) / median(psql)).toFixed(1)}×`);
console.log(`  wheel scrolling (100 px a frame), work per frame p95: ${median(wheelP95).toFixed(1)} ms   target < 16 ms`);
console.log(`  wheel scrolling, frame interval p95:                  ${median(intervalP95).toFixed(1)} ms (16.7 ms = no frame dropped)`);
console.log(`  scroll-bar jumps (~1250 rows a frame), work p95:      ${median(dragP95).toFixed(1)} ms`);
