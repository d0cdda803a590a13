#!/usr/bin/env bash
# Sourced by scripts/test: starts every throwaway service the tests need and stops them all.
# A service that cannot start fails the run loudly.
here_services=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here_services/pg.sh"

services_start() {
  echo "services: starting PostgreSQL"
  pg_start QUORVEL_TEST_PG || { echo "services: PostgreSQL failed to start" >&2; exit 1; }
  echo "services: PostgreSQL on 127.0.0.1:$QUORVEL_TEST_PG_PORT"
}

services_stop() {
  local status=$?
  pg_stop QUORVEL_TEST_PG
  return $status
}
