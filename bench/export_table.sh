#!/usr/bin/env bash
# ExportService.ExportTable to CSV through browser mode (the save dialog answered over
# /api/dialog) on a table of QUORVEL_BENCH_EXPORT_ROWS rows (default 1,000,000) × 10 mixed
# columns, beside psql's \copy (SELECT * ...) TO file CSV HEADER in the same run (same loopback
# login, no TLS). Also the back end's memory: its RSS before the first export and its peak RSS
# (VmHWM) after the last. Then cancel: an export cancelled with ExportService.CancelExport about
# 0.5 s after its file was chosen, timed from the CancelExport call to ExportTable's answer (which
# must be cancelled: true, with no file left behind). The table is built once in a database of
# its own and kept.
# Usage: export_table.sh QUORVEL_BINARY [RUNS]
set -euo pipefail
bin=${1:?usage: export_table.sh QUORVEL_BINARY [RUNS]}
runs=${2:-3}
rows=${QUORVEL_BENCH_EXPORT_ROWS:-1000000}
db=quorvel_bench_export
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QUORVEL_TEST_PG_PORT:?run through ./scripts/bench (needs the throwaway PostgreSQL)}"
work=$(mktemp -d /tmp/quorvel-bench-export.XXXXXX)
pid=
events=
trap '[ -n "$events" ] && kill "$events" 2>/dev/null; [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$here/bench_lib.sh"

export PGOPTIONS='-c client_min_messages=warning'
bench_database "$db"
have=$("${admin[@]}" -d "$db" -At -c "SELECT coalesce(max(reltuples::bigint), -1) FROM pg_class WHERE relname = 'mixed'")
if [ "$have" != "$rows" ]; then
  echo "export_table: loading $rows rows ..." >&2
  "${admin[@]}" -d "$db" <<SQL
DROP TABLE IF EXISTS mixed;
CREATE TABLE mixed AS
SELECT g::bigint AS id, 'item, "' || g || '"' AS name, g % 1000 AS qty, round(g / 7.0, 2) AS price,
  timestamptz '2026-01-01 00:00:00+00' + g * interval '1.5 second' AS created, g % 3 = 0 AS flag,
  g / 3.0::float8 AS ratio, ARRAY['t' || g % 10, 'u v'] AS tags, md5(g::text)::uuid AS uid,
  CASE WHEN g % 5 = 0 THEN NULL WHEN g % 5 = 1 THEN '' ELSE 'note ' || g END AS note
FROM generate_series(1, $rows) AS g;
ALTER TABLE mixed OWNER TO $QUORVEL_TEST_PG_USER;
VACUUM ANALYZE mixed;
SQL
fi

export PGPASSWORD=$QUORVEL_TEST_PG_PASSWORD
user_psql=(psql -X -At "host=127.0.0.1 port=$QUORVEL_TEST_PG_PORT user=$QUORVEL_TEST_PG_USER dbname=$db sslmode=disable")
serve_start
connect "$db" "$QUORVEL_TEST_PG_PORT"
curl -sN -H "Authorization: Bearer $token" "$base/api/events" >"$work/events" &
events=$!
# The save dialog needs the page's event stream: wait until it is live.
until grep -q '^: open' "$work/events" 2>/dev/null; do sleep 0.01; done
kb() { awk -v k="$1" '$1 == k":" { print $2 }' "/proc/$pid/status"; }

# start_export FILE EXEC_ID: starts an ExportTable call in the background (its pid in $caller,
# its answer in $work/summary.json) and answers its save dialog with FILE.
start_export() {
  local answered id
  answered=$(grep -c '^event: dialog:open' "$work/events" || true)
  printf '[{"execId":"%s","connId":"","schema":"public","table":"mixed","format":"csv","options":{"header":true},"where":"","limit":0}]' "$2" >"$work/args.json"
  call ExportService ExportTable "$work/args.json" "$work/summary.json" >/dev/null &
  caller=$!
  until [ "$(grep -c '^event: dialog:open' "$work/events" || true)" -gt "$answered" ]; do
    kill -0 "$caller" 2>/dev/null || { echo "export failed: $(cat "$work/summary.json")" >&2; exit 1; }
    sleep 0.005
  done
  id=$(grep -A1 '^event: dialog:open' "$work/events" | grep '^data:' | tail -1 | grep -o '"id":[0-9]*' | cut -d: -f2)
  curl -s -o /dev/null -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data-binary "{\"id\":$id,\"path\":\"$1\"}" "$base/api/dialog"
}

# export_once FILE: one ExportTable call answered with FILE; prints its wall time in ms.
export_once() {
  local before
  before=$(date +%s%N)
  start_export "$1" bench
  wait "$caller"
  echo $(( ($(date +%s%N) - before) / 1000000 ))
  grep -q "\"rowCount\":$rows" "$work/summary.json" || { echo "export failed: $(cat "$work/summary.json")" >&2; exit 1; }
}

# cancel_once FILE: an export to FILE cancelled about 0.5 s after its file was chosen; prints the
# time from the CancelExport call to ExportTable's answer in ms.
cancel_once() {
  local before
  start_export "$1" bench-cancel
  sleep 0.5
  printf '["bench-cancel"]' >"$work/cancel.json"
  before=$(date +%s%N)
  call ExportService CancelExport "$work/cancel.json" >/dev/null
  wait "$caller"
  echo $(( ($(date +%s%N) - before) / 1000000 ))
  grep -q '"cancelled":true' "$work/summary.json" || { echo "cancel failed: $(cat "$work/summary.json")" >&2; exit 1; }
  [ -z "$(find "$(dirname "$1")" -name "*$(basename "$1")*")" ] || { echo "cancel left a file beside $1" >&2; exit 1; }
}

rss_before=$(kb VmRSS)
echo "export_table: $rows rows x 10 columns to CSV, runs=$runs"
ours=(); theirs=()
for run in $(seq 1 "$runs"); do
  ours+=("$(export_once "$work/ours.csv")")
  theirs+=("$(elapsed_ms "${user_psql[@]}" -c "\\copy (SELECT * FROM public.mixed) TO '$work/theirs.csv' CSV HEADER")")
done
echo "export_table: ExportTable median=$(median "${ours[@]}") ms (all: ${ours[*]}); psql \\copy median=$(median "${theirs[@]}") ms (all: ${theirs[*]})"
echo "export_table: file sizes: ours $(stat -c %s "$work/ours.csv") bytes, psql $(stat -c %s "$work/theirs.csv") bytes"
cancels=()
for run in $(seq 1 "$runs"); do
  mkdir -p "$work/cancel"
  cancels+=("$(cancel_once "$work/cancel/ours.csv")")
done
echo "export_table: cancel after 0.5 s answered in median=$(median "${cancels[@]}") ms (all: ${cancels[*]})"
echo "export_table: back end RSS before $(( rss_before / 1024 )) MB, peak after $(( $(kb VmHWM) / 1024 )) MB"
