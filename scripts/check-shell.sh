#!/usr/bin/env bash
# Fails, naming each finding, when a shell script of the repository has a shellcheck
# finding at warning level or above. Sourced files are followed.
# usage: scripts/check-shell.sh
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' scripts < <(
  find scripts tests benchmarks localbackend firebase packaging tools -type f -name '*.sh' \
    -not -path '*/node_modules/*' -print0 2>/dev/null | sort -z
)
shellcheck --severity=warning --external-sources quivvel .ci/run "${scripts[@]}"
