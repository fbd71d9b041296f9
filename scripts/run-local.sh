#!/usr/bin/env bash
# Runs the built Quivvel from build folder $1 until interrupted.
set -euo pipefail
build_dir=${1:-build/dev}
exec "$build_dir/src/quivvel-headless"
