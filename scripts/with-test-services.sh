#!/usr/bin/env bash
# Runs a command (normally ctest) with the services the tests talk to: a private
# session bus with a Secret Service on it (gnome-keyring's secrets component, its
# keyring unlocked with an empty password and kept in a temporary folder). Each test
# keeps its other files in its own temporary folders.
set -euo pipefail
export QUIVVEL_TEST_SERVICES=1
exec dbus-run-session -- bash -c '
  set -euo pipefail
  XDG_DATA_HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d) XDG_STATE_HOME=$(mktemp -d)
  export XDG_DATA_HOME XDG_RUNTIME_DIR XDG_STATE_HOME
  trap "rm -rf \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" \"$XDG_STATE_HOME\"" EXIT
  # A single newline is the (empty) password: with no input at all no keyring is made.
  echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' with-test-services "$@"
