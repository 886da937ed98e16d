#!/usr/bin/env bash
# Builds every fuzz target (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for SECONDS
# (default 60), starting from the seeds in tests/fuzz/corpus/<target>/.
# Ends non-zero on any finding; the input that caused it is kept in
# build-fuzz/findings/. Inputs that reach new code are collected in
# build-fuzz/corpus/<target>/ (not in the tree).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc)
cmake --preset fuzz -DDAYTAG_WERROR=ON >/dev/null
cmake --build --preset fuzz -j"$jobs" >/dev/null
mkdir -p build-fuzz/findings
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in build-fuzz/fuzz_*; do
  name=${target#build-fuzz/fuzz_}
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  log=build-fuzz/findings/$name.log
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/findings/$name-" -print_final_stats=1 \
      "$corpus" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1)
    echo "fuzz_$name: ok, $runs runs in ${seconds}s, $cov"
  else
    echo "fuzz_$name: FINDING (see $log)"
    grep -E 'ERROR|property failed|SUMMARY|Test unit written' "$log" | head -5
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
