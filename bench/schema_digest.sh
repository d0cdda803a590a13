#!/usr/bin/env bash
# The two whole-database digests on a large catalogue: SchemaService.GetSearchIndex and
# SchemaService.GetSchemaCompletion through browser mode (HTTP call, catalogue queries, records,
# JSON), beside psql running the same catalogue queries into /dev/null over the same loopback
# login without TLS. The database holds 20,000 tables of 10 columns (built once, kept between
# runs). Needs the throwaway server's QUORVEL_TEST_PG_* variables (./scripts/bench sets them).
# Also prints the back end's resident memory after the calls. Usage: schema_digest.sh
# QUORVEL_BINARY [RUNS]
set -euo pipefail
bin=${1:?usage: schema_digest.sh QUORVEL_BINARY [RUNS]}
runs=${2:-7}
tables=20000
db=quorvel_bench_schema
: "${QUORVEL_TEST_PG_PORT:?run through ./scripts/bench (needs the throwaway PostgreSQL)}"
work=$(mktemp -d /tmp/quorvel-bench-schema.XXXXXX)
pid=
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/bench_lib.sh"

export PGOPTIONS='-c client_min_messages=warning'
bench_database "$db"
count=$("${admin[@]}" -d "$db" -At -c "SELECT count(*) FROM pg_tables WHERE schemaname LIKE 'bench_%'")
if [ "$count" != "$tables" ]; then
  echo "schema_digest: creating $tables tables of 10 columns in $db ..." >&2
  # 20 schemas of 1000 tables, one transaction per schema.
  for s in $(seq 1 20); do
    {
      echo "BEGIN; DROP SCHEMA IF EXISTS bench_$s CASCADE; CREATE SCHEMA bench_$s;"
      for t in $(seq 1 1000); do
        echo "CREATE TABLE bench_$s.t$t (id bigint PRIMARY KEY, name text, qty integer," \
             "price numeric(12,2), created timestamptz, flag boolean, note varchar(80)," \
             "data jsonb, tags text[], ref_id bigint);"
      done
      echo "COMMIT;"
    } | "${admin[@]}" -d "$db"
  done
fi

# The catalogue queries of each digest, as the back end sends them.
filter="n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast') AND n.nspname NOT LIKE 'pg_temp_%' AND n.nspname NOT LIKE 'pg_toast_temp_%'"
schemas="SELECT n.nspname FROM pg_catalog.pg_namespace n WHERE $filter ORDER BY n.nspname;"
functions="SELECT DISTINCT n.nspname, p.proname FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE p.prokind IN ('f', 'p') AND pg_catalog.format_type(p.prorettype, NULL) <> 'trigger' AND $filter ORDER BY n.nspname, p.proname;"
cat > "$work/completion.sql" <<SQL
$schemas
SELECT n.nspname, c.relname, c.relkind::text, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f') AND a.attnum > 0 AND NOT a.attisdropped AND $filter ORDER BY n.nspname, c.relname, a.attnum;
$functions
SQL
cat > "$work/search.sql" <<SQL
$schemas
SELECT n.nspname, c.relname, c.relkind::text FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p', 'f', 'v', 'm', 'S') AND $filter ORDER BY n.nspname, c.relname;
SELECT n.nspname, c.relname, a.attname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid WHERE c.relkind IN ('r', 'p', 'f', 'v', 'm') AND a.attnum > 0 AND NOT a.attisdropped AND $filter ORDER BY n.nspname, c.relname, a.attnum;
$functions
SELECT n.nspname, t.typname FROM pg_catalog.pg_type t JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace WHERE (t.typtype IN ('e', 'd') OR (t.typtype = 'c' AND EXISTS (SELECT 1 FROM pg_catalog.pg_class c WHERE c.oid = t.typrelid AND c.relkind = 'c'))) AND $filter ORDER BY n.nspname, t.typname;
SQL

export PGPASSWORD=$QUORVEL_TEST_PG_PASSWORD
user_psql=(psql -X -At "host=127.0.0.1 port=$QUORVEL_TEST_PG_PORT user=$QUORVEL_TEST_PG_USER dbname=$db sslmode=disable")

# Browser mode with the bench database connected.
serve_start
connect "$db" "$QUORVEL_TEST_PG_PORT"
printf '[""]' >"$work/active.json"

# One warm-up of each, then the timed runs; the sizes come from the last reply.
call SchemaService GetSearchIndex "$work/active.json" "$work/search.json" >/dev/null
call SchemaService GetSchemaCompletion "$work/active.json" "$work/completion.json" >/dev/null
search=(); completion=(); psql_search=(); psql_completion=(); psql_start=()
for run in $(seq 1 "$runs"); do
  search+=("$(ms "$(call SchemaService GetSearchIndex "$work/active.json" "$work/search.json")")")
  completion+=("$(ms "$(call SchemaService GetSchemaCompletion "$work/active.json" "$work/completion.json")")")
  psql_search+=("$(elapsed_ms "${user_psql[@]}" -f "$work/search.sql")")
  psql_completion+=("$(elapsed_ms "${user_psql[@]}" -f "$work/completion.sql")")
  psql_start+=("$(elapsed_ms "${user_psql[@]}" -c 'SELECT 1')")
done
objects=$(grep -o '"kind":' "$work/search.json" | wc -l)
relations=$(grep -o '"columns":' "$work/completion.json" | wc -l)
echo "schema_digest: $tables tables x 10 columns, runs=$runs"
echo "schema_digest: GetSearchIndex median=$(median "${search[@]}") ms (all: ${search[*]}); $objects objects, $(( $(stat -c %s "$work/search.json") / 1024 )) KiB"
echo "schema_digest: psql search queries median=$(median "${psql_search[@]}") ms (all: ${psql_search[*]})"
echo "schema_digest: GetSchemaCompletion median=$(median "${completion[@]}") ms (all: ${completion[*]}); $relations relations, $(( $(stat -c %s "$work/completion.json") / 1024 )) KiB"
echo "schema_digest: psql completion queries median=$(median "${psql_completion[@]}") ms (all: ${psql_completion[*]})"
echo "schema_digest: psql start-up + login (SELECT 1) median=$(median "${psql_start[@]}") ms"
echo "schema_digest: back end resident after the calls: $(awk '/^VmRSS:/ {print int($2 / 1024)}' "/proc/$pid/status") MB (peak $(awk '/^VmHWM:/ {print int($2 / 1024)}' "/proc/$pid/status") MB)"
