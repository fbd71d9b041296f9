#!/usr/bin/env bash
# What Quivvel costs its backend: builds the release headless program against a local
# backend on 127.0.0.1:PORT (the battery benchmark's build and port) and runs
# backend_load.py: requests, bytes and event streams per laptop per hour in each state,
# then K laptops at once for the backend's own cost per laptop.
#
#   benchmarks/backend_load.sh [--minutes 10] [--laptops 50] [--many-minutes M]
set -euo pipefail
cd "$(dirname "$0")/.."
port=${QUIVVEL_BATTERY_PORT:-9127}
build=build/battery

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIVVEL_LOCAL_BACKEND=ON \
  -DQUIVVEL_LOCAL_BACKEND_ORIGIN="http://127.0.0.1:$port" -DQUIVVEL_UPDATE_FEED_URL= \
  -DQUIVVEL_BUILD_TESTS=OFF -DQUIVVEL_BUILD_BENCHMARKS=OFF -DQUIVVEL_BUILD_QT=OFF \
  -DQUIVVEL_BUILD_NODE_TESTS=OFF -DQUIVVEL_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target quivvel-headless quivvel-fake-iio >/dev/null
scripts/npm-deps.sh >/dev/null

if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
  echo "port $port is taken; set QUIVVEL_BATTERY_PORT" >&2
  exit 1
fi
exec python3 benchmarks/backend_load.py --build "$build" --port "$port" "$@"
