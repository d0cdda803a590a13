// Runs the end-to-end tests (e2e/*.e2e.mjs) against QUORVEL_BIN (`quorvel --serve`).
// Exit status: 0 when every test passed.
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { runTests } from './harness.mjs';

const bin = process.env.QUORVEL_BIN;
if (!bin || !existsSync(bin)) {
  console.error(`e2e: set QUORVEL_BIN to the quorvel program (now: ${bin ? `"${bin}", which does not exist` : 'unset'})`);
  process.exit(2);
}

const here = dirname(fileURLToPath(import.meta.url));
const only = process.argv.slice(2);
for (const file of readdirSync(here).filter((f) => f.endsWith('.e2e.mjs')).sort()) {
  if (only.length && !only.some((name) => file.includes(name))) continue;
  await import(pathToFileURL(join(here, file)).href);
}
process.exitCode = (await runTests(bin)) ? 1 : 0;
