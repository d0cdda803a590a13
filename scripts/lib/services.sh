#!/usr/bin/env bash
# Sourced by scripts/test: starts every throwaway service the tests need and stops them all.
# A service that cannot start fails the run loudly.
here_services=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here_services/pg.sh"
source "$here_services/keyring.sh"
source "$here_services/display.sh"
source "$here_services/sshd.sh"

services_start() {
  echo "services: starting PostgreSQL"
  pg_start QUORVEL_TEST_PG || { echo "services: PostgreSQL failed to start" >&2; exit 1; }
  echo "services: PostgreSQL on 127.0.0.1:$QUORVEL_TEST_PG_PORT"
  echo "services: starting the keyring (private D-Bus session, gnome-keyring)"
  keyring_start || { echo "services: the keyring failed to start" >&2; exit 1; }
  echo "services: keyring on $QUORVEL_TEST_DBUS_ADDRESS"
  echo "services: starting the display (Xvfb, openbox)"
  display_start || { echo "services: the display failed to start" >&2; exit 1; }
  echo "services: display $QUORVEL_TEST_DISPLAY"
  echo "services: starting sshd (forwarding allowed and forbidden)"
  sshd_start QUORVEL_TEST_SSH || { echo "services: sshd failed to start" >&2; exit 1; }
  echo "services: sshd on 127.0.0.1:$QUORVEL_TEST_SSH_PORT and :$QUORVEL_TEST_SSH_NOFWD_PORT"
}

services_stop() {
  local status=$?
  pg_stop QUORVEL_TEST_PG
  keyring_stop
  display_stop
  sshd_stop QUORVEL_TEST_SSH
  return $status
}
