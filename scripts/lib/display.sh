#!/usr/bin/env bash
# A throwaway X display for tests of the real window: Xvfb on a free display number, with the
# openbox window manager so that fullscreen requests behave as on a desktop.
#
# Sourced:   display_start  starts both and exports QUORVEL_TEST_DISPLAY (":N"); the caller's
#                           own DISPLAY is left alone.
#            display_stop   stops both.

display_start() {
  local fd_file
  fd_file=$(mktemp /tmp/quorvel-display.XXXXXX)
  Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp >"$fd_file" 2>/dev/null &
  QUORVEL_TEST_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$fd_file" ]; then
    echo "display.sh: Xvfb did not start" >&2
    rm -f "$fd_file"
    return 1
  fi
  export QUORVEL_TEST_DISPLAY=":$(head -n1 "$fd_file")"
  rm -f "$fd_file"
  DISPLAY=$QUORVEL_TEST_DISPLAY openbox >/dev/null 2>&1 &
  QUORVEL_TEST_WM_PID=$!
  for i in $(seq 1 50); do
    DISPLAY=$QUORVEL_TEST_DISPLAY wmctrl -m >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "display.sh: the window manager did not start" >&2
  return 1
}

display_stop() {
  [ -n "${QUORVEL_TEST_WM_PID:-}" ] && kill "$QUORVEL_TEST_WM_PID" 2>/dev/null
  [ -n "${QUORVEL_TEST_XVFB_PID:-}" ] && kill "$QUORVEL_TEST_XVFB_PID" 2>/dev/null
  wait "${QUORVEL_TEST_WM_PID:-}" "${QUORVEL_TEST_XVFB_PID:-}" 2>/dev/null
  return 0
}
