#!/usr/bin/env bash
# Starts Quivvel twice on a private X display with a tray host, as a person would: the
# second start opens the first one's panel and ends with status 0, and one Quivvel stays.
# Then the first is killed as in a crash: the lock it leaves does not block the next start.
# usage: two_instances_test.sh PATH/TO/quivvel [SCREENSHOT.png]
set -euo pipefail
quivvel=$1
screenshot=${2:-}

work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[$i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -m 700 "$work/runtime" "$work/tmp"
export XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp HOME=$work
# Whatever Quivvel might fetch goes nowhere but loopback.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# shellcheck source=SCRIPTDIR/../../scripts/private-xvfb.sh
source "$(dirname "$0")/../../scripts/private-xvfb.sh"
start_private_xvfb pids || fail "no private display with a tray"

# Polls a condition for up to 20 s.
within() {
  local _
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
icon_docked() { xwininfo -root -tree | grep '("quivvel" "quivvel")' | grep -vq '1x1+'; }
panel_shown() { xdotool search --onlyvisible --name '^Quivvel$' >/dev/null 2>&1; }
lock_held() { [ -S "$XDG_RUNTIME_DIR/quivvel/instance.socket" ]; }

start_first() {
  "$quivvel" >"$work/first.log" 2>&1 &
  first=$!
  pids+=("$first")
  within icon_docked || fail "the tray icon did not appear"
  within lock_held || fail "the first start holds no lock"
}

start_first
panel_shown && fail "the panel was open before anyone asked"

status=0
timeout 30 "$quivvel" >"$work/second.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status: $(cat "$work/second.log")"
grep -q "already running" "$work/second.log" || fail "the second start said: $(cat "$work/second.log")"
within panel_shown || fail "the second start did not open the first one's panel"
kill -0 "$first" 2>/dev/null || fail "the first instance is gone"
[ -z "$screenshot" ] || import -window root "$screenshot"

# A crash: the kernel drops the lock; the socket file stays behind.
kill -KILL "$first"
wait "$first" 2>/dev/null || true
[ -S "$XDG_RUNTIME_DIR/quivvel/instance.socket" ] || fail "expected the crashed instance's socket file to stay"
start_first
status=0
timeout 30 "$quivvel" >"$work/after-crash.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "a start after the crash ended with $status: $(cat "$work/after-crash.log")"
kill -0 "$first" 2>/dev/null || fail "the instance started after the crash is gone"
echo "two starts, one Quivvel: the second opened the first one's panel"
