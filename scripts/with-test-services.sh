#!/usr/bin/env bash
# Runs a command (normally ctest) with the services the tests talk to: a private
# session bus. Each test keeps its files in its own temporary folders.
set -euo pipefail
export QUIVVEL_TEST_SERVICES=1
exec dbus-run-session -- "$@"
