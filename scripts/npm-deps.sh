#!/usr/bin/env bash
# Installs the local backend's npm packages exactly as its lockfile has them (npm ci),
# when they are missing or older than the lockfile. Run by `./quivvel run` and `test`,
# the run script, the end-to-end test and ctest's Node tests; quick when nothing changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/localbackend"
# npm ci writes this hidden copy of the lockfile last.
stamp="$dir/node_modules/.package-lock.json"
if [ -f "$stamp" ] && [ ! "$dir/package-lock.json" -nt "$stamp" ]; then
  exit 0
fi
command -v npm >/dev/null 2>&1 || { echo "npm not found: run scripts/install-deps.sh" >&2; exit 1; }
# Several callers may start at once (ctest runs tests in parallel): one installs.
exec 9>"$dir/.npm-deps.lock"
flock 9
if [ -f "$stamp" ] && [ ! "$dir/package-lock.json" -nt "$stamp" ]; then
  exit 0
fi
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
