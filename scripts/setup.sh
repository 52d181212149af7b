#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 or 13 machine: the
# packages (through sudo when not run as root), then the router platform
# built from its pinned sources (scripts/platform.sh) and the OPC UA stack
# from its pinned source with the project's patches (scripts/stack.sh). A
# second run checks and returns quickly.
set -euo pipefail
cd "$(dirname "$0")/.."

# Chromium: the test page's suite drives it headless. patch applies the
# project's changes to the OPC UA stack's source (scripts/stack.sh).
BASE_PACKAGES=(build-essential cmake pkg-config libgtest-dev libgmock-dev
               nlohmann-json3-dev openssl clang libclang-rt-dev valgrind python3
               libjson-c-dev git chromium patch)
# The interoperability suite's server and the test page's driver run on
# Node.js 18 or newer (Debian 12 has 18); a machine that has such a node and
# npm from elsewhere keeps them.
NODE_PACKAGES=(nodejs npm)
NODE_MIN_MAJOR=18
STACK_PACKAGE=libopen62541-1.4-dev
NEWER_SUITE=trixie

missing=()
for p in "${BASE_PACKAGES[@]}" "$STACK_PACKAGE"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
node_major() {
  node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0
}
if ! command -v node >/dev/null || ! command -v npm >/dev/null ||
   [ "$(node_major)" -lt "$NODE_MIN_MAJOR" ]; then
  missing+=("${NODE_PACKAGES[@]}")
fi

# The Node.js packages of a folder, exactly as its lock file names them (npm
# checks each download against the lock file's hash). They stand as long as
# the lock file is the one they were installed from.
install_node_packages() {
  local dir=$1 what=$2
  local stamp=$dir/node_modules/.installed-from-lock
  if [ "$(node_major)" -lt "$NODE_MIN_MAJOR" ]; then
    echo "setup: the $what needs Node.js $NODE_MIN_MAJOR or newer;" \
         "$(command -v node || echo 'no node') is $(node --version 2>/dev/null || echo 'none')" >&2
    exit 1
  fi
  if [ -f "$stamp" ] && cmp -s "$stamp" "$dir/package-lock.json"; then
    echo "setup: packages of the $what present"
    return
  fi
  echo "setup: installing the packages of the $what"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$stamp"
}

install_node_folders() {
  install_node_packages tools/interop-server "interoperability server"
  install_node_packages tests/web "test page's driver"
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  install_node_folders
  bash scripts/platform.sh
  bash scripts/stack.sh build/stack
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing ${missing[*]}; run this script as root or install sudo" >&2
    exit 1
  fi
  as_root=(sudo)
fi
apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

apt_get update -qq

stack_candidate() {
  apt-cache policy "$STACK_PACKAGE" 2>/dev/null | awk '/Candidate:/ {print $2}'
}

. scripts/debian_archive.sh

# Debian 12 has no open62541 package: take it (and only what it needs) from the
# newer suite, pinned low so that nothing else of the base system moves.
if [ -z "$(stack_candidate)" ] || [ "$(stack_candidate)" = "(none)" ]; then
  uri=$(archive_uri)
  if [ -z "$uri" ]; then
    echo "setup: no Debian archive found in the apt sources" >&2
    exit 1
  fi
  echo "setup: adding the $NEWER_SUITE suite of $uri with a low pin for $STACK_PACKAGE"
  "${as_root[@]}" tee /etc/apt/sources.list.d/opcua-client-$NEWER_SUITE.sources >/dev/null <<SRC
Types: deb
URIs: $uri
Suites: $NEWER_SUITE
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  "${as_root[@]}" tee /etc/apt/preferences.d/opcua-client-$NEWER_SUITE >/dev/null <<PIN
Package: *
Pin: release n=$NEWER_SUITE
Pin-Priority: 100
PIN
  apt_get update -qq
  apt_get install -y -qq -t "$NEWER_SUITE" "$STACK_PACKAGE"
fi

apt_get install -y -qq "${missing[@]}"
install_node_folders
bash scripts/platform.sh
bash scripts/stack.sh build/stack
echo "setup: done"
