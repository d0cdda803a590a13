#!/usr/bin/env bash
# Start-up of the desktop window under Xvfb: time from process start to the page's first call
# into the back end, and resident memory of the idle application (the back end plus its web
# processes) a few seconds after start. Usage: startup.sh QUORVEL_BINARY [RUNS]
set -euo pipefail
bin=${1:?usage: startup.sh QUORVEL_BINARY [RUNS]}
runs=${2:-10}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/lib/display.sh"
work=$(mktemp -d /tmp/quorvel-bench-startup.XXXXXX)
trap 'display_stop; rm -rf "$work"' EXIT
display_start

# Memory (kB) of a process and all its descendants: "RSS PSS". RSS counts the shared library
# pages once per process; PSS shares them out, so its sum is what the application costs.
tree_mem() {
  local pid=$1 rss=0 pss=0 child value
  value=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  rss=$((rss + ${value:-0}))
  value=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
  pss=$((pss + ${value:-0}))
  for child in $(pgrep -P "$pid" || true); do
    read -r value child_pss <<<"$(tree_mem "$child")"
    rss=$((rss + value)) pss=$((pss + child_pss))
  done
  echo "$rss $pss"
}

first_call_ms=()
rss_kb=()
pss_kb=()
for run in $(seq 1 "$runs"); do
  home=$work/home-$run
  mkdir -p "$home"
  start=$(date +%s%N)
  DISPLAY=$QUORVEL_TEST_DISPLAY HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_CACHE_HOME=$home/cache QUORVEL_LOG_LEVEL=debug WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 "$bin" 2>"$home/stderr" &
  pid=$!
  until grep -q 'quorvel: call ' "$home/stderr" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "startup.sh: quorvel exited:" >&2; cat "$home/stderr" >&2; exit 1; fi
    sleep 0.002
  done
  end=$(date +%s%N)
  first_call_ms+=($(( (end - start) / 1000000 )))
  sleep 3
  read -r rss pss <<<"$(tree_mem "$pid")"
  rss_kb+=("$rss")
  pss_kb+=("$pss")
  kill -TERM "$pid"
  wait "$pid" || true
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "startup: runs=$runs first-call median=$(median "${first_call_ms[@]}") ms (all: ${first_call_ms[*]})"
echo "startup: idle memory median: PSS $(( $(median "${pss_kb[@]}") / 1024 )) MB, RSS $(( $(median "${rss_kb[@]}") / 1024 )) MB (back end + web processes)"
