#!/usr/bin/env bash
# The benchmark of the plug-in on fast and slow links (README, Performance):
# sets the machine up, makes a release build in build/, starts the demo OPC UA
# server on a free loopback port, runs opcua-bench against it and stops the
# server again. Arguments go to opcua-bench (for instance --runs 11,
# --rtt-ms 100, --growth-calls 200). It prints figures and judges none.
# BUILD_DIR names another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target opcua-bench

server_out=$(mktemp)
"$build"/opcua-demo-server --port 0 >"$server_out" 2>/dev/null &
server_pid=$!
cleanup() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  rm -f "$server_out"
}
trap cleanup EXIT

url=""
for _ in $(seq 100); do
  url=$(sed -n 's/^listening on //p' "$server_out")
  [ -n "$url" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "bench: the demo server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "bench: the demo server did not say where it listens" >&2
  exit 1
fi

echo "tree: $(git describe --always --dirty 2>/dev/null || echo unknown)"
"$build"/opcua-bench --server "$url" "$@"
