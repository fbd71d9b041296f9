#!/usr/bin/env bash
# Rewrites the C++ sources with the checked-in clang-format style; with --check, changes
# nothing and fails, naming the files, when any source is not in that style.
# usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' sources < <(
  find src tests benchmarks tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null | sort -z
)
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${sources[@]}"
else
  clang-format -i "${sources[@]}"
fi
