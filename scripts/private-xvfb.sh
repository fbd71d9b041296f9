# shellcheck shell=bash
# The one way the scripts and tests start a desktop of their own; sourced by each of them
# (directly, or through desktop-lib.sh).
#
#   start_private_xvfb PIDS
#
# starts Xvfb, 1280 × 800, on a display number the server picks itself (-displayfd: it
# takes a free one and reports it, so parallel runs never collide), then a tray host
# (trayer) at the top right, and exports DISPLAY. Each PID is appended to the caller's
# array PIDS as it starts, so the caller's cleanup ends whatever did start, newest first.
# With xvfb_prefix=setsid both run in sessions of their own (a Ctrl-C in the terminal
# then reaches only the caller). Returns non-zero with a message when the display or the
# tray does not come up.
start_private_xvfb() {
  # A name of its own: "local -n started=started" would refer to itself.
  local -n _xvfb_started=$1
  local display_file _ _try
  display_file=$(mktemp)
  ${xvfb_prefix:-} Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  _xvfb_started+=($!)
  for _ in $(seq 200); do
    [ -s "$display_file" ] && break
    sleep 0.05
  done
  if [ ! -s "$display_file" ]; then
    rm -f "$display_file"
    echo "Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=":$(head -1 "$display_file" | tr -d '[:space:]')"
  export DISPLAY
  rm -f "$display_file"

  # Now and then trayer gives up at start, so it gets a few tries. The tray must be up
  # before an icon looks for it.
  for _try in 1 2 3; do
    ${xvfb_prefix:-} trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
      --SetDockType true >/dev/null 2>&1 &
    _xvfb_started+=($!)
    for _ in $(seq 40); do
      [[ "$(xwininfo -root -tree 2>/dev/null || true)" == *'("panel" "trayer")'* ]] && return 0
      sleep 0.05
    done
    kill "${_xvfb_started[-1]}" 2>/dev/null || true
    wait "${_xvfb_started[-1]}" 2>/dev/null || true
    unset '_xvfb_started[-1]'
  done
  echo "the tray host did not start on $DISPLAY" >&2
  return 1
}
