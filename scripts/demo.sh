#!/usr/bin/env bash
# Sets the machine up and builds everything in build/; shows the published
# object; starts the project's OPC UA server on a free loopback port, calls each
# method with the example requests of examples/, runs the periodic reader over
# the example configuration for 5 rounds, then sets up a SignAndEncrypt session
# with a second server that trusts only the certificates of its folder, with
# method calls alone; and stops what it started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target rpc-host opcua_client opcua-demo-server opcua-reader

work=$(mktemp -d)
server_pid=
secure_pid=
cleanup() {
	for pid in $server_pid $secure_pid; do
		kill "$pid" 2>/dev/null || true
		wait "$pid" 2>/dev/null || true
	done
	rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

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

# Starts the demo server with the options given; its URL in $started_url.
start_server() {
	local name=$1
	shift
	build/opcua-demo-server --port 0 "$@" >"$work/$name.out" 2>"$work/$name.err" &
	started_pid=$!
	started_url=
	for _ in $(seq 100); do
		started_url=$(sed -n 's/^listening on //p' "$work/$name.out")
		if [ -n "$started_url" ] || ! kill -0 "$started_pid" 2>/dev/null; then
			break
		fi
		sleep 0.1
	done
	if [ -z "$started_url" ]; then
		echo "demo: the OPC UA server did not start" >&2
		cat "$work/$name.err" >&2
		exit 1
	fi
}

start_server server
server_pid=$started_pid
url=$started_url
echo
echo "== the project's OPC UA server listens on $url"

# The examples name the server's usual port; the copies name the one it got.
mkdir "$work/uci"
sed "s|opc.tcp://127.0.0.1:4840|$url|g" examples/uci/opcua_client >"$work/uci/opcua_client"
# The router's own identity and trusted certificates in folders of the demo,
# never in this machine's /etc (a second section main adds to the first).
mkdir -m 0755 "$work/router"
printf "\nconfig main 'main'\n\toption identity_dir '%s'\n\toption trust_dir '%s'\n" \
	"$work/router/identity" "$work/router/trusted" >>"$work/uci/opcua_client"

call() {
	echo "\$ build/rpc-host call opcua_client.rpc $1 '$2'"
	build/rpc-host -c "$work/uci" call opcua_client.rpc "$1" "$2" | tee "$work/reply"
}

for method in test_server test_server_node test_value_group test_value list_endpoints browse_node \
	client_certificate trust_certificate trusted_certificates forget_certificate check_config; do
	message=$(sed "s|opc.tcp://127.0.0.1:4840|$url|g" "examples/$method.json")
	echo
	echo "== $method with examples/$method.json"
	echo "\$ build/rpc-host call opcua_client.rpc $method \"\$(cat examples/$method.json)\""
	echo "$message"
	echo "-- reply:"
	status=0
	build/rpc-host -c "$work/uci" call opcua_client.rpc "$method" "$message" || status=$?
	echo "(exit status $status)"
done

echo
echo "== the periodic reader over examples/uci/opcua_client, 5 rounds:"
echo "   line1 every 2 seconds, line2 every second, the disabled group spare never"
echo "\$ build/opcua-reader -c examples/uci -n 5"
build/opcua-reader -c "$work/uci" -n 5

echo
echo "== the secure set-up: a server that trusts only the client certificates in its folder"
mkdir "$work/server-trust"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=opcua demo server" \
	-addext "subjectAltName=URI:urn:opcua-client-test:server,DNS:localhost,IP:127.0.0.1" \
	-keyout "$work/server-key.pem" -out "$work/server-cert.pem" 2>/dev/null
openssl x509 -in "$work/server-cert.pem" -outform der -out "$work/server-cert.der"
openssl rsa -in "$work/server-key.pem" -outform der -out "$work/server-key.der" 2>/dev/null
start_server secure --certificate "$work/server-cert.der" --key "$work/server-key.der" \
	--trust-dir "$work/server-trust"
secure_pid=$started_pid
echo "-- it listens on $started_url; its certificate comes from list_endpoints:"
call list_endpoints "{\"url\": \"$started_url\", \"timeout\": 5000}" >/dev/null
certificate=$(sed -n 's/^[[:space:]]*"certificate": "\(..*\)",\{0,1\}$/\1/p' "$work/reply" | head -n 1)
echo "-- trusted on the router:"
echo "\$ build/rpc-host call opcua_client.rpc trust_certificate '{\"certificate\": \"${certificate:0:24}...\"}'"
build/rpc-host -c "$work/uci" call opcua_client.rpc trust_certificate "{\"certificate\": \"$certificate\"}" | tee "$work/reply"
path=$(sed -n 's/^[[:space:]]*"path": "\(.*\)"$/\1/p' "$work/reply")
secure="{\"url\": \"$started_url\", \"timeout\": 5000, \"identity\": 0, \"security_mode\": 2, \"tcl\": [\"$path\"]}"
echo "-- the server does not trust the router yet:"
call test_server "$secure" || true
echo "-- the router's certificate, from client_certificate, into the server's trust folder:"
call client_certificate '{"timeout": 20000}' >/dev/null
sed -n 's/^[[:space:]]*"certificate": "\(.*\)",$/\1/p' "$work/reply" | base64 -d >"$work/server-trust/router.der"
ls "$work/server-trust"
call test_server "$secure"
