#!/usr/bin/env bash
# A throwaway PostgreSQL 15 server for tests and the demo: a fresh cluster in a temporary
# folder, on a free loopback port, with TLS (its own CA, server certificate, a client
# certificate with a plain and a password-protected key), "cert" login for one role and
# scram password login for the others.
#
# Sourced:   pg_start [prefix]  starts a server and exports its settings as <prefix>_* variables
#                               (default prefix QUORVEL_TEST_PG); pg_stop [prefix] stops and
#                               removes it. Each call gives a second, independent server.
# Executed:  pg.sh start [prefix]  prints the export lines; pg.sh stop DIR  stops that server.
#
# Variables (for the default prefix): QUORVEL_TEST_PG_HOST, _PORT, _SOCKET_DIR, _DATABASE,
# _ADMIN_USER, _ADMIN_PASSWORD (superuser), _USER, _PASSWORD (password role), _CERT_USER (client
# certificate role), _CA, _CLIENT_CERT, _CLIENT_KEY, _CLIENT_KEY_ENCRYPTED,
# _CLIENT_KEY_PASSWORD, _DIR (the whole server), _CTL (pg_ctl for this server: "$_CTL restart").

pg_bindir() {
  local dir
  for dir in /usr/lib/postgresql/15/bin; do
    [ -x "$dir/initdb" ] && { echo "$dir"; return 0; }
  done
  echo "pg.sh: PostgreSQL 15 server binaries not found (package postgresql-15)" >&2
  return 1
}

# Runs a command as the server's owner: postgres when we are root, else ourselves.
pg_as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

