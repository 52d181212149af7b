#!/usr/bin/env bash
# Sets the machine up, builds everything in build/ and runs the whole suite,
# then builds again in build-asan/ with the address and undefined-behaviour
# sanitizers and runs the whole suite there too, then runs the plug-in under
# valgrind (scripts/valgrind.sh). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Many tests wait on servers and timeouts rather than on a CPU.
test_jobs=$((jobs * 2))
# The build folders; a developer may point them elsewhere.
plain_dir=${TEST_BUILD_DIR:-build}
asan_dir=${TEST_ASAN_DIR:-build-asan}

bash scripts/setup.sh
. scripts/failed_checks.sh

# The end-to-end suites run the real daemons as root in a private mount
# namespace (never touching the machine's /etc): a user runs the suites
# through sudo, which the set-up needs too.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo --preserve-env=ASAN_OPTIONS,UBSAN_OPTIONS,PATH)
fi

run_suite() {
  local dir=$1
  shift
  echo "== configure and build $dir"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== tests in $dir"
  if ! "${as_root[@]}" ctest --test-dir "$dir" -j"$test_jobs" --output-on-failure --timeout 300; then
    print_failed_checks "$dir"
    return 1
  fi
}

run_suite "$plain_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$asan_dir" -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DWERROR=ON
# The plug-in under valgrind's memcheck, from the plain build.
"${as_root[@]}" env VALGRIND_BUILD_DIR="$plain_dir" bash scripts/valgrind.sh

echo "== all tests passed"
