#!/usr/bin/env bash
# Runs the built Quivvel from build folder $1 until interrupted, with the local backend
# on 127.0.0.1:9100 (started here unless one already answers there; its data lives in
# $XDG_STATE_HOME/quivvel-localbackend). Without a display it starts its own: Xvfb with a
# tray host (trayer). Whatever it started ends again when Quivvel ends.
set -euo pipefail
build_dir=${1:-build/dev}

desktop_pids=()
end_desktop() {
  # Newest first: the tray host goes before the display it sits on.
  local i
  for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
    kill "${desktop_pids[$i]}" 2>/dev/null || true
    wait "${desktop_pids[$i]}" 2>/dev/null || true
  done
}
trap end_desktop EXIT

cache_value() {  # cache_value NAME: a setting of the build, empty when it takes the default
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" 2>/dev/null | head -n 1
}
if ! curl -s -o /dev/null --max-time 2 http://127.0.0.1:9100/companion/config.json; then
  data_dir="${XDG_STATE_HOME:-$HOME/.local/state}/quivvel-localbackend"
  QUIVVEL_FIREBASE_API_KEY=$(cache_value QUIVVEL_FIREBASE_API_KEY) \
    QUIVVEL_GOOGLE_CLIENT_ID=$(cache_value QUIVVEL_GOOGLE_CLIENT_ID) \
    node "$(dirname "$0")/../localbackend/server.js" --port 9100 --data-dir "$data_dir" &
  desktop_pids+=($!)
  for _ in $(seq 50); do
    curl -s -o /dev/null --max-time 1 http://127.0.0.1:9100/companion/config.json && break
    sleep 0.1
  done
  echo "Local backend on http://127.0.0.1:9100 (data in $data_dir); the phone: http://127.0.0.1:9100/companion"
fi

if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=SCRIPTDIR/private-xvfb.sh
  source "$(dirname "$0")/private-xvfb.sh"
  start_private_xvfb desktop_pids
  echo "No display set: Quivvel runs on Xvfb display $DISPLAY with a tray at its top right."
  echo "  screenshot: DISPLAY=$DISPLAY import -window root shot.png"
  echo "  click:      DISPLAY=$DISPLAY xdotool mousemove X Y click 1"
fi

"$build_dir/src/quivvel" &
app=$!
trap 'kill "$app" 2>/dev/null || true' INT TERM
status=0
wait "$app" || status=$?
# An interrupt ends the wait early; let Quivvel finish before its desktop goes.
wait "$app" 2>/dev/null || true
exit "$status"
