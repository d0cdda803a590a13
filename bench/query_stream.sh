#!/usr/bin/env bash
# A 100,000-row, 10-column query of mixed types streamed through browser mode until
# "query:end" reaches the client, side by side with `psql -At -c` of the same query into
# /dev/null, run after run: total time of both, time to the first chunk, and the back end's
# peak resident-memory growth during each streamed run. Medians are printed.
# Needs the throwaway PostgreSQL of scripts/lib/pg.sh (QUORVEL_TEST_PG_*, as ./scripts/bench
# starts it). Usage: query_stream.sh QUORVEL_BINARY [RUNS]
set -euo pipefail
bin=${1:?usage: query_stream.sh QUORVEL_BINARY [RUNS]}
runs=${2:-10}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QUORVEL_TEST_PG_PORT:?start the throwaway PostgreSQL first (scripts/lib/pg.sh)}"
work=$(mktemp -d /tmp/quorvel-bench-stream.XXXXXX)
pid=
table=quorvel_bench_stream
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; wait; psql -X -q -c "DROP TABLE IF EXISTS $table" || true; rm -rf "$work"' EXIT

rows=100000
# A prepared table, so the first rows leave the server at once (a set-returning function in FROM
# is materialised whole before its first row).
export PGHOST=$QUORVEL_TEST_PG_HOST PGPORT=$QUORVEL_TEST_PG_PORT PGDATABASE=$QUORVEL_TEST_PG_DATABASE \
  PGUSER=$QUORVEL_TEST_PG_USER PGPASSWORD=$QUORVEL_TEST_PG_PASSWORD PGSSLMODE=disable
psql -X -q -v ON_ERROR_STOP=1 <<SQL
SET client_min_messages = warning;
DROP TABLE IF EXISTS $table;
CREATE TABLE $table AS
SELECT g AS id, g % 1000 AS quantity, g::bigint * 1000003 AS serial,
  round(g / 7.0, 2) AS price, 'item ' || g AS name, md5(g::text) AS code,
  timestamptz '2026-01-01 00:00:00+00' + g * interval '1 minute' AS created_at,
  g % 3 = 0 AS active, json_build_object('n', g, 'tag', 't' || g % 10) AS meta,
  g * 0.5::float8 AS score
FROM generate_series(1, $rows) AS g;
VACUUM ANALYZE $table;
SQL
sql="SELECT * FROM $table"

token=$(openssl rand -hex 32)
HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data DBUS_SESSION_BUS_ADDRESS=disabled: \
  QUORVEL_SERVE_TOKEN=$token "$bin" --serve --port 0 >"$work/stdout" 2>"$work/stderr" &
pid=$!
until grep -q 'Quorvel is serving at' "$work/stdout"; do
  if ! kill -0 "$pid" 2>/dev/null; then echo "query_stream.sh: quorvel exited:" >&2; cat "$work/stderr" >&2; exit 1; fi
  sleep 0.02
done
url=$(sed -n 's|^Quorvel is serving at \(http://127.0.0.1:[0-9]*\)/.*|\1|p' "$work/stdout")

# Both sides reach the server the same way (the PG* variables above): TCP on loopback, password
# login, no TLS.
QS_URL=$url QS_TOKEN=$token QS_PID=$pid QS_RUNS=$runs QS_SQL=$sql QS_ROWS=$rows \
  node "$here/query_stream_client.mjs"
