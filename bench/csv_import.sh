#!/usr/bin/env bash
# ImportService.ImportCsv of a ROWS-row, 10-column CSV file (default 1,000,000) in "atomic" mode
# (COPY FROM STDIN) beside psql's `\copy t from file csv header` of the same file into the same
# table, in the same run; and "continue" mode (pipelined savepoint + INSERT per row) over the
# first CONTINUE_ROWS rows (default 100,000), reported in rows per second. Beside each atomic
# time: the CPU (user + system) our back end spent on the import and psql spent on its copy, as
# both compete with the server for the same cores.
# Needs the throwaway server's QUORVEL_TEST_PG_* variables (./scripts/bench sets them).
# Usage: csv_import.sh QUORVEL_BINARY [RUNS] [ROWS] [CONTINUE_ROWS]
set -euo pipefail
bin=${1:?usage: csv_import.sh QUORVEL_BINARY [RUNS] [ROWS] [CONTINUE_ROWS]}
runs=${2:-3}
rows=${3:-1000000}
continue_rows=${4:-100000}
table=quorvel_bench_import
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QUORVEL_TEST_PG_PORT:?run through ./scripts/bench (needs the throwaway PostgreSQL)}"
work=$(mktemp -d /tmp/quorvel-bench-import.XXXXXX)
pid=
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$here/bench_lib.sh"

export PGPASSWORD=$QUORVEL_TEST_PG_PASSWORD PGOPTIONS='-c client_min_messages=warning'
psql_=(psql -X -q -v ON_ERROR_STOP=1 "host=127.0.0.1 port=$QUORVEL_TEST_PG_PORT user=$QUORVEL_TEST_PG_USER dbname=$QUORVEL_TEST_PG_DATABASE sslmode=disable")
"${psql_[@]}" -c "DROP TABLE IF EXISTS $table; CREATE TABLE $table (id int, a int8, b numeric, c float8, d text, e date, f timestamptz, g bool, h text, i int[])"
generate() {  # count file: a CSV file with a header and `count` rows of every column's type
  "${psql_[@]}" -c "\\copy (SELECT g, g::int8 * 1000003, (g / 7.0)::numeric(12,4), g * 0.5, 'name ' || g || ', \"quoted\"', DATE '2000-01-01' + g % 9000, TIMESTAMPTZ '2020-01-01 00:00+00' + g * INTERVAL '1 second', g % 2 = 0, CASE WHEN g % 10 = 0 THEN NULL ELSE md5(g::text) END, ARRAY[g, g + 1] FROM generate_series(1, $1) g) TO '$2' CSV HEADER"
}
generate "$rows" "$work/all.csv"
generate "$continue_rows" "$work/some.csv"

serve_start
connect "$QUORVEL_TEST_PG_DATABASE" "$QUORVEL_TEST_PG_PORT"
request() {  # path mode
  printf '[{"connId":"","schema":"public","table":"%s","path":"%s","options":{"hasHeader":true},"mapping":[' "$table" "$1"
  local i=0
  for c in id a b c d e f g h i; do
    [ "$i" -gt 0 ] && printf ','
    printf '{"targetColumn":"%s","csvIndex":%d}' "$c" "$i"
    i=$(( i + 1 ))
  done
  printf '],"continueOnError":%s}]' "$2"
}
request "$work/all.csv" false >"$work/atomic.json"
request "$work/some.csv" true >"$work/continue.json"
tick=$(getconf CLK_TCK)
cpu_ms() {  # the user + system CPU of process $1 so far, in ms
  awk -v t="$tick" '{ sub(/^.*\) /, ""); printf "%d", ($12 + $13) * 1000 / t }' "/proc/$1/stat"
}
psql_copy() {  # prints the wall time and psql's user + system CPU of its \copy of the file, in ms
  local start end cpu
  start=$(date +%s%N)
  cpu=$( ("${psql_[@]}" -c "\\copy $table from '$work/all.csv' csv header" >/dev/null; times) |
    awk 'NR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t * 1000 }')
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $cpu"
}
check() {  # reply-file count
  grep -q "\"imported\":$2," "$1" || { echo "csv_import: $(head -c 500 "$1")" >&2; exit 1; }
}

ours=(); theirs=(); kept=(); our_cpu=(); their_cpu=()
for run in $(seq 1 "$runs"); do
  "${psql_[@]}" -c "TRUNCATE $table"
  before=$(cpu_ms "$pid")
  ours+=("$(ms "$(call ImportService ImportCsv "$work/atomic.json" "$work/reply.json")")")
  our_cpu+=("$(( $(cpu_ms "$pid") - before ))")
  check "$work/reply.json" "$rows"
  "${psql_[@]}" -c "TRUNCATE $table"
  read -r wall cpu < <(psql_copy)
  theirs+=("$wall"); their_cpu+=("$cpu")
  "${psql_[@]}" -c "TRUNCATE $table"
  kept+=("$(ms "$(call ImportService ImportCsv "$work/continue.json" "$work/reply.json")")")
  check "$work/reply.json" "$continue_rows"
done
a=$(median "${ours[@]}"); p=$(median "${theirs[@]}"); k=$(median "${kept[@]}")
echo "csv_import: $rows rows x 10 columns ($(du -h "$work/all.csv" | cut -f1)), runs=$runs"
echo "csv_import: ImportCsv atomic median=$a ms (all: ${ours[*]}); back end CPU median=$(median "${our_cpu[@]}") ms (all: ${our_cpu[*]})"
echo "csv_import: psql \\copy median=$p ms (all: ${theirs[*]}); psql CPU median=$(median "${their_cpu[@]}") ms (all: ${their_cpu[*]})"
echo "csv_import: ratio atomic/psql=$(awk -v a="$a" -v p="$p" 'BEGIN { printf "%.2f", a / p }')"
echo "csv_import: ImportCsv continue, $continue_rows rows: median=$k ms = $(awk -v n="$continue_rows" -v k="$k" 'BEGIN { printf "%d", n * 1000 / k }') rows/s (all: ${kept[*]})"
"${psql_[@]}" -c "DROP TABLE $table"
