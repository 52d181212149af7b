#!/usr/bin/env bash
# The benchmark of the plug-in on fast and slow links (README, Performance):
# sets the machine up, makes a release build in build-release/ and runs
# opcua-bench, which starts the demo OPC UA server on a free loopback port
# (unless --server names a running one) and stops it again. Arguments go to
# opcua-bench (for instance --runs 11, --rtt-ms 100, --growth-calls 200). It
# prints figures and judges none. BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-release}

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target opcua-bench

echo "tree: $(git describe --always --dirty 2>/dev/null || echo unknown)"
"$build"/opcua-bench "$@"
