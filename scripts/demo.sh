#!/usr/bin/env bash
# Sets the machine up, builds the plug-in and the stand-in host in build/,
# shows the published object and calls one of its methods.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target rpc-host

echo
echo "== the object that the plug-in publishes (as 'ubus -v list' shows it)"
echo "\$ build/rpc-host list"
build/rpc-host list

echo
echo "== a server test against a port where no OPC UA server listens"
message='{"url":"opc.tcp://127.0.0.1:1","timeout":1000,"identity":0,"security_mode":1}'
echo "\$ build/rpc-host call opcua_client.rpc test_server '$message'"
status=0
build/rpc-host call opcua_client.rpc test_server "$message" || status=$?
echo "(exit status $status)"