pg_make_certs() {
  local dir=$1 key_password=$2
  (
    set -e
    cd "$dir"
    local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.crt -days 30 -subj "/CN=quorvel test CA" 2>/dev/null
    openssl req -new "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=localhost" 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 \
      -extfile server.ext -out server.crt 2>/dev/null
    openssl req -new "${ec[@]}" -keyout client.key -out client.csr -subj "/CN=quorvel_cert" 2>/dev/null
    openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 \
      -out client.crt 2>/dev/null
    openssl pkcs8 -topk8 -v2 aes-256-cbc -in client.key -out client-encrypted.key \
      -passout "pass:$key_password"
    chmod 600 ./*.key
  )
}

pg_start() {
  local prefix=${1:-QUORVEL_TEST_PG}
  local bindir dir data port key_password admin_password user_password
  bindir=$(pg_bindir) || return 1
  dir=$(mktemp -d /tmp/quorvel-pg.XXXXXX)
  data=$dir/data
  key_password=$(openssl rand -hex 12)
  admin_password=$(openssl rand -hex 12)
  user_password=$(openssl rand -hex 12)
  mkdir -p "$dir/tls" "$dir/socket" "$dir/client"
  pg_make_certs "$dir/tls" "$key_password" || { echo "pg.sh: certificates failed" >&2; return 1; }
  cp "$dir/tls/ca.crt" "$dir/tls/client.crt" "$dir/tls/client.key" "$dir/tls/client-encrypted.key" "$dir/client/"
  if [ "$(id -u)" = 0 ]; then chown -R postgres:postgres "$dir/tls" "$dir/socket"; chown postgres:postgres "$dir"; fi
  chmod 755 "$dir"

  printf '%s\n' "$admin_password" > "$dir/tls/admin.pw"
  pg_as_owner "$bindir/initdb" -D "$data" -U quorvel_admin --pwfile="$dir/tls/admin.pw" \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { echo "pg.sh: initdb failed:" >&2; cat "$dir/initdb.log" >&2; return 1; }
  pg_as_owner tee -a "$data/postgresql.conf" >/dev/null <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/socket'
ssl = on
ssl_cert_file = '$dir/tls/server.crt'
ssl_key_file = '$dir/tls/server.key'
ssl_ca_file = '$dir/tls/ca.crt'
shared_preload_libraries = 'pg_stat_statements'
max_connections = 200
fsync = off
synchronous_commit = off
full_page_writes = off
log_statement = 'all'
log_min_messages = warning
CONF
  pg_as_owner tee "$data/pg_hba.conf" >/dev/null <<HBA
local   all  all                       trust
hostssl all  quorvel_cert  127.0.0.1/32  cert
host    all  quorvel_cert  127.0.0.1/32  reject
host    all  all           127.0.0.1/32  scram-sha-256
HBA

  local attempt started=0
  for attempt in $(seq 1 20); do
    port=$(( 20000 + RANDOM % 20000 ))
    pg_port_busy "$port" && continue
    if pg_as_owner "$bindir/pg_ctl" -D "$data" -o "-p $port" -l "$dir/server.log" -w -t 30 start >/dev/null 2>&1; then
      started=1; break
    fi
  done
  if [ $started != 1 ]; then
    echo "pg.sh: the server did not start; its log:" >&2
    cat "$dir/server.log" >&2 2>/dev/null
    return 1
  fi
  pg_as_owner sed -i "s/^#\?port = .*/port = $port/" "$data/postgresql.conf"
  printf '#!/bin/sh\n# pg_ctl for the throwaway server in %s\n' "$dir" > "$dir/ctl"
  if [ "$(id -u)" = 0 ]; then
    printf 'exec runuser -u postgres -- %s/pg_ctl -D %s -l %s/server.log -w -t 30 "$@"\n' "$bindir" "$data" "$dir" >> "$dir/ctl"
  else
    printf 'exec %s/pg_ctl -D %s -l %s/server.log -w -t 30 "$@"\n' "$bindir" "$data" "$dir" >> "$dir/ctl"
  fi
  chmod 755 "$dir/ctl"

  local psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U quorvel_admin -d postgres)
  pg_as_owner "${psql[@]}" >/dev/null <<SQL || { echo "pg.sh: setting up roles failed" >&2; return 1; }
CREATE ROLE quorvel_user LOGIN PASSWORD '$user_password';
CREATE ROLE quorvel_cert LOGIN;
CREATE DATABASE quorvel_test OWNER quorvel_user;
GRANT ALL ON DATABASE quorvel_test TO quorvel_cert;
\c quorvel_test
CREATE EXTENSION pg_stat_statements;
GRANT ALL ON SCHEMA public TO quorvel_cert;
SQL

  export "${prefix}_HOST=127.0.0.1" "${prefix}_PORT=$port" "${prefix}_SOCKET_DIR=$dir/socket" \
    "${prefix}_DATABASE=quorvel_test" "${prefix}_ADMIN_USER=quorvel_admin" \
    "${prefix}_ADMIN_PASSWORD=$admin_password" "${prefix}_USER=quorvel_user" \
    "${prefix}_PASSWORD=$user_password" "${prefix}_CERT_USER=quorvel_cert" \
    "${prefix}_CA=$dir/client/ca.crt" "${prefix}_CLIENT_CERT=$dir/client/client.crt" \
    "${prefix}_CLIENT_KEY=$dir/client/client.key" \
    "${prefix}_CLIENT_KEY_ENCRYPTED=$dir/client/client-encrypted.key" \
    "${prefix}_CLIENT_KEY_PASSWORD=$key_password" "${prefix}_DIR=$dir" "${prefix}_CTL=$dir/ctl"
}

pg_stop_dir() {
  local dir=$1
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  [ -x "$dir/ctl" ] && "$dir/ctl" -m immediate stop >/dev/null 2>&1
  rm -rf "$dir"
}

pg_stop() {
  local prefix=${1:-QUORVEL_TEST_PG}
  local var="${prefix}_DIR"
  pg_stop_dir "${!var:-}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    start) pg_start "${2:-QUORVEL_TEST_PG}" >&2; env | grep "^${2:-QUORVEL_TEST_PG}_" | sed 's/^/export /' ;;
    stop) pg_stop_dir "${2:?usage: pg.sh stop DIR}" ;;
    *) echo "usage: pg.sh start [PREFIX] | stop DIR" >&2; exit 2 ;;
  esac
fi
