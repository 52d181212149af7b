#!/usr/bin/env bash
# The benchmark of the plug-in on fast and slow links (README, Performance):
# sets the machine up, makes a release build in build-release/ and runs
# opcua-bench, which starts three demo OPC UA servers on free loopback
# ports, a private ubusd and rpc-host serve, and stops them again. Arguments
# go to opcua-bench (for instance --rounds 9, --later 9, --rtt-ms 100,
# --mixed-calls 200). It prints figures and judges none; it fails only when
# an answer is not its floor's. BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-release}

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target opcua-bench

echo "tree: $(git describe --always --dirty 2>/dev/null || echo unknown), $(date -u '+%Y-%m-%d %H:%M UTC')"
"$build"/opcua-bench "$@"
