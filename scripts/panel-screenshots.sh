#!/usr/bin/env bash
# Takes screenshots of the open panel under a private Xvfb display with a tray host, the
# way a person would: click the tray icon, then a value button. Writes
#   OUT/panel-signed-out.png and OUT/panel-signed-in-delay-list.png
# or, with PANEL_FLAGS set to quivvel-panel-preview's flags, OUT/panel-custom.png.
# usage: scripts/panel-screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
build_dir=${1:-build/debug}
out_dir=${2:-docs/screenshots}
preview="$build_dir/src/frontend/qt/quivvel-panel-preview"
[ -x "$preview" ] || { echo "build quivvel-panel-preview in $build_dir first" >&2; exit 1; }
mkdir -p "$out_dir"

pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
# shellcheck source=SCRIPTDIR/private-xvfb.sh
source "$(dirname "$0")/private-xvfb.sh"
start_private_xvfb pids
unset WAYLAND_DISPLAY

# The tray icon's window centre, once the preview has docked it.
tray_icon_centre() {
  local line x y w h
  for _ in $(seq 50); do
    line=$(xwininfo -root -tree | grep '("quivvel" "quivvel")' | grep -v '1x1+' | head -1 || true)
    if [ -n "$line" ]; then
      read -r w h x y < <(echo "$line" | sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/')
      echo "$((x + w / 2)) $((y + h / 2))"
      return
    fi
    sleep 0.1
  done
  echo "the tray icon did not appear" >&2
  exit 1
}

# Clicks the tray icon until the panel shows (the icon may not take clicks the moment it
# appears), then prints the panel's top-left corner.
open_panel() {
  local window
  for _ in $(seq 10); do
    xdotool mousemove "$1" "$2" click 1
    for _ in $(seq 10); do
      window=$(xdotool search --onlyvisible --name '^Quivvel$' 2>/dev/null | head -1 || true)
      if [ -n "$window" ]; then
        xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
        return
      fi
      sleep 0.1
    done
  done
  echo "the panel did not open" >&2
  exit 1
}

# The screen's top right corner, where the panel opens, as raw pixels.
corner() { import -window root -crop "340x470+$((1280 - 340))+0" +repage ppm:-; }

# Waits until two looks at the corner a moment apart are the same: the windows have
# appeared and finished drawing.
wait_until_drawn() {
  local before after
  before=$(corner | md5sum)
  for _ in $(seq 50); do
    sleep 0.1
    after=$(corner | md5sum)
    [ "$after" = "$before" ] && return
    before=$after
  done
  echo "the panel did not settle" >&2
  exit 1
}

# Waits until the corner differs from the look given (an md5sum of corner), e.g. after a
# click that opens a list inside the panel.
wait_until_changed() {
  for _ in $(seq 50); do
    [ "$(corner | md5sum)" != "$1" ] && return
    sleep 0.1
  done
  echo "the panel did not change" >&2
  exit 1
}

shoot() {  # shoot NAME [preview flags...] -- opens the panel, runs $after_open, saves NAME
  local name=$1
  shift
  "$preview" "$@" >/dev/null 2>&1 &
  local app=$!
  pids+=("$app")
  read -r ix iy < <(tray_icon_centre)
  read -r px py < <(open_panel "$ix" "$iy")
  "${after_open:?}" "$px" "$py"
  wait_until_drawn
  import -window root png:- | convert - -crop "340x470+$((1280 - 340))+0" +repage "$out_dir/$name.png"
  kill "$app"
}

just_look() { xdotool mousemove --sync 10 700; }
# The delay row's value button: card at y 8, row at (16, 258), button at (166, 6) 98 × 38.
open_delay_list() {
  local before
  before=$(corner | md5sum)
  xdotool mousemove $(($1 + 16 + 166 + 49)) $(($2 + 8 + 258 + 6 + 19)) click 1
  wait_until_changed "$before"
  # Rest the pointer on "20 sec" to show the hover highlight.
  xdotool mousemove --sync $(($1 + 112 + 60)) $(($2 + 8 + 258 + 6 - 4 - 176 + 4 + 28 * 3 + 14))
}

if [ -n "${PANEL_FLAGS:-}" ]; then  # one extra look, e.g. PANEL_FLAGS="--signed-in --armed"
  # shellcheck disable=SC2086
  after_open=just_look shoot panel-custom $PANEL_FLAGS
  exit 0
fi
after_open=just_look shoot panel-signed-out
after_open=open_delay_list shoot panel-signed-in-delay-list --signed-in
echo "wrote $out_dir/panel-signed-out.png and $out_dir/panel-signed-in-delay-list.png"
