#!/usr/bin/env bash
# The panel under a bare X server (Xvfb, no window manager) with a tray host: opened from
# the tray item, a click anywhere else closes it; opened again, a click on the tray item
# closes it and does not open it again.
# usage: panel_popup_xvfb_test.sh PATH/TO/quivvel-panel-preview
set -euo pipefail
preview=$1

pids=()
tmp=$(mktemp -d)
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=SCRIPTDIR/../../../scripts/private-xvfb.sh
source "$(dirname "$0")/../../../scripts/private-xvfb.sh"
start_private_xvfb pids || fail "no private display with a tray"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
"$preview" >"$tmp/preview.log" 2>&1 &
pids+=($!)

# The tray icon's window centre, once it is docked in the tray at the top right (before
# that it sits unmapped at the screen's corner).
icon=""
for _ in $(seq 200); do
  line=$(xwininfo -root -tree 2>/dev/null | grep '("quivvel" "quivvel")' | grep -v '1x1+' | head -1 || true)
  if [ -n "$line" ]; then
    read -r w h x y < <(echo "$line" | sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/')
    if [ "$x" -ge 1080 ] && [ "$y" -lt 32 ]; then
      icon="$((x + w / 2)) $((y + h / 2))"
      break
    fi
  fi
  sleep 0.05
done
[ -n "$icon" ] || { cat "$tmp/preview.log" >&2; xwininfo -root -tree >&2; fail "the tray icon did not appear in the tray"; }
read -r ix iy <<<"$icon"

panel_shown() { [ -n "$(xdotool search --onlyvisible --name '^Quivvel$' 2>/dev/null | head -1)" ]; }
wait_shown() {
  for _ in $(seq 60); do panel_shown && return 0; sleep 0.05; done
  return 1
}
wait_hidden() {
  for _ in $(seq 60); do panel_shown || return 0; sleep 0.05; done
  return 1
}
# The icon may not take clicks the moment it appears: click until the panel shows.
open_panel() {
  for _ in $(seq 10); do
    xdotool mousemove "$ix" "$iy" click 1
    wait_shown && return 0
  done
  fail "the panel did not open from the tray item"
}

open_panel
xdotool mousemove 200 600 click 1
wait_hidden || fail "a click elsewhere left the panel open"

open_panel
xdotool mousemove "$ix" "$iy" click 1
wait_hidden || fail "a click on the tray item left the panel open"
# It must stay closed: the closing click must not reach the tray item and reopen it.
for _ in $(seq 6); do
  panel_shown && fail "the click on the tray item opened the panel again"
  sleep 0.05
done
echo "PASS"
