# Sourced by the benchmarks' scripts from the project folder: builds the release
# quivvel-headless and the fake accelerometer against a local backend on 127.0.0.1:$port
# (QUIVVEL_BATTERY_PORT, else 9127) in $build, and stops when something already answers
# on that port.
# shellcheck shell=bash
port=${QUIVVEL_BATTERY_PORT:-9127}
build=build/battery

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIVVEL_LOCAL_BACKEND=ON \
  -DQUIVVEL_LOCAL_BACKEND_ORIGIN="http://127.0.0.1:$port" -DQUIVVEL_UPDATE_FEED_URL= \
  -DQUIVVEL_BUILD_TESTS=OFF -DQUIVVEL_BUILD_BENCHMARKS=OFF -DQUIVVEL_BUILD_QT=OFF \
  -DQUIVVEL_BUILD_NODE_TESTS=OFF -DQUIVVEL_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target quivvel-headless quivvel-fake-iio >/dev/null

if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
  echo "port $port is taken; set QUIVVEL_BATTERY_PORT" >&2
  exit 1
fi
