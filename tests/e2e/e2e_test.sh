#!/usr/bin/env bash
# The whole product as a user meets it: the dev build's real `quivvel` against the real
# local backend (127.0.0.1:9100, the address the dev build is made for), on a private X
# display with a tray host, a private session bus with a Secret Service, a fake logind on
# a private system bus, a fake accelerometer folder and audio into a PulseAudio null sink.
# The panel is driven with xdotool; a stand-in `xdg-open` plays the user on the consent
# page. Each step checks the backend record, the panel (the front end's opt-in trace of
# applied updates, plus a screenshot) and the activity log. Afterwards every captured
# output and argument list is scanned for the tokens the backend issued.
#
# usage: e2e_test.sh DEV_BUILD_DIR ARTEFACT_DIR
# A failing step names itself and leaves its screenshot and every log in ARTEFACT_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "no build folder $1" >&2; exit 1; }
art=$2
quivvel=$build_dir/src/quivvel
fake_iio=$build_dir/tools/quivvel-fake-iio
if [ ! -x "$quivvel" ] || [ ! -x "$fake_iio" ]; then
  echo "FAIL: $quivvel or $fake_iio is missing: build the dev preset's quivvel and quivvel-fake-iio" \
    "targets (./quivvel test does)" >&2
  exit 1
fi

# A session bus of our own, so the keyring holds only what this test stored.
if [ -z "${QUIVVEL_E2E_PRIVATE_BUS:-}" ]; then
  rm -rf "$art"
  mkdir -p "$art"
  QUIVVEL_E2E_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

# shellcheck source=SCRIPTDIR/../../scripts/desktop-lib.sh
. "$here/../../scripts/desktop-lib.sh"
backend=http://127.0.0.1:9100
email=owner@example.com
masked='own***@example.com'
work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
mkdir -p "$work/home" "$work/tmp" "$work/data" "$work/bin" "$work/backend-data"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp XDG_DATA_HOME=$work/data
export XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state
# Nothing leaves the machine: whatever is not on loopback goes to a closed port.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost
unset QT_QPA_PLATFORM WAYLAND_DISPLAY BROWSER
activity_log=$XDG_STATE_HOME/quivvel/quivvel.log
trace=$art/panel-trace.jsonl
argv_log=$art/children-argv.log
: >"$argv_log"

pids=()
app=
step_name="setting up"
step_number=0
cleanup() {
  local status=$? i
  trap '' INT TERM
  if [ -n "$app" ]; then kill -TERM "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[$i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[$i]}" 2>/dev/null || true; done
  cp "$activity_log" "$art/activity.log" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAIL at step $step_number ($step_name): $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    screenshot "$art/FAILED-step-$step_number.png" 2>/dev/null || true
    echo "  screenshot: $art/FAILED-step-$step_number.png" >&2
  fi
  echo "  last panel update: $(tail -n 1 "$trace" 2>/dev/null)" >&2
  echo "  activity log (last lines):" >&2
  tail -n 15 "$activity_log" 2>/dev/null | sed 's/^/    /' >&2 || true
  echo "  artefacts: $art" >&2
  exit 1
}
# Appends the argument lists of Quivvel and all its descendants to the artefacts.
snapshot_children() {
  local procs=${app:-} kids p
  while [ -n "$procs" ]; do
    ps -o args= -p "$(echo $procs | tr ' ' ,)" >>"$art/children-ps.log" 2>/dev/null || true
    kids=
    for p in $procs; do kids+=" $(pgrep -P "$p" | tr '\n' ' ' || true)"; done
    procs=$(echo $kids)
  done
}
step() {
  snapshot_children
  step_number=$((step_number + 1))
  step_name=$1
  echo "step $step_number: $step_name"
}
shot() { screenshot "$art/$(printf '%02d' "$step_number")-$1.png"; }

# Polls a command until it succeeds, for up to $1 seconds.
within() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while ((SECONDS <= end)); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

# The last panel update the front end applied has FIELD equal to VALUE (JSON text).
panel() {
  [ -s "$trace" ] || return 1
  node -e '
    const [file, field, want] = process.argv.slice(1);
    const lines = require("fs").readFileSync(file, "utf8").trim().split("\n");
    process.exit(JSON.stringify(JSON.parse(lines[lines.length - 1])[field]) === want ? 0 : 1);
  ' "$trace" "$1" "$2"
}
panel_ever() {  # some update since line $1 of the trace had FIELD ($2) matching regex $3
  tail -n +"$(($1 + 1))" "$trace" | grep -Eq "\"$2\":$3"
}
trace_lines() { wc -l <"$trace" 2>/dev/null || echo 0; }

