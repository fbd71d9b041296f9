#!/usr/bin/env bash
# Generates Quivvel's three alarm sounds into the given folder with sox. They are our
# own: a rising siren, a digital alarm-clock buzzer and a two-note hall chime. The same
# sox gives the same bytes every time (-R: no random dither).
set -euo pipefail
out=${1:?usage: generate-sounds.sh OUTPUT_DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tone() {  # tone FILE EFFECTS...
  local file=$1
  shift
  sox -R -n -r 22050 -c 1 -b 16 "$file" "$@"
}

# A siren: five rising square-wave sweeps, each held briefly at the top.
tone "$work/sweep.wav" synth 0.3 square 650:1300 vol 0.3 fade t 0.005 0.3 0.01
tone "$work/top.wav" synth 0.1 square 1300 vol 0.3 fade t 0 0.1 0.01
sox -R "$work/sweep.wav" "$work/top.wav" "$out/mixkit-critical-alarm-1004.wav" repeat 4

# A buzzer: four short high beeps, a pause, and again.
tone "$work/beep.wav" synth 0.09 square 2400 vol 0.25 fade t 0.002 0.09 0.005 pad 0 0.06
tone "$work/pause.wav" trim 0 0.45
sox -R "$work/beep.wav" "$work/beep.wav" "$work/beep.wav" "$work/beep.wav" "$work/pause.wav" \
  "$out/mixkit-digital-clock-digital-alarm-buzzer-992.wav" repeat 1

# A hall chime: a high and a low bell note ringing out in a large room.
tone "$work/ding.wav" synth 0.9 pluck 659.25 vol 0.6 fade l 0.002 0.9 0.85
tone "$work/dong.wav" synth 1.6 pluck 523.25 vol 0.6 fade l 0.002 1.6 1.5
sox -R "$work/ding.wav" "$work/dong.wav" "$out/mixkit-sound-alert-in-hall-1006.wav" reverb 60 50 100 pad 0 0.3
