#!/usr/bin/env bash
# Runs the plug-in under valgrind's memcheck and fails on any memory error or
# definitely lost block: the suites that load the plug-in into their own
# process, and rpc-host (with the plug-in) under valgrind for the calls of the
# end-to-end suites. By default a subset that keeps to a few minutes: every
# method on its main success and failure paths; VALGRIND_FULL=1 runs the
# suites whole. Builds in the plain build folder of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${VALGRIND_BUILD_DIR:-${TEST_BUILD_DIR:-build}}
full=${VALGRIND_FULL:-0}

if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON >/dev/null
fi
cmake --build "$dir" -j"$(nproc)"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# A suite's children (openssl, the demo server) are not checked: silent
# between their fork and their exec, they write empty logs.
memcheck=(valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite
          --error-exitcode=99 --num-callers=30 --child-silent-after-fork=yes
          --log-file="$logs/memcheck.%p.log")

# Suite and gtest filter; VALGRIND_FULL drops the filters. Huge texts, deep
# nesting and huge groups cost minutes under valgrind and take the paths of
# their small cases, which run here; the sanitizer run takes them whole.
in_process=(
  "test_e2e_bad_input|-*_of_1_mib:*nested_1000*:*10000*"
  "test_faults|-large_value.*"
)
through_host=(
  "test_e2e_test_server|cases/test_server.*:e2e_secure_server.sign_and_encrypt*:e2e_server.a_server_that_never*"
  "test_e2e_test_server_node|*/Int32:*/Demo:*/Range:test_server_node_request.*"
  "test_e2e_test_value|*/framed:*/object_node*:cases/test_value_group.*:cases/faulty_group_request.*"
  "test_e2e_secrets|*"
  "test_e2e_malformed|*/rpc_host_*"
  "test_e2e_openwrt|examples/*"
  "test_e2e_discovery|*/rpc_host"
  "test_e2e_trust|*"
  "test_e2e_check_config|*"
  "test_e2e_group_servers|hosts/group_servers.*/rpc_host"
)

status=0
# run in|host SUITE FILTER: the suite itself under valgrind, or its rpc-host calls.
run() {
  local mode=$1 suite=$2 filter=$3
  [ "$full" = 1 ] && filter='*'
  echo "== valgrind ($mode): $suite $filter"
  local command=("$dir/tests/$suite" --gtest_filter="$filter")
  if [ "$mode" = in ]; then
    # test_faults' timeouts fit the plain speed; the in-process servers and
    # the plug-in share valgrind's one core here.
    command=(env FAULTS_TIMEOUT_MS=3000 "${memcheck[@]}" "${command[@]}")
  else
    command=(env RPC_HOST_WRAPPER="${memcheck[*]}" "${command[@]}")
  fi
  if ! "${command[@]}" >"$logs/$suite.out" 2>&1; then
    echo "valgrind: $suite FAILED"
    grep -E '^\[  FAILED|Failure' "$logs/$suite.out" | head -20 || true
    status=1
  fi
}

for entry in "${in_process[@]}"; do
  run in "${entry%%|*}" "${entry#*|}"
done
for entry in "${through_host[@]}"; do
  run host "${entry%%|*}" "${entry#*|}"
done

# Each process under valgrind wrote a log of its own, which ends with its
# error summary; every one must be clean.
checked=0
for f in "$logs"/memcheck.*.log; do
  [ -s "$f" ] || continue
  checked=$((checked + 1))
  if ! grep -q 'ERROR SUMMARY: 0 errors' "$f"; then
    echo "== $f"; cat "$f"
    status=1
  fi
done
echo "valgrind: $checked processes checked"
[ "$checked" -gt 0 ] || status=1
exit $status
