// The client half of query_stream.sh: connects a profile through a running `quorvel --serve`,
// then, run after run, times `psql -At -c SQL >/dev/null` and the same query streamed through
// browser mode (QueryService.ExecuteQueryOn) until "query:end" reaches this client, and reads
// the back end's resident-memory peak of each streamed run from /proc.
// Environment: QS_URL (http://127.0.0.1:PORT), QS_TOKEN, QS_PID (the server process), QS_RUNS,
// QS_SQL, QS_ROWS (rows the query returns) and the PG* variables of the server (for both sides).
import { spawnSync } from 'node:child_process';
import { openSync, readFileSync, writeFileSync } from 'node:fs';

const env = process.env;
const headers = { Authorization: `Bearer ${env.QS_TOKEN}`, 'Content-Type': 'application/json' };
const runs = Number(env.QS_RUNS);
const rows = Number(env.QS_ROWS);

async function call(service, method, args) {
  const res = await fetch(`${env.QS_URL}/api/call`, {
    method: 'POST', headers, body: JSON.stringify({ service, method, args }),
  });
  const reply = await res.json();
  if (reply.error) throw new Error(`${service}.${method}: ${reply.error.message}`);
  return reply.result;
}

function statusKb(field) {
  const m = readFileSync(`/proc/${env.QS_PID}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'));
  return Number(m[1]);
}

// The event stream, searched for frame headers as raw bytes: the rows are received, neither
// decoded nor parsed (as psql's output goes to /dev/null).
const waiters = [];
const stream = await fetch(`${env.QS_URL}/api/events`, { headers });
(async () => {
  let tail = Buffer.alloc(0);
  for await (const bytes of stream.body) {
    const buffer = Buffer.concat([tail, bytes]);
    for (const waiter of [...waiters]) waiter(buffer);
    tail = buffer.subarray(Math.max(0, buffer.length - 64));
  }
})();
function nextEvent(marker) {
  return new Promise((resolve) => {
    const waiter = (buffer) => {
      if (buffer.indexOf(marker) === -1) return;
      waiters.splice(waiters.indexOf(waiter), 1);
      resolve(performance.now());
    };
    waiters.push(waiter);
  });
}

const profile = await call('ConnectionService', 'SaveConnection', [{
  name: 'bench', host: env.PGHOST, port: Number(env.PGPORT), database: env.PGDATABASE,
  username: env.PGUSER, password: env.PGPASSWORD, ssl_mode: env.PGSSLMODE,
}]);
await call('DBService', 'Connect', [profile.id]);

const devNull = openSync('/dev/null', 'w');
// Milliseconds `psql -X -At -c sql` takes, output to /dev/null.
function psql(sql) {
  const start = performance.now();
  const run = spawnSync('psql', ['-X', '-At', '-c', sql], { stdio: ['ignore', devNull, 'inherit'] });
  if (run.status !== 0) throw new Error(`psql exited with ${run.status}`);
  return performance.now() - start;
}

const psqlMs = [], psqlFixedMs = [], totalMs = [], firstChunkMs = [], growthMb = [];
for (let run = 1; run <= runs; run++) {
  psqlMs.push(psql(env.QS_SQL));
  psqlFixedMs.push(psql('SELECT 1'));

  writeFileSync(`/proc/${env.QS_PID}/clear_refs`, '5');  // resets the peak resident size
  const rssBefore = statusKb('VmRSS');
  // A new tab each run: the run also opens the tab's server session, as psql logs in.
  const execId = `bench-${run}`;
  const firstChunk = nextEvent(`event: query:chunk\ndata: {"execId":"${execId}"`);
  // Payload keys are in name order: only "query:end" has executionTimeMs after execId.
  const end = nextEvent(`"execId":"${execId}","executionTimeMs"`);
  const start = performance.now();
  const result = await call('QueryService', 'ExecuteQueryOn', [execId, profile.id, env.QS_SQL]);
  if (result.rowCount !== rows || !result.streamed) throw new Error(`unexpected result ${JSON.stringify(result)}`);
  totalMs.push((await end) - start);
  firstChunkMs.push((await firstChunk) - start);
  growthMb.push((statusKb('VmHWM') - rssBefore) / 1024);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const all = (xs) => xs.map((x) => x.toFixed(0)).join(' ');
const total = median(totalMs), reference = median(psqlMs);
console.log(`query_stream: runs=${runs} rows=${rows}`);
console.log(`query_stream: psql -At total median=${reference.toFixed(0)} ms (all: ${all(psqlMs)}); of which start-up and login (psql -c 'SELECT 1') median=${median(psqlFixedMs).toFixed(0)} ms`);
console.log(`query_stream: browser mode total median=${total.toFixed(0)} ms (all: ${all(totalMs)}); ratio to psql ${(total / reference).toFixed(2)}`);
console.log(`query_stream: first chunk median=${median(firstChunkMs).toFixed(1)} ms (all: ${all(firstChunkMs)})`);
console.log(`query_stream: back-end peak memory growth median=${median(growthMb).toFixed(1)} MB (all: ${all(growthMb)})`);
process.exit(0);
