#!/usr/bin/env bash
# EditService.ApplyChanges of 1,000 staged row updates over a slow link: a TCP proxy on
# loopback (delay_proxy.mjs) adds DELAY ms each way, 2 x DELAY to every round trip. The service
# sends the statements in one pipeline; beside it in the same run, psql sends the same 1,000
# UPDATEs in one transaction through the same proxy, one round trip per statement.
# Needs the throwaway server's QUORVEL_TEST_PG_* variables (./scripts/bench sets them).
# Usage: edit_apply.sh QUORVEL_BINARY [RUNS] [DELAY_MS (default 10)]
set -euo pipefail
bin=${1:?usage: edit_apply.sh QUORVEL_BINARY [RUNS] [DELAY_MS]}
runs=${2:-5}
delay=${3:-10}
count=1000
table=quorvel_bench_edit
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QUORVEL_TEST_PG_PORT:?run through ./scripts/bench (needs the throwaway PostgreSQL)}"
work=$(mktemp -d /tmp/quorvel-bench-edit.XXXXXX)
pid=
proxy=
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; [ -n "$proxy" ] && kill -TERM "$proxy" 2>/dev/null; rm -rf "$work"' EXIT
source "$here/bench_lib.sh"

export PGPASSWORD=$QUORVEL_TEST_PG_PASSWORD PGOPTIONS='-c client_min_messages=warning'
direct=(psql -X -q -v ON_ERROR_STOP=1 "host=127.0.0.1 port=$QUORVEL_TEST_PG_PORT user=$QUORVEL_TEST_PG_USER dbname=$QUORVEL_TEST_PG_DATABASE sslmode=disable")
"${direct[@]}" -c "DROP TABLE IF EXISTS $table; CREATE TABLE $table (id int PRIMARY KEY, v int); INSERT INTO $table SELECT g, 0 FROM generate_series(1, $count) g"

node "$here/delay_proxy.mjs" "$QUORVEL_TEST_PG_PORT" "$delay" >"$work/proxy.out" &
proxy=$!
until grep -q listening "$work/proxy.out" 2>/dev/null; do sleep 0.02; done
proxy_port=$(awk '/listening/ {print $2}' "$work/proxy.out")
slow=(psql -X -q -v ON_ERROR_STOP=1 "host=127.0.0.1 port=$proxy_port user=$QUORVEL_TEST_PG_USER dbname=$QUORVEL_TEST_PG_DATABASE sslmode=disable")

serve_start
connect "$QUORVEL_TEST_PG_DATABASE" "$proxy_port"

request() {  # value: the request setting v = value on every row
  printf '[{"connId":"","schema":"public","table":"%s","edits":[' "$table"
  for i in $(seq 1 "$count"); do
    [ "$i" -gt 1 ] && printf ','
    printf '{"identity":["%d"],"identityColumns":["id"],"changes":[{"column":"v","value":%d}]}' "$i" "$1"
  done
  printf ']}]'
}
statements() {  # value: the same updates as psql sends them
  echo "BEGIN;"
  for i in $(seq 1 "$count"); do echo "UPDATE public.$table SET v = $1 WHERE id = $i;"; done
  echo "COMMIT;"
}

request 1 >"$work/args.json"
call EditService ApplyChanges "$work/args.json" "$work/applied.json" >/dev/null  # warm-up: opens the pooled connection
grep -q "\"applied\":$count" "$work/applied.json" || { echo "edit_apply: $(cat "$work/applied.json")" >&2; exit 1; }
ours=(); theirs=(); login=()
for run in $(seq 2 $(( runs + 1 ))); do
  request "$run" >"$work/args.json"
  ours+=("$(ms "$(call EditService ApplyChanges "$work/args.json" "$work/applied.json")")")
  grep -q "\"applied\":$count" "$work/applied.json" || { echo "edit_apply: $(cat "$work/applied.json")" >&2; exit 1; }
  statements "$run" >"$work/updates.sql"
  theirs+=("$(elapsed_ms "${slow[@]}" -f "$work/updates.sql")")
  login+=("$(elapsed_ms "${slow[@]}" -c 'SELECT 1')")
done
[ "$("${direct[@]}" -At -c "SELECT count(*) FROM $table WHERE v = $(( runs + 1 ))")" = "$count" ] || { echo "edit_apply: rows not written" >&2; exit 1; }
echo "edit_apply: $count updates, link +$(( 2 * delay )) ms per round trip, runs=$runs"
echo "edit_apply: ApplyChanges (pipeline) median=$(median "${ours[@]}") ms (all: ${ours[*]})"
echo "edit_apply: psql one round trip per statement median=$(median "${theirs[@]}") ms (all: ${theirs[*]})"
echo "edit_apply: psql start-up + login alone (SELECT 1) median=$(median "${login[@]}") ms"
"${direct[@]}" -c "DROP TABLE $table"
