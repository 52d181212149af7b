#!/usr/bin/env bash
# Builds the OPC UA stack that the project links, open62541 from Debian's
# source package at a pinned version with the project's patches
# (patches/open62541/*.patch, applied in name order), into one prefix:
#
#   bash scripts/stack.sh PREFIX [CMAKE_OPTION...]
#
# The options are added to the stack's own (a toolchain file, for another
# CPU). A static library with what a client needs and the allocator hook
# that gives each call its memory budget; the server parts stay in the
# archive for the programs that embed a server, and a plug-in's link keeps
# only what it calls (README, "The OPC UA stack"). A second run with the
# same recipe (this script, its options, the patches, the compiler and
# STACK_RECIPE_EXTRA) finds the prefix built and does nothing.
#
# STACK_JOBS is the build's parallelism (default: the number of cores);
# STACK_TARBALL names the source package's upstream tarball where apt cannot
# fetch it (a router SDK's build host), checked against its pinned hash.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

STACK_SOURCE="open62541 1.4.11.1-1 trixie"
# The upstream tarball of that source package: a build takes no other.
STACK_TARBALL_SHA256=2979c0f09b766fd6470bdf06c8500c90ed51327aae1c22af132641a44178b722
# Debian's source tarball has no nodeset schema, which the full namespace
# zero is generated from: the reduced one serves a client and the demo
# server. No PubSub, history or discovery server: nothing here uses them.
# Plain objects, not link-time IR: any compiler links them (clang, for the
# fuzzers), and a link drops the sections it does not call.
STACK_OPTIONS=(
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DUA_ENABLE_ENCRYPTION=MBEDTLS -DUA_ENABLE_JSON_ENCODING=ON
  -DUA_NAMESPACE_ZERO=REDUCED -DUA_ENABLE_MALLOC_SINGLETON=ON
  -DUA_ENABLE_PUBSUB=OFF -DUA_ENABLE_PUBSUB_INFORMATIONMODEL=OFF -DUA_ENABLE_HISTORIZING=OFF -DUA_ENABLE_DISCOVERY=OFF
  -DUA_BUILD_EXAMPLES=OFF -DUA_BUILD_UNIT_TESTS=OFF -DUA_FORCE_WERROR=OFF
  -DUA_ENABLE_DEBUG_SANITIZER=OFF -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF
)

if [ $# -lt 1 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
prefix=$(realpath -m "$1")
shift
jobs=${STACK_JOBS:-$(nproc)}
patches=$top/patches/open62541

# In sections, so that a link keeps only what it calls; through CFLAGS, which
# CMake adds to a toolchain file's flags rather than replacing them.
export CFLAGS="-ffunction-sections -fdata-sections${CFLAGS:+ $CFLAGS}"

recipe=$( { echo "$STACK_SOURCE" "$CFLAGS"; printf '%s\n' "${STACK_OPTIONS[@]}" "$@";
            echo "${STACK_RECIPE_EXTRA:-}"; cc --version | head -1; cat "$0";
            cat "$patches"/*.patch 2>/dev/null || true; } | sha256sum | cut -d' ' -f1)
stamp=$prefix/.built
# Two set-ups at once (test.sh beside cross.sh) would remove each other's
# work folder: the second waits for the first and then finds its build.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
  echo "stack: present in $prefix"
  exit 0
fi

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
. scripts/debian_archive.sh
. scripts/source_packages.sh

read -r name version suite <<<"$STACK_SOURCE"
if [ -n "${STACK_TARBALL:-}" ]; then
  package=$(mktemp -d)
  trap 'rm -rf "$package"' EXIT
  cp "$STACK_TARBALL" "$package/${name}_${version%-*}.orig.tar.gz"
else
  package=$(fetch_source_package "$name" "$version" "$suite")
fi
tarball=$(ls "$package"/*.orig.tar.* | head -1)
if [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "$STACK_TARBALL_SHA256" ]; then
  echo "stack: $tarball is not the pinned source of $name $version" >&2
  exit 1
fi
work=$prefix.work
rm -rf "$work" "$prefix"
mkdir -p "$work"
unpack_source_package "$package" "$work/src"
for p in "$patches"/*.patch; do
  [ -f "$p" ] || continue
  echo "stack: applying $(basename "$p")"
  patch -d "$work/src" -p1 --quiet --forward <"$p"
done
echo "stack: building $name $version into $prefix"
log=$work/build.log
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${STACK_OPTIONS[@]}" "$@" >"$log" 2>&1 &&
  cmake --build "$work/build" -j"$jobs" >>"$log" 2>&1 &&
  cmake --install "$work/build" >>"$log" 2>&1 ||
  { tail -40 "$log" >&2; echo "stack: full log in $log" >&2; exit 1; }
echo "$recipe" >"$stamp"
rm -rf "$work"
echo "stack: built into $prefix"
