// The contract between the page and the back end: every method the page's typed service map
// calls (src/bridge/services.ts) is bound in the back end with as many arguments, and every
// service the map marks as pending is still missing there (so that the mark goes when the
// service lands and the page offers its actions).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { test } from './harness.mjs';

const servicesFile = join(dirname(fileURLToPath(import.meta.url)), '../src/bridge/services.ts');

// The page's calls as "Service.Method/arguments", and its pending services.
function pageContract(text) {
  const calls = [...text.matchAll(/call<.*?>\('(\w+)', '(\w+)'((?:, \w+)*)\)/g)].map(
    ([, service, method, args]) => ({ service, method: `${service}.${method}/${args ? args.split(',').length - 1 : 0}` }),
  );
  const pending = /pendingServices[^=]*= new Set\(\[([^\]]*)\]\)/.exec(text)?.[1].match(/\w+/g) ?? [];
  return { calls, pending };
}

// The back end's bound methods, as `quorvel --list-services` prints them (on private folders).
async function boundMethods() {
  const home = mkdtempSync(join(tmpdir(), 'quorvel-contract.'));
  try {
    const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
    const { stdout } = await promisify(execFile)(process.env.QUORVEL_BIN, ['--list-services'], { env, timeout: 20_000 });
    return new Set(stdout.split('\n').filter(Boolean));
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

test('every method the page calls is bound in the back end, and pending services are still missing there', async () => {
  const bound = await boundMethods();
  const text = readFileSync(servicesFile, 'utf8');
  const { calls, pending } = pageContract(text);
  assert.equal(calls.length, text.split('call<').length - 1, 'every call of the service map is read');
  assert.ok(bound.has('QueryService.ExecuteQueryOn/3'), `the back end lists its methods (read ${bound.size})`);
  const missing = calls.filter((c) => !pending.includes(c.service) && !bound.has(c.method)).map((c) => c.method);
  assert.deepEqual(missing, [], 'page calls that the back end does not bind (name or number of arguments)');
  const landed = pending.filter((service) => [...bound].some((m) => m.startsWith(`${service}.`)));
  assert.deepEqual(landed, [], 'services marked pending in the page that the back end now offers');
});
