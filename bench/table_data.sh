#!/usr/bin/env bash
# TableService.GetTableData through browser mode on a large table, first and last page of 100
# rows, for a table with a primary key and for the same rows without any key (ctid identity),
# each beside psql running the page's own SELECT in the same run (same loopback login, no TLS).
# Also psql with keyset paging (WHERE id > last ORDER BY id LIMIT 100), which the page query's
# OFFSET would become. Rows: QUORVEL_BENCH_TABLE_ROWS (default 10,000,000); the tables are built
# once in a database of their own and kept between runs.
# Usage: table_data.sh QUORVEL_BINARY [RUNS]
set -euo pipefail
bin=${1:?usage: table_data.sh QUORVEL_BINARY [RUNS]}
runs=${2:-5}
rows=${QUORVEL_BENCH_TABLE_ROWS:-10000000}
db=quorvel_bench_tables
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QUORVEL_TEST_PG_PORT:?run through ./scripts/bench (needs the throwaway PostgreSQL)}"
work=$(mktemp -d /tmp/quorvel-bench-table.XXXXXX)
pid=
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$here/bench_lib.sh"

export PGOPTIONS='-c client_min_messages=warning'
bench_database "$db"
have=$("${admin[@]}" -d "$db" -At -c "SELECT coalesce(max(reltuples::bigint), -1) FROM pg_class WHERE relname = 'keyed'")
if [ "$have" != "$rows" ]; then
  echo "table_data: loading $rows rows twice (keyed, unkeyed) ..." >&2
  "${admin[@]}" -d "$db" <<SQL
DROP TABLE IF EXISTS keyed, unkeyed;
CREATE TABLE unkeyed AS
SELECT g::bigint AS id, 'item ' || g AS name, g % 1000 AS qty, round(g / 7.0, 2) AS price,
  timestamptz '2026-01-01 00:00:00+00' + g * interval '1 second' AS created
FROM generate_series(1, $rows) AS g;
CREATE TABLE keyed AS TABLE unkeyed;
ALTER TABLE keyed ADD PRIMARY KEY (id);
ALTER TABLE keyed OWNER TO $QUORVEL_TEST_PG_USER;
ALTER TABLE unkeyed OWNER TO $QUORVEL_TEST_PG_USER;
VACUUM ANALYZE keyed;
VACUUM ANALYZE unkeyed;
SQL
fi

export PGPASSWORD=$QUORVEL_TEST_PG_PASSWORD
user_psql=(psql -X -At "host=127.0.0.1 port=$QUORVEL_TEST_PG_PORT user=$QUORVEL_TEST_PG_USER dbname=$db sslmode=disable")
serve_start
connect "$db" "$QUORVEL_TEST_PG_PORT"

last=$(( (rows + 99) / 100 ))
cols='"id", "name", "qty", "price", "created"'
page_sql() {  # table page: the page query as the service sends it (its own identity projection)
  local offset=$(( ($2 - 1) * 100 ))
  if [ "$1" = keyed ]; then
    echo "SELECT \"id\"::text, * FROM \"public\".\"keyed\" ORDER BY \"public\".\"keyed\".\"id\" LIMIT 100 OFFSET $offset"
  else
    echo "SELECT ctid::text, xmin::text, * FROM \"public\".\"unkeyed\" ORDER BY \"public\".\"unkeyed\".ctid LIMIT 100 OFFSET $offset"
  fi
}
echo "table_data: $rows rows, pages of 100, runs=$runs"
for table in keyed unkeyed; do
  for page in 1 "$last"; do
    printf '["public","%s",%s,100,""]' "$table" "$page" >"$work/args.json"
    call TableService GetTableData "$work/args.json" "$work/page.json" >/dev/null  # warm-up
    ours=(); theirs=()
    for run in $(seq 1 "$runs"); do
      ours+=("$(ms "$(call TableService GetTableData "$work/args.json" "$work/page.json")")")
      # A page past the call's 30-second deadline fails: say so instead of timing the error.
      grep -q '"rowCount":100' "$work/page.json" || ours[-1]="failed($(grep -o '"message":"[^"]*"' "$work/page.json" | head -1))"
      theirs+=("$(elapsed_ms "${user_psql[@]}" -c "$(page_sql "$table" "$page")")")
    done
    echo "table_data: $table page $page: GetTableData median=$(median "${ours[@]}") ms (all: ${ours[*]}); psql same SELECT median=$(median "${theirs[@]}") ms (all: ${theirs[*]})"
  done
done
keyset=()
for run in $(seq 1 "$runs"); do
  keyset+=("$(elapsed_ms "${user_psql[@]}" -c "SELECT \"id\"::text, * FROM public.keyed WHERE keyed.id > $(( (last - 1) * 100 )) ORDER BY keyed.id LIMIT 100")")
done
echo "table_data: keyed last page by keyset (psql, WHERE id > n ORDER BY id LIMIT 100) median=$(median "${keyset[@]}") ms (all: ${keyset[*]})"
echo "table_data: psql start-up + login (SELECT 1) median=$(median $(for r in $(seq 1 "$runs"); do elapsed_ms "${user_psql[@]}" -c 'SELECT 1'; done)) ms"
