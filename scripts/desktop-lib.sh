# shellcheck shell=bash
# Shell functions for driving Quivvel on an X display as a person would; sourced by
# scripts/run-local.sh and the end-to-end test. Needs DISPLAY set (start_private_xvfb,
# sourced here too, makes one); uses xwininfo, xdotool and ImageMagick's import.

# shellcheck source=SCRIPTDIR/private-xvfb.sh
. "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh"

# Prints the centre of Quivvel's docked tray icon; waits up to 20 s for it.
tray_icon_centre() {
  local line w h x y _
  for _ in $(seq 200); do
    line=$(xwininfo -root -tree 2>/dev/null | grep '("quivvel" "quivvel")' | grep -v '1x1+' | head -1 || true)
    if [ -n "$line" ]; then
      read -r w h x y < <(echo "$line" |
        sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/')
      echo "$((x + w / 2)) $((y + h / 2))"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The visible panel's window id, if it is shown.
panel_window() { xdotool search --onlyvisible --name '^Quivvel$' 2>/dev/null | head -1; }

# Prints the open panel's top-left corner "X Y"; fails when it is not shown.
panel_origin() {
  local window
  window=$(panel_window) || return 1
  [ -n "$window" ] || return 1
  xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
}

# Clicks the tray icon until the panel shows (a fresh icon may not take clicks at once),
# then prints the panel's top-left corner. Leaves an open panel open.
open_panel() {
  local ix iy _ __
  if panel_origin 2>/dev/null; then return 0; fi
  read -r ix iy < <(tray_icon_centre) || return 1
  for _ in $(seq 10); do
    xdotool mousemove "$ix" "$iy" click 1
    for __ in $(seq 10); do
      if panel_origin 2>/dev/null; then return 0; fi
      sleep 0.1
    done
  done
  return 1
}

# Clicks at (DX, DY) inside the open panel's window (opening it first if needed).
click_panel() {
  local px py
  read -r px py < <(open_panel) || return 1
  xdotool mousemove "$((px + $1))" "$((py + $2))" click 1
}

# Saves the top right of the screen (the tray and the panel under it) as PNG file $1.
screenshot() {
  import -display "$DISPLAY" -window root png:- 2>/dev/null |
    convert - -crop "340x470+$((1280 - 340))+0" +repage "$1"
}

# Where the panel's controls sit, from the panel window's top-left corner: the card is at
# y 8, its primary button (Continue with Google / Arm / Disarm) at (16, 72) 268 × 62, the
# auto-arm switch in the row at (16, 207), at (218, 11) 46 × 26.
# shellcheck disable=SC2034  # read by the scripts that source this file
declare primary_button_x=150 primary_button_y=111 auto_arm_switch_x=257 auto_arm_switch_y=239
