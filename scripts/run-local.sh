#!/usr/bin/env bash
# Runs the built Quivvel from build folder $1 until interrupted, with the local backend
# on 127.0.0.1:9100 (started here unless one already answers there; its data lives in
# $XDG_STATE_HOME/quivvel-localbackend) and a fake accelerometer folder
# ($XDG_STATE_HOME/quivvel-fake-iio, unless QUIVVEL_IIO_ROOT names another). Without a
# display it starts its own: Xvfb with a tray host (trayer), opens the panel once and saves
# a screenshot. Ctrl-C (or SIGTERM) ends Quivvel, then whatever else was started here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=${1:-build/dev}
# shellcheck source=scripts/desktop-lib.sh
. "$here/desktop-lib.sh"

state_dir="${XDG_STATE_HOME:-$HOME/.local/state}"
mkdir -p "$state_dir"

# Everything started here, oldest first. Each runs in its own session, so a Ctrl-C in the
# terminal reaches only this script, which ends Quivvel before the display it sits on.
started=()
app=
finish() {
  trap '' INT TERM
  local i
  if [ -n "$app" ]; then
    kill -TERM "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill -TERM "${started[$i]}" 2>/dev/null || true
    wait "${started[$i]}" 2>/dev/null || true
  done
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cache_value() {  # cache_value NAME: a setting of the build, empty when it takes the default
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" 2>/dev/null | head -n 1
}

backend=http://127.0.0.1:9100
if ! curl -s -o /dev/null --max-time 2 "$backend/companion/config.json"; then
  data_dir="$state_dir/quivvel-localbackend"
  "$here/npm-deps.sh"
  # Test only: QUIVVEL_PUSH_SERVICE_CA=FILE lets alert pushes reach a fake push service on
  # loopback whose certificate FILE's authority signs.
  push_args=()
  [ -z "${QUIVVEL_PUSH_SERVICE_CA:-}" ] || push_args=(--push-service-ca "$QUIVVEL_PUSH_SERVICE_CA")
  QUIVVEL_FIREBASE_API_KEY=$(cache_value QUIVVEL_FIREBASE_API_KEY) \
    QUIVVEL_GOOGLE_CLIENT_ID=$(cache_value QUIVVEL_GOOGLE_CLIENT_ID) \
    setsid node "$here/../localbackend/server.js" --port 9100 --data-dir "$data_dir" "${push_args[@]}" \
    >>"$state_dir/quivvel-localbackend.log" 2>&1 &
  started+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "$backend/companion/config.json" && break
    sleep 0.1
  done
  curl -s -o /dev/null --max-time 2 "$backend/companion/config.json" ||
    { echo "the local backend did not start: see $state_dir/quivvel-localbackend.log" >&2; exit 1; }
  echo "Local backend on $backend (data in $data_dir, its log in $state_dir/quivvel-localbackend.log)"
else
  echo "Using the local backend that already answers on $backend"
fi

if [ -z "${QUIVVEL_IIO_ROOT:-}" ]; then
  export QUIVVEL_IIO_ROOT="$state_dir/quivvel-fake-iio"
  "$build_dir/tools/quivvel-fake-iio" "$QUIVVEL_IIO_ROOT" init >/dev/null
fi
echo "Accelerometer: $QUIVVEL_IIO_ROOT"

headless=
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  unset WAYLAND_DISPLAY
  xvfb_prefix=setsid
  start_private_xvfb started || exit 1
  echo "No display set: Quivvel runs on Xvfb display $DISPLAY with a tray at its top right."
fi

setsid "$build_dir/src/quivvel" &
app=$!

echo
echo "Quivvel is running (activity log: ${TMPDIR:-/tmp}/quivvel.log)."
echo "The owner's phone, the companion app: $backend/companion/"
echo "Shake the machine:  $build_dir/tools/quivvel-fake-iio $QUIVVEL_IIO_ROOT shake 3 0.5"

if [ -n "$headless" ]; then
  shot="$state_dir/quivvel-panel.png"
  if open_panel >/dev/null; then
    sleep 1
    screenshot "$shot"
    echo "The panel, opened once: $shot"
  else
    echo "The panel did not open (no tray icon appeared); Quivvel keeps running." >&2
  fi
  echo "  screenshot: DISPLAY=$DISPLAY import -window root shot.png"
  echo "  click:      DISPLAY=$DISPLAY xdotool mousemove X Y click 1"
fi
echo "Ctrl-C ends Quivvel and everything this started."

status=0
wait "$app" || status=$?
app=
exit "$status"
