#!/usr/bin/env bash
# Times calls as a caller sees them, through the real ubus command and
# rpc-host on a private ubusd (the plug-in's object as rpcd publishes it):
#   - a group of 20 values on a server that accepts TCP and never answers
#     (timeout 1000 ms): the caller's wait;
#   - test_server on a server that never answers CloseSession;
#   - test_server twice on a server that never answers GetEndpoints within
#     a session (timeout 1000 ms): the caller's wait and the daemon's hold
#     (until it answers the next caller).
# Each method on fast and slow links, beside its floor, is opcua-bench's
# (scripts/bench.sh). Builds in build/ when needed; prints figures and
# judges none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build}
bash scripts/setup.sh >/dev/null
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target rpc-host opcua_client opcua-demo-server >/dev/null
platform=build/platform
work=$(mktemp -d)
pids=()
cleanup() {
  # start runs in a command substitution: its programs are listed in a file.
  for p in "${pids[@]}" $(cat "$work/started" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A program that prints "listening ..." and keeps running; its port.
start() {
  local out=$work/$1.out
  shift
  "$@" >"$out" 2>/dev/null &
  echo $! >>"$work/started"
  for _ in $(seq 100); do
    if grep -qm1 'listening' "$out" 2>/dev/null; then
      grep -m1 'listening' "$out" | grep -o '[0-9]*$'
      return
    fi
    sleep 0.05
  done
  echo "bench: $* did not start" >&2
  exit 1
}

mkdir -p "$work/uci"
printf "config main 'main'\n\toption debug '1'\n\toption identity_dir '%s'\n" "$work/id" \
  >"$work/uci/opcua_client"
"$platform/sbin/ubusd" -s "$work/ubus.sock" &
pids+=($!)
sleep 0.2
"$build/rpc-host" -c "$work/uci" -s "$work/ubus.sock" serve &
pids+=($!)
"$platform/bin/ubus" -s "$work/ubus.sock" -t 5 wait_for opcua_client.rpc

call() {
  "$platform/bin/ubus" -s "$work/ubus.sock" -t 120 call opcua_client.rpc "$1" "$2" >/dev/null
}
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  call "$1" "$2"
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

# A listener that accepts and never answers.
silent_port=$(start silent python3 -c '
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
print("listening", s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c)
')
group() {  # URL COUNT TIMEOUT
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
url, n, timeout = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
print(json.dumps({
    "group": {"prefix": "[", "midfix": ",", "postfix": "]", "fail_mode": 0},
    "servers": [{"id": "s", "url": url, "timeout": timeout, "identity": 0, "security_mode": 0}],
    "server_nodes": [{"node_id": f"n{i}", "server_id": "s", "ns": "1", "type": "1",
                      "id": f"Bench.{i % 100}"} for i in range(n)],
    "group_values": [{"server_node": f"n{i}", "replacement": "?"} for i in range(n)]}))
PY
}
echo "silent server, group of 20 values, timeout 1000 ms: $(seconds test_value_group \
  "$(group "opc.tcp://127.0.0.1:$silent_port" 20 1000)") ms"

server_port=$(start server "$build/opcua-demo-server" --port 0)

# A relay in front of the demo server that swallows CloseSession (or, with
# "endpoints", GetEndpoints after ActivateSession) and all after it on that
# connection: the client waits out the server's timeout.
blackhole() {  # NAME TARGET_PORT close|endpoints
  start "$1" python3 -c '
import socket, sys, threading
target, swallow = int(sys.argv[1]), sys.argv[2]
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(16)
print("listening", s.getsockname()[1], flush=True)
def pipe(a, b, watch):
    buf, activated = b"", False
    while True:
        data = a.recv(65536)
        if not data:
            return
        if watch:
            buf += data
            while len(buf) >= 8 and len(buf) >= int.from_bytes(buf[4:8], "little"):
                n = int.from_bytes(buf[4:8], "little")
                chunk, buf = buf[:n], buf[n:]
                kind = chunk[24:28] if chunk[:3] == b"MSG" else b""
                activated = activated or kind == bytes([1, 0, 0xd3, 1])
                if (swallow == "close" and kind == bytes([1, 0, 0xd9, 1])) or \
                   (swallow == "endpoints" and activated and kind == bytes([1, 0, 0xac, 1])):
                    threading.Event().wait()
                b.sendall(chunk)
        else:
            b.sendall(data)
while True:
    c, _ = s.accept()
    u = socket.create_connection(("127.0.0.1", target))
    threading.Thread(target=pipe, args=(c, u, True), daemon=True).start()
    threading.Thread(target=pipe, args=(u, c, False), daemon=True).start()
' "$2" "$3"
}
blackhole_port=$(blackhole blackhole "$server_port" close)
echo "test_server, server never answers CloseSession, timeout 8000 ms: $(seconds test_server \
  "{\"url\":\"opc.tcp://127.0.0.1:$blackhole_port\",\"timeout\":8000,\"identity\":0,\"security_mode\":0}") ms"

# Returns once the daemon answers the next caller (a request it refuses at once).
next_caller() {
  "$platform/bin/ubus" -s "$work/ubus.sock" -t 120 call opcua_client.rpc test_server '{}' \
    >/dev/null 2>&1 || true
}
# The daemon's hold: from the call's start until it answers the next caller.
held() {
  local t0 t1 t2
  t0=$(date +%s%N)
  call "$1" "$2"
  t1=$(date +%s%N)
  next_caller
  t2=$(date +%s%N)
  echo "answered after $(((t1 - t0) / 1000000)) ms, daemon held $(((t2 - t0) / 1000000)) ms"
}
mute_port=$(blackhole mute "$server_port" endpoints)
# The daemon may still be closing the session of the case before.
next_caller
mute="{\"url\":\"opc.tcp://127.0.0.1:$mute_port\",\"timeout\":1000,\"identity\":0,\"security_mode\":0}"
echo "test_server, server never answers GetEndpoints in a session, timeout 1000 ms:"
echo "  first call:  $(held test_server "$mute")"
echo "  second call: $(held test_server "$mute")"

