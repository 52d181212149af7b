#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, and runs each for
# a bounded time (FUZZ_SECONDS, default 60) on a scratch copy of its seeds.
# Any crash, leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DFUZZ=ON -DSANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# One seed folder per target, named as the target without "fuzz_".
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  mkdir -p "$scratch/$name"
  cp fuzz/corpus/$name/* "$scratch/$name/"
  echo "fuzz: $name for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/fuzz_$name" -max_total_time="$seconds" \
        -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$scratch/" "$scratch/$name" >"$scratch/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 40 "$scratch/$name.log"
    mkdir -p out && cp "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* out/ 2>/dev/null || true
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$scratch/$name.log" || true
  fi
done
exit $status
