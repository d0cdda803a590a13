// For tests only: runs SQL on the throwaway PostgreSQL server that the test script starts
// (QUORVEL_TEST_PG_*), through psql, so that the designers' statements are checked by the real
// server. `withServer` is describe() when the server is there and describe.skip() otherwise.

import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { describe } from 'vitest';

const env = process.env;
export const serverAvailable = Boolean(env.QUORVEL_TEST_PG_PORT);
export const withServer = serverAvailable ? describe : describe.skip;

export interface PsqlResult {
  ok: boolean;
  // the rows, one per line, fields separated by "|" (unaligned, tuples only)
  out: string;
  err: string;
}

// Runs `sql` as one transaction (ON_ERROR_STOP: the first failure rolls everything back), as the
// database's owner or, with `admin`, as the superuser.
export function psql(sql: string, { admin = false }: { admin?: boolean } = {}): PsqlResult {
  const r = spawnSync(
    'psql',
    ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '--single-transaction', '-h', env.QUORVEL_TEST_PG_HOST ?? '127.0.0.1', '-p', env.QUORVEL_TEST_PG_PORT ?? '', '-U', (admin ? env.QUORVEL_TEST_PG_ADMIN_USER : env.QUORVEL_TEST_PG_USER) ?? '', '-d', env.QUORVEL_TEST_PG_DATABASE ?? ''],
    { input: sql, encoding: 'utf8', env: { ...env, PGPASSWORD: (admin ? env.QUORVEL_TEST_PG_ADMIN_PASSWORD : env.QUORVEL_TEST_PG_PASSWORD) ?? '', PGCONNECT_TIMEOUT: '10' } },
  );
  return { ok: r.status === 0, out: (r.stdout ?? '').trimEnd(), err: (r.stderr ?? '').trim() };
}

// Runs the statements as a designer's batch would run: in order, in one transaction.
export function runBatch(statements: readonly string[], options?: { admin?: boolean }): PsqlResult {
  return psql(statements.map((s) => `${s};\n`).join(''), options);
}

// The answer of a query that must succeed; throws with psql's message otherwise.
export function query(sql: string, options?: { admin?: boolean }): string {
  const r = psql(sql, options);
  if (!r.ok) throw new Error(`psql failed: ${r.err}\n--- SQL ---\n${sql}`);
  return r.out;
}

// A new schema with an awkward name (quote, space, upper case, non-ASCII) for one test; drop it
// with dropSchema.
export function freshSchema(): string {
  const name = `Dé "sign" ${randomBytes(4).toString('hex')}`;
  query(`CREATE SCHEMA "${name.replaceAll('"', '""')}"`);
  return name;
}

export function dropSchema(name: string): void {
  query(`DROP SCHEMA IF EXISTS "${name.replaceAll('"', '""')}" CASCADE`);
}
