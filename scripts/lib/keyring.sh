#!/usr/bin/env bash
# A throwaway Secret Service for tests: a private D-Bus session bus (no service activation, so
# nothing else is started behind our back) with gnome-keyring-daemon on it, its login keyring
# created and unlocked with a random password, in a temporary home of its own.
#
# Sourced:   keyring_start  starts both and exports QUORVEL_TEST_DBUS_ADDRESS (the bus address
#                           for tests that need the keyring) and QUORVEL_TEST_KEYRING_DIR; the
#                           caller's own DBUS_SESSION_BUS_ADDRESS is left alone.
#            keyring_stop   stops both daemons (by the ids it started) and removes the folder.
# keyring_start returns non-zero, with the reason on standard error, when the keyring does not
# answer a store and lookup round trip.

keyring_start() {
  local dir address bus_pid check tool
  for tool in dbus-daemon gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null || { echo "keyring.sh: $tool not found" >&2; return 1; }
  done
  dir=$(mktemp -d /tmp/quorvel-keyring.XXXXXX)
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  export QUORVEL_TEST_KEYRING_DIR=$dir
  local out
  out=$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-address=1 --print-pid=1) \
    || { echo "keyring.sh: dbus-daemon did not start" >&2; return 1; }
  address=$(sed -n 1p <<<"$out")
  bus_pid=$(sed -n 2p <<<"$out")
  echo "$bus_pid" > "$dir/bus.pid"

  local password
  password=$(openssl rand -hex 12)
  (
    printf '%s' "$password" | env -i PATH="$PATH" HOME="$dir/home" XDG_DATA_HOME="$dir/home/data" \
      XDG_CONFIG_HOME="$dir/home/config" XDG_RUNTIME_DIR="$dir/runtime" \
      DBUS_SESSION_BUS_ADDRESS="$address" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/keyring.log" 2>&1 &
    echo $! > "$dir/keyring.pid"
  )

  # Ready when a value stored in the default collection reads back.
  check=$(openssl rand -hex 8)
  local attempt
  for attempt in $(seq 1 50); do
    if printf '%s' "$check" | DBUS_SESSION_BUS_ADDRESS="$address" timeout 5 \
         secret-tool store --label="quorvel keyring check" service quorvel-check account check 2>/dev/null \
       && [ "$(DBUS_SESSION_BUS_ADDRESS="$address" timeout 5 secret-tool lookup service quorvel-check account check 2>/dev/null)" = "$check" ]; then
      DBUS_SESSION_BUS_ADDRESS="$address" timeout 5 secret-tool clear service quorvel-check account check 2>/dev/null
      export QUORVEL_TEST_DBUS_ADDRESS=$address
      return 0
    fi
    sleep 0.2
  done
  echo "keyring.sh: the Secret Service does not store and read back values; its log:" >&2
  cat "$dir/keyring.log" >&2 2>/dev/null
  keyring_stop
  return 1
}

keyring_stop() {
  local dir=${QUORVEL_TEST_KEYRING_DIR:-}
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  local file pid
  for file in keyring.pid bus.pid; do
    pid=$(cat "$dir/$file" 2>/dev/null) || continue
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  rm -rf "$dir"
  unset QUORVEL_TEST_DBUS_ADDRESS QUORVEL_TEST_KEYRING_DIR
}
