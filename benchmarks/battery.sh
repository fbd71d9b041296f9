#!/usr/bin/env bash
# What Quivvel costs a laptop's battery: builds the release headless program against a
# local backend on 127.0.0.1:PORT and the fake accelerometer, then runs battery.py inside
# a private session bus with a Secret Service (scripts/with-test-services.sh).
#
#   benchmarks/battery.sh [--seconds 30] [--turn 3] [--jolts 5] [--soak MINUTES] [--profile SECONDS]
#
# Prints a table: CPU share of one core, wake-ups per second (context switches of all
# threads) and resident memory signed out, signed in and disarmed, and armed at rest,
# next to a bare 100 Hz loop and a 100 Hz loop that reads the same three files (the
# floor of any reader), armed and the two loops measured alone in turns of one run;
# then the jolt-to-alertPending time next to one round trip; with --soak, memory,
# descriptors and threads at start and end.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=benchmarks/release-build.sh
source benchmarks/release-build.sh
c++ -std=c++20 -O2 -o "$build/bare_100hz_loop" benchmarks/bare_100hz_loop.cpp
c++ -std=c++20 -O2 -o "$build/reading_100hz_loop" benchmarks/reading_100hz_loop.cpp

exec scripts/with-test-services.sh python3 benchmarks/battery.py --build "$build" --port "$port" \
  --bare-loop "$build/bare_100hz_loop" --reading-loop "$build/reading_100hz_loop" "$@"
