# Shared by the benchmarks that drive browser mode: start it, call a bound method, time things.
# Source after setting `work` (a scratch directory) and `bin` (the program).

# bench_database NAME: sets `admin` (psql as the throwaway server's administrator; add -d DB)
# and creates the database NAME owned by the benchmark role unless it exists, so that what a
# benchmark builds in it is kept between runs.
bench_database() {
  admin=(psql -X -q -v ON_ERROR_STOP=1 -h "$QUORVEL_TEST_PG_SOCKET_DIR" -p "$QUORVEL_TEST_PG_PORT" -U "$QUORVEL_TEST_PG_ADMIN_USER")
  if [ "$("${admin[@]}" -d postgres -At -c "SELECT count(*) FROM pg_database WHERE datname = '$1'")" = 0 ]; then
    "${admin[@]}" -d postgres -c "CREATE DATABASE $1 OWNER $QUORVEL_TEST_PG_USER"
  fi
}

# Starts `quorvel --serve` with a home of its own under $work; sets pid, base and token.
serve_start() {
  token=$(openssl rand -hex 32)
  mkdir -p "$work/home"
  HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
    DBUS_SESSION_BUS_ADDRESS=disabled: QUORVEL_SERVE_TOKEN=$token \
    "$bin" --serve --port 0 >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  until grep -q 'serving at' "$work/stdout" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "quorvel exited:" >&2; cat "$work/stderr" >&2; exit 1; }
    sleep 0.02
  done
  base=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/stdout")
}

# call SERVICE METHOD ARGS_JSON_FILE [OUTPUT_FILE]: prints the wall time of the call in seconds.
call() {
  { printf '{"service":"%s","method":"%s","args":' "$1" "$2"; cat "$3"; printf '}'; } >"$work/call.json"
  curl -s -o "${4:-/dev/null}" -w '%{time_total}' -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' --data-binary @"$work/call.json" "$base/api/call"
}

# connect DATABASE PORT: saves a profile of the throwaway server's password role at PORT on
# loopback without TLS and connects it (the active connection).
connect() {
  printf '[{"name":"bench","host":"127.0.0.1","port":%s,"database":"%s","username":"%s","password":"%s","ssl_mode":"disable"}]' \
    "$2" "$1" "$QUORVEL_TEST_PG_USER" "$QUORVEL_TEST_PG_PASSWORD" >"$work/profile.json"
  call ConnectionService SaveConnection "$work/profile.json" "$work/saved.json" >/dev/null
  printf '["%s"]' "$(grep -o '"id":"[^"]*"' "$work/saved.json" | head -1 | cut -d'"' -f4)" >"$work/id.json"
  call DBService Connect "$work/id.json" "$work/connected.json" >/dev/null
  grep -q '"result":null' "$work/connected.json" || { echo "connect failed: $(cat "$work/connected.json")" >&2; exit 1; }
}

ms() { awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }'; }
elapsed_ms() {  # command...: wall time in ms
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
