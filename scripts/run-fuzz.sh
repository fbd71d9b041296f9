#!/usr/bin/env bash
# Runs the fuzz programs of a fuzz build (the `fuzz` preset), each for SECONDS, on its
# checked-in seeds (tests/fuzz/corpus/<target>/) and dictionary (tests/fuzz/dict/). New
# inputs go to BUILD_DIR/fuzz-corpus/<target>/, never into the checked-in seeds. Fails,
# naming the target and the saved input, on any crash, leak, time-out (a single input
# taking 10 s) or memory use past 2 GB.
# usage: scripts/run-fuzz.sh BUILD_DIR [TARGET|all] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [TARGET|all] [SECONDS]}
which=${2:-all}
seconds=${3:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "SECONDS must be a whole number: $seconds" >&2; exit 2; }

targets=()
for source in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  [ "$which" = all ] || [ "$which" = "$name" ] && targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz target named $which; there are: $(basename -s _fuzz.cpp tests/fuzz/*_fuzz.cpp | tr '\n' ' ')" >&2
  exit 2
fi

failed=()
for name in "${targets[@]}"; do
  program=$build/tests/fuzz/fuzz_$name
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 2; }
  work=$build/fuzz-corpus/$name
  artifacts=$build/fuzz-artifacts
  log=$build/fuzz-logs/$name.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/$name-")
  [ -f "tests/fuzz/dict/$name.dict" ] && options+=(-dict="tests/fuzz/dict/$name.dict")
  printf '%-18s %ss ... ' "$name" "$seconds"
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$program" "${options[@]}" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "FAILED"
    # The fault, the first frames of its stack (C++ names cut short) and the saved input.
    grep -E 'ERROR|runtime error|ALARM|SUMMARY|Test unit written' "$log" | cut -c1-300 | head -10
    grep -m 12 -E '^ +#[0-9]+ ' "$log" | cut -c1-200
    echo "whole log: $log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
