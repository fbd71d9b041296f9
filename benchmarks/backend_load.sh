#!/usr/bin/env bash
# What Quivvel costs its backend: builds the release headless program against a local
# backend on 127.0.0.1:PORT (the battery benchmark's build and port) and runs
# backend_load.py: requests, bytes and event streams per laptop per hour in each state,
# then K laptops at once for the backend's own cost per laptop.
#
#   benchmarks/backend_load.sh [--minutes 10] [--laptops 50] [--many-minutes M]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=benchmarks/release-build.sh
source benchmarks/release-build.sh
scripts/npm-deps.sh >/dev/null

exec python3 benchmarks/backend_load.py --build "$build" --port "$port" "$@"