uid=
record_field() { curl -sf "$backend/__test/rtdb/users/$uid/$1.json"; }
record() { [ "$(record_field "$1")" = "$2" ]; }
record_has() { record_field "$1" | grep -Fq -- "$2"; }
patch_record() {
  curl -sf -o /dev/null -X PATCH -H 'Content-Type: application/json' -d "$1" "$backend/__test/rtdb/users/$uid.json"
}
log_has() { grep -Fq -- "$1" "$activity_log" 2>/dev/null; }
log_since() { tail -c +"$(($1 + 1))" "$activity_log" 2>/dev/null | grep -Fq -- "$2"; }
log_size() { stat -c %s "$activity_log" 2>/dev/null || echo 0; }
# Nothing failed since byte $1 of the activity log (a step without a line of its own).
log_clean_since() {
  ! tail -c +"$(($1 + 1))" "$activity_log" 2>/dev/null | grep -q "failed" ||
    fail "the activity log reports a failure: $(tail -c +"$(($1 + 1))" "$activity_log" | grep "failed" | head -n 3)"
}
sound_playing() { [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; }
inhibitor_held() { /usr/bin/python3 "$here/fake_logind.py" inhibitors | grep -Fx -- "$1" >/dev/null; }
inhibitor_gone() { ! inhibitor_held "$1"; }
sound_silent() { ! sound_playing; }

expect() {  # expect SECONDS WHAT COMMAND...: fails the step with WHAT unless COMMAND comes true
  local seconds=$1 what=$2
  shift 2
  within "$seconds" "$@" || fail "$what"
}

# --- services -------------------------------------------------------------------------

if curl -s -o /dev/null --max-time 2 "$backend/companion/config.json"; then
  fail "something already answers on $backend (a ./quivvel run?): the dev build can only talk to that address; stop it first"
fi

# The Secret Service: an empty password unlocks a keyring kept in XDG_DATA_HOME.
echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# A fake logind on a bus that stands in for the system bus.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus"
dbus-daemon --session --nofork --address="$DBUS_SYSTEM_BUS_ADDRESS" >/dev/null 2>&1 &
pids+=($!)
within 10 test -S "$work/system_bus" || fail "the private system bus did not start"
/usr/bin/python3 -m dbusmock --system --template logind >"$art/fake-logind.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/fake_logind.py" setup || fail "the fake logind did not start"
# And UPower beside it: the lid open, on mains power.
/usr/bin/python3 -m dbusmock --system --template upower >"$art/fake-upower.log" 2>&1 &
pids+=($!)

# Sound goes into a null sink; a playing stream shows up as a sink input.
pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=e2e_sink" \
  >"$art/pulseaudio.log" 2>&1 &
pids+=($!)
within 10 pactl info >/dev/null 2>&1 || fail "pulseaudio did not start"
pactl set-default-sink e2e_sink

# Adds the tokens the running backend issued to $work/issued-tokens (kept out of $art).
save_issued_tokens() {
  curl -sf "$backend/__test/issued-tokens" |
    node -e 'for (const t of JSON.parse(require("fs").readFileSync(0, "utf8")).tokens) console.log(t)' \
      >>"$work/issued-tokens" || fail "could not read the issued tokens"
}

# The phone's push service: a fake one on loopback whose authority the backend trusts.
node "$here/fake_push_service.js" "$work/push-ca.pem" "$work/push-subscription.json" \
  >"$art/push-service.log" 2>&1 &
pids+=($!)
within 10 test -s "$work/push-subscription.json" || fail "the fake push service did not start"
pushes() { grep -c "^push $1" "$art/push-service.log" || true; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" | head -n 1; }
start_backend() {
  "$here/../../scripts/npm-deps.sh" || fail "the local backend's npm packages could not be installed"
  QUIVVEL_FIREBASE_API_KEY=$(cache_value QUIVVEL_FIREBASE_API_KEY) \
    QUIVVEL_GOOGLE_CLIENT_ID=$(cache_value QUIVVEL_GOOGLE_CLIENT_ID) \
    node "$here/../../localbackend/server.js" --port 9100 --data-dir "$work/backend-data" --test-hooks \
    --push-service-ca "$work/push-ca.pem" >>"$art/backend.log" 2>&1 &
  backend_pid=$!
  pids+=("$backend_pid")
  within 10 curl -s -o /dev/null --max-time 1 "$backend/companion/config.json" || fail "the local backend did not start"
}
start_backend

start_private_xvfb pids || fail "no private display with a tray"

export QUIVVEL_IIO_ROOT=$work/iio
"$fake_iio" "$QUIVVEL_IIO_ROOT" init >/dev/null

# Stand-ins first on PATH: each records its argument list. xdg-open plays the user on the
# consent page with curl: allow for $email, then follow the redirect to Quivvel's listener.
cat >"$work/bin/xdg-open" <<EOF
#!/usr/bin/env bash
printf 'xdg-open %s\n' "\$*" >>"$argv_log"
url=\$1
(
  request_id=\$(curl -sf "\$url" | sed -n 's/.*name="request_id" value="\([^"]*\)".*/\1/p')
  redirect=\$(curl -s -o /dev/null -w '%{redirect_url}' --data-urlencode "request_id=\$request_id" \
    --data-urlencode email=$email -d action=allow "$backend/o/oauth2/v2/auth")
  curl -s -o /dev/null --noproxy '*' "\$redirect"
) >>"$art/xdg-open.log" 2>&1 &
EOF
real_inhibit=$(command -v systemd-inhibit || echo /usr/bin/systemd-inhibit)
cat >"$work/bin/systemd-inhibit" <<EOF
#!/usr/bin/env bash
printf 'systemd-inhibit %s\n' "\$*" >>"$argv_log"
exec "$real_inhibit" "\$@"
EOF
chmod +x "$work/bin/xdg-open" "$work/bin/systemd-inhibit"
export PATH="$work/bin:$PATH"

start_quivvel() {  # start_quivvel NAME: output into ARTEFACT_DIR/quivvel-NAME.log
  QUIVVEL_PANEL_TRACE=$trace "$quivvel" >"$art/quivvel-$1.log" 2>&1 &
  app=$!
  tray_icon_centre >/dev/null || fail "the tray icon did not appear"
}
quit_quivvel() {
  local pid=$app status=0
  kill -TERM "$pid"
  wait "$pid" || status=$?
  app=
  [ "$status" -eq 0 ] || fail "Quivvel ended with status $status after SIGTERM"
  [ ! -e "/dev/shm/vib_detect_shm_$pid" ] || fail "Quivvel left /dev/shm/vib_detect_shm_$pid behind"
}

# --- the walk -------------------------------------------------------------------------

step "start"
start_quivvel first
expect 20 "the panel never got its first update" panel signedIn false
open_panel >/dev/null || fail "the panel did not open from the tray icon"
expect 5 "the panel does not say it is signed out" panel email '"Not signed in"'
shot signed-out

step "sign in through the browser"
size=$(log_size)
click_panel $primary_button_x $primary_button_y || fail "could not click Continue with Google"
expect 30 "the panel never showed the masked e-mail" panel email "\"$masked\""
grep -q "^xdg-open $backend/o/oauth2/v2/auth?" "$argv_log" || fail "xdg-open was not given the consent page"
uid=$(curl -sf "$backend/__test/rtdb/users.json?shallow=true" | node -e '
  const users = JSON.parse(require("fs").readFileSync(0, "utf8")) || {};
  const ids = Object.keys(users);
  if (ids.length === 1) console.log(ids[0]);')
[ -n "$uid" ] || fail "the backend holds no single user record after sign-in"
device_id=$(record_field activeMacDeviceId | tr -d '"')
[ -n "$device_id" ] && [ "$device_id" != null ] || fail "the sign-in did not record this machine as the active one"
expect 5 "the panel is not signed in" panel signedIn true
log_clean_since "$size"
# Settings changed on the phone reach the panel.
patch_record '{"notificationDelaySeconds": 0}'
expect 10 "the panel did not take the delay from the backend" panel delay '"0 sec"'
patch_record '{"notificationDelaySeconds": 5}'
expect 10 "the panel did not take the delay from the backend" panel delay '"5 sec"'
shot signed-in

step "arm from the panel"
lines=$(trace_lines)
size=$(log_size)
click_panel $primary_button_x $primary_button_y || fail "could not click Arm"
expect 10 "the backend record never became armed" record armed true
expect 5 "the panel showed no countdown" panel_ever "$lines" armCountdown '"[1-5]s"'
shot countdown
expect 15 "the countdown did not end armed" panel armCountdown '""'
expect 1 "the panel is not armed after the countdown" panel armed true
log_clean_since "$size"
shot armed

step "a shake raises the alert and loops the alarm"
size=$(log_size)
"$fake_iio" "$QUIVVEL_IIO_ROOT" shake 1 0.8 >/dev/null
expect 10 "the activity log has no motion line" log_since "$size" "motion detected, waiting 5 sec before alert"
record alertPending false || fail "alertPending was set before the notification delay ended"
expect 20 "alertPending never became true in the backend after the delay" record alertPending true
expect 10 "the alarm is not playing (no stream in the null sink)" sound_playing
sleep 2
sound_playing || fail "the alarm did not keep playing"
expect 5 "the panel shows no alert" panel alert true
log_clean_since "$size"
shot alert

step "the companion disarms"
size=$(log_size)
patch_record '{"armed": false, "alertPending": false, "alertPendingSetAt": 0}'
expect 10 "the panel did not show Disarmed" panel status '"Disarmed"'
expect 10 "the alarm did not stop" sound_silent
expect 5 "the activity log has no remote disarm" log_since "$size" "remote disarm detected; stopping keep-awake"
log_clean_since "$size"
shot disarmed

step "armed, the lid closes: the alert and the alarm, then the companion disarms"
size=$(log_size)
patch_record '{"armed": true}'
expect 10 "the panel did not show the arm from the phone" panel armed true
expect 15 "the countdown after the remote arm did not end" panel armCountdown '""'
# Suspending on the lid is blocked by keep-awake; sleep and shutdown wait for the alert.
expect 5 "keep-awake holds no lid-switch block" inhibitor_held "idle:sleep:handle-lid-switch Quivvel block"
expect 5 "no delay lock on sleep and shutdown while armed" inhibitor_held "sleep:shutdown Quivvel delay"
/usr/bin/python3 "$here/fake_upower.py" lid closed
expect 10 "the activity log has no lid line" log_since "$size" "tamper: lid closed"
expect 5 "lastTamper was not written" record_has lastTamper '"kind":"lidClosed"'
expect 10 "the lid did not start the notification delay" log_since "$size" "motion detected, waiting 5 sec before alert"
# Opening it again calls nothing off.
/usr/bin/python3 "$here/fake_upower.py" lid open
expect 20 "alertPending never became true after the lid closed" record alertPending true
expect 10 "the alarm is not playing after the lid closed" sound_playing
expect 5 "the panel shows no alert" panel alert true
log_clean_since "$size"
shot lid-alert
patch_record '{"armed": false, "alertPending": false, "alertPendingSetAt": 0, "lastTamper": null}'
expect 10 "the panel did not show Disarmed" panel status '"Disarmed"'
expect 10 "the alarm did not stop" sound_silent
expect 10 "the delay lock outlived the disarm" inhibitor_gone "sleep:shutdown Quivvel delay"
# Disarmed, the lid is no event.
size=$(log_size)
/usr/bin/python3 "$here/fake_upower.py" lid closed
/usr/bin/python3 "$here/fake_upower.py" lid open
sleep 1
! log_since "$size" "tamper:" || fail "a lid closed while disarmed was taken for tamper"
record lastTamper null || fail "a lid closed while disarmed was written to the record"

step "auto-arm on lock"
size=$(log_size)
click_panel $auto_arm_switch_x $auto_arm_switch_y || fail "could not click the auto-arm switch"
expect 10 "autoArmOnLock never became true in the backend" record autoArmOnLock true
expect 5 "the panel's switch is not on" panel autoArm true
/usr/bin/python3 "$here/fake_logind.py" lock
expect 20 "locking the screen did not arm" panel armed true
expect 5 "the backend record is not armed after the lock" record armed true
expect 5 "the activity log has no lock line" log_since "$size" "screen locked; auto-arm trigger"
shot locked-armed
/usr/bin/python3 "$here/fake_logind.py" unlock
expect 20 "unlocking the screen did not disarm" panel armed false
expect 5 "the backend record is still armed after the unlock" record armed false
expect 5 "the activity log has no unlock line" log_since "$size" "screen unlocked; auto-disarm trigger"
log_clean_since "$size"
shot unlocked-disarmed

step "a login from another device signs Quivvel out"
size=$(log_size)
other=$(curl -sf -X POST -H 'Content-Type: application/json' -d "{\"email\": \"$email\"}" "$backend/__test/accounts")
printf 'Authorization: Bearer %s\n' "$(node -e 'console.log(JSON.parse(process.argv[1]).idToken)' "$other")" \
  >"$work/other-auth-header"
unset other
curl -sf -o /dev/null -X POST -H @"$work/other-auth-header" -H 'Content-Type: application/json' \
  -d '{"deviceId": "e2e-other-device", "deviceName": "Other laptop"}' "$backend/loginUser" ||
  fail "the other device's loginUser call failed"
expect 15 "Quivvel did not sign out" panel signedIn false
expect 5 "the panel does not say why" panel message '"Signed out: account active on another computer"'
expect 5 "the activity log does not say the session moved" log_since "$size" \
  "session moved to another Mac; local session signed out"
record activeMacDeviceId '"e2e-other-device"' || fail "the other device is not the active one"
shot signed-out-elsewhere

step "sign in again"
size=$(log_size)
click_panel $primary_button_x $primary_button_y || fail "could not click Continue with Google"
expect 30 "the second sign-in did not complete" panel signedIn true
expect 10 "the backend does not name this machine again" record activeMacDeviceId "\"$device_id\""
log_clean_since "$size"
shot signed-in-again

step "quit and start again: the session comes back from the Secret Service"
quit_quivvel
size=$(log_size)
opens=$(grep -c '^xdg-open' "$argv_log")
start_quivvel second
expect 30 "the session was not restored" panel email "\"$masked\""
expect 5 "the restored panel is not signed in" panel signedIn true
[ "$(grep -c '^xdg-open' "$argv_log")" -eq "$opens" ] || fail "the restore opened the browser"
log_clean_since "$size"
open_panel >/dev/null || fail "the panel did not open"
sleep 0.5
shot restored

# --- faults ---------------------------------------------------------------------------

step "the backend is killed while armed and restarted from its data folder"
click_panel $primary_button_x $primary_button_y || fail "could not click Arm"
expect 10 "the backend record never became armed" record armed true
expect 15 "the countdown did not end armed" panel armCountdown '""'
before=$(curl -sf "$backend/__test/rtdb/users/$uid.json")
lines=$(trace_lines)
save_issued_tokens  # the backend keeps them in memory only
kill -KILL "$backend_pid"
wait "$backend_pid" 2>/dev/null || true
expect 20 "the panel never said \"Temporary issue\"" panel_ever "$lines" message '"Temporary issue"'
shot backend-away
kill -0 "$app" 2>/dev/null || fail "Quivvel ended while the backend was away"
start_backend
[ "$(curl -sf "$backend/__test/rtdb/users/$uid.json")" = "$before" ] || fail "the record changed across the restart"
# The phone disarms as soon as the backend is back: Quivvel follows within a poll period.
patch_record '{"armed": false}'
expect 15 "Quivvel did not follow the record after the backend came back" panel armed false
expect 10 "the panel still shows the issue" panel message '""'
shot backend-back

# The listener takes the stream's end after auth_revoked as any end of a stream: it shows
# "Temporary issue" until the next update. What matters is that the session survives.
step "an ID token that expires mid-stream is refreshed and the stream reconnects"
lines=$(trace_lines)
size=$(log_size)
issued_count() { curl -sf "$backend/__test/issued-tokens" | node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8")).tokens.length)'; }
issued_before=$(issued_count)
curl -sf -o /dev/null -X POST "$backend/__test/expire-id-tokens" || fail "could not expire the ID tokens"
issued_more() { [ "$(issued_count)" -gt "$issued_before" ]; }
expect 15 "Quivvel never fetched a new ID token" issued_more
patch_record '{"notificationDelaySeconds": 10}'
expect 15 "the panel did not follow the record with the new token" panel delay '"10 sec"'
expect 5 "the panel still shows a message" panel message '""'
panel_ever "$lines" signedIn false && fail "the expiry signed Quivvel out"
log_since "$size" "auto login failed" && fail "the expiry asked for a new sign-in"

step "writes answered with 500"
curl -sf -o /dev/null -X POST -d '{"status": 500}' "$backend/__test/fail-writes" || fail "could not make writes fail"
lines=$(trace_lines)
click_panel $primary_button_x $primary_button_y || fail "could not click Arm"
expect 10 "the panel did not say the write failed" panel_ever "$lines" message '"Temporary issue"'
record armed false || fail "the backend record changed although the write failed"
shot write-failed
curl -sf -o /dev/null -X POST -d '{"status": 0}' "$backend/__test/fail-writes" || fail "could not end the failures"
expect 10 "the panel shows armed although the backend is not" panel armed false
click_panel $primary_button_x $primary_button_y || fail "could not click Arm"
expect 10 "arming after the recovery did not reach the backend" record armed true
expect 5 "the panel is not armed after the recovery" panel armed true
click_panel $primary_button_x $primary_button_y || fail "could not click Disarm"
expect 10 "disarming did not reach the backend" record armed false
expect 5 "the panel is not disarmed" panel armed false

step "Quivvel killed while armed: the backend marks the guard silent and pushes the phone once"
curl -sf -o /dev/null -X PUT -H 'Content-Type: application/json' -d @"$work/push-subscription.json" \
  "$backend/__test/rtdb/users/$uid/pushSubscriptions/e2e.json" || fail "could not store the phone's subscription"
click_panel $primary_button_x $primary_button_y || fail "could not click Arm"
expect 10 "the backend record never became armed" record armed true
has_heartbeat() { [ "$(record_field heartbeatAt)" != null ] && [ "$(curl -sf "$backend/__test/rtdb/guards/$uid.json")" != null ]; }
expect 10 "arming wrote no heartbeat" has_heartbeat
log_has "heartbeat failed" && fail "a heartbeat failed"
kill -KILL "$app"
wait "$app" 2>/dev/null || true
app=
# Four minutes of the backend's time, then its scan at once: no real wait.
curl -sf -o /dev/null -X POST -d '{"ms": 240000}' "$backend/__test/advance-clock" || fail "could not move the backend's clock"
silent() { [ "$(record_field guardSilentSince)" = "$(record_field heartbeatAt)" ]; }
expect 5 "the record was not marked silent since the last heartbeat" silent
one_push() { [ "$(pushes silent)" -eq 1 ]; }
expect 10 "the phone did not get one silent push: $(cat "$art/push-service.log")" one_push
curl -sf -o /dev/null -X POST -d '{"ms": 240000}' "$backend/__test/advance-clock" || fail "could not move the backend's clock"
sleep 1
one_push || fail "a second silent push for the same silence"
[ "$(pushes error)" -eq 0 ] || fail "the push service refused a push: $(cat "$art/push-service.log")"

step "restarted and restored, the guard speaks again and the mark goes"
start_quivvel restarted
expect 30 "the session was not restored" panel signedIn true
expect 10 "the restored panel is not armed" panel armed true
not_silent() { [ "$(record_field guardSilentSince)" = null ]; }
expect 15 "the heartbeat after the restore did not clear guardSilentSince" not_silent
open_panel >/dev/null || fail "the panel did not open"
sleep 0.5
click_panel $primary_button_x $primary_button_y || fail "could not click Disarm"
expect 10 "disarming did not reach the backend" record armed false
no_guard() { [ "$(curl -sf "$backend/__test/rtdb/guards/$uid.json")" = null ]; }
expect 10 "the disarm left the guard in the index" no_guard

step "quit"
quit_quivvel

step "no issued token in any log or argument list"
save_issued_tokens
cp "$activity_log" "$art/activity.log"
node - "$work/issued-tokens" "$art" <<'EOF' || fail "a token leaked"
const fs = require('fs');
const path = require('path');
const [issuedFile, dir] = process.argv.slice(2);
const tokens = [...new Set(fs.readFileSync(issuedFile, 'utf8').split('\n').filter(Boolean))];
if (tokens.length < 4) { console.error(`only ${tokens.length} tokens were issued`); process.exit(1); }
let leaks = 0;
for (const name of fs.readdirSync(dir)) {
  const file = path.join(dir, name);
  if (!fs.statSync(file).isFile()) continue;
  const text = fs.readFileSync(file).toString('latin1');
  for (const token of tokens) {
    // Whole tokens and their signatures (a JWT's last part) alike.
    const parts = [token, token.split('.').pop()].filter((p) => p.length >= 16);
    if (parts.some((p) => text.includes(p))) { console.error(`a token appears in ${name}`); leaks++; }
  }
}
console.log(`${tokens.length} issued tokens, none in ${fs.readdirSync(dir).length} captured files`);
process.exit(leaks ? 1 : 0);
EOF

echo "end-to-end: $step_number steps passed; screenshots and logs in $art"
