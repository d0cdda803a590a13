#!/usr/bin/env bash
# Start-up of the desktop window under Xvfb: time from process start to the page's first call
# into the back end, and memory of the idle application (the back end plus its web processes)
# three seconds after start. Beside it, in alternate runs on the same display, the floor: a bare
# GTK window with a web view whose page posts one message at once (bench/webview_floor.c).
# Usage: startup.sh QUORVEL_BINARY [RUNS]
set -euo pipefail
bin=${1:?usage: startup.sh QUORVEL_BINARY [RUNS]}
runs=${2:-10}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../scripts/lib/display.sh"
work=$(mktemp -d /tmp/quorvel-bench-startup.XXXXXX)
trap 'display_stop; rm -rf "$work"' EXIT
# shellcheck disable=SC2046
cc -O2 -o "$work/webview_floor" "$here/webview_floor.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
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

# One start of program $2 (named $1) with a fresh home; waits for the line $3 on its standard
# error, then three seconds more. Appends "MS RSS PSS" to $work/$1.
measure() {
  local name=$1 program=$2 ready=$3 home start end pid rss pss
  home=$(mktemp -d "$work/home.XXXXXX")
  start=$(date +%s%N)
  DISPLAY=$QUORVEL_TEST_DISPLAY HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_CACHE_HOME=$home/cache QUORVEL_LOG_LEVEL=debug WEBKIT_DISABLE_DMABUF_RENDERER=1 \
    DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 "$program" 2>"$home/stderr" &
  pid=$!
  until grep -q "$ready" "$home/stderr" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "startup.sh: $name exited:" >&2; cat "$home/stderr" >&2; exit 1; fi
    sleep 0.002
  done
  end=$(date +%s%N)
  sleep 3
  read -r rss pss <<<"$(tree_mem "$pid")"
  kill -TERM "$pid"
  wait "$pid" || true
  echo "$(( (end - start) / 1000000 )) $rss $pss" >>"$work/$name"
}

for run in $(seq 1 "$runs"); do
  measure quorvel "$bin" 'quorvel: call '
  measure floor "$work/webview_floor" 'first message'
done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
column() { awk -v c="$2" '{print $c}' "$work/$1" | median; }
all() { awk '{printf "%s ", $1}' "$work/$1"; }
q_ms=$(column quorvel 1) f_ms=$(column floor 1)
q_pss=$(( $(column quorvel 3) / 1024 )) f_pss=$(( $(column floor 3) / 1024 ))
q_rss=$(( $(column quorvel 2) / 1024 )) f_rss=$(( $(column floor 2) / 1024 ))
echo "startup: runs=$runs first-call median=$q_ms ms (all: $(all quorvel))"
echo "startup: bare web view, first message median=$f_ms ms (all: $(all floor))"
echo "startup: ratio to the bare web view: $(awk -v a="$q_ms" -v b="$f_ms" 'BEGIN {printf "%.2f", a / b}')"
echo "startup: idle memory median: PSS $q_pss MB, RSS $q_rss MB (back end + web processes);" \
  "bare web view PSS $f_pss MB, RSS $f_rss MB; PSS ratio $(awk -v a="$q_pss" -v b="$f_pss" 'BEGIN {printf "%.2f", a / b}')"
