#!/usr/bin/env bash
# Builds the plug-in, its tools and its suites for the router's CPU, big-endian
# 32-bit MIPS (o32), and with --test runs the suites under qemu-user.
#
#   bash scripts/cross.sh [--libc glibc|musl] [--test [-- CTEST_ARGS...]]
#
# glibc (the default) builds with Debian's mips-linux-gnu cross compiler
# (MIPS32r2, hard float) into build-mips/; musl first makes a mips-linux-musl
# gcc for OpenWrt's mips_24kc (the 24Kc, soft float, as the ath79 target)
# from Debian's gcc-12 and musl sources into a folder outside the checkout
# (CROSS_CACHE, by default ~/.cache/opcua-client-cross), which later runs and
# other checkouts reuse, then builds into build-mips-musl/. Every ELF file
# built is checked to be of the target's float ABI. The target's libraries (mbedTLS,
# open62541, json-c, libxcrypt for glibc, GoogleTest) are built from Debian's
# source packages at pinned versions into BUILD/prefix, the router platform
# (scripts/platform.sh) into BUILD/platform, the project into BUILD with
# cmake/mips-linux.cmake. A second run rebuilds only what changed. Nothing
# is installed into /usr but Debian's packages.
#
# --test runs the suites under qemu-user inside a user namespace, the daemon
# suites with them (their namespace entered by the machine's nsenter); the
# browser's suite is not built for the target (README, "Building for the
# router's CPU").
#
# Arguments after -- go to ctest (-R PATTERN runs some suites alone).
#
# JOBS sets the build's parallelism (default: the number of cores),
# TEST_JOBS that of the tests (default: twice as many), CROSS_BUILD_DIR the
# build folder.
set -euo pipefail
# A failure inside $(...) (a source package that the archive does not serve)
# ends the run there, not with an empty folder later.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
top=$(pwd)

libc=glibc
run_tests=0
ctest_args=()
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --libc) libc=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --libc=*) libc=${1#--libc=}; shift ;;
    --test) run_tests=1; shift ;;
    --) shift; ctest_args=("$@"); break ;;
    -h|--help) usage; exit 0 ;;
    *) echo "cross: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
case $libc in
  glibc) default_build=build-mips ;;
  musl) default_build=build-mips-musl ;;
  *) echo "cross: --libc is glibc or musl, not '$libc'" >&2; exit 2 ;;
esac

jobs=${JOBS:-$(nproc)}
test_jobs=${TEST_JOBS:-$((jobs * 2))}
build=$(realpath -m "${CROSS_BUILD_DIR:-$top/$default_build}")
prefix=$build/prefix
platform=$build/platform
stack=$build/stack
cache=${CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/opcua-client-cross}
toolchain_file=$top/cmake/mips-linux.cmake
musl_toolchain=$cache/mips-linux-musl-sf
# OpenWrt's ath79 target (mips_24kc): the MIPS 24Kc, no FPU, soft float.
MUSL_TARGET_FLAGS="-march=24kc -msoft-float"

# Source packages: name, Debian version, suite. mbedTLS is the build that
# Debian's libopen62541-1.4 package links; json-c, libxcrypt, musl and gcc
# those of Debian 12. The OPC UA stack's is pinned in scripts/stack.sh.
SOURCES=(
  "mbedtls 3.6.6-0.1~deb13u1 trixie"
  "json-c 0.16-2 bookworm"
  "libxcrypt 1:4.4.33-2 bookworm"
  "musl 1.2.3-1 bookworm"
  "gcc-12 12.2.0-14+deb12u1 bookworm"
)

log() { echo "cross: [${SECONDS}s] $*"; }

# ---- Debian packages -------------------------------------------------------

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# What the native build and suites need (the suites' helpers: openssl, node).
bash scripts/setup.sh

# No recommends: qemu-user's would register binfmt handlers on the machine,
# where the suites register their own inside a user namespace.
PACKAGES=(g++-mips-linux-gnu qemu-user autoconf automake libtool libltdl-dev googletest nlohmann-json3-dev)
[ "$libc" = musl ] && PACKAGES+=(libgmp-dev libmpfr-dev libmpc-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# The source packages come from the archive this machine installs from,
# through a deb-src entry of a file of its own (scripts/source_packages.sh).
. scripts/debian_archive.sh
. scripts/failed_checks.sh
. scripts/source_packages.sh
update=0
add_source_entry && update=1
if [ ${#missing[@]} -gt 0 ] || [ $update = 1 ]; then
  apt_get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- sources ---------------------------------------------------------------

# The folder of name's downloaded source package (fetched once into the
# cache).
source_package() {
  local name=$1 entry n version suite
  for entry in "${SOURCES[@]}"; do
    read -r n version suite <<<"$entry"
    [ "$n" = "$name" ] || continue
    fetch_source_package "$name" "$version" "$suite"
    return
  done
  echo "cross: no source package $name" >&2
  exit 1
}

# Unpacks name's upstream tarball into $build/deps/src and prints the tree.
unpacked() {
  local name=$1 pkg tree
  pkg=$(source_package "$name")
  tree=$build/deps/src/$(basename "$(ls "$pkg"/*.orig.tar.* | head -1)" | sed 's/\.orig\.tar\..*//')
  unpack_source_package "$pkg" "$tree"
  echo "$tree"
}

# ---- the musl toolchain ----------------------------------------------------

# What the toolchain was made from; a change of it makes it anew.
musl_recipe() {
  printf '%s\n' "${SOURCES[@]}" "$MUSL_TARGET_FLAGS"
  sed -n '/^# ---- the musl toolchain/,/^# ---- end of the musl toolchain/p' "$0"
}

make_musl_toolchain() {
  local tc=$musl_toolchain recipe work gnu t
  recipe=$(musl_recipe | sha256sum | cut -d' ' -f1)
  if [ -f "$tc/.built" ] && [ "$(cat "$tc/.built")" = "$recipe" ]; then
    log "musl toolchain present in $tc"
    return
  fi
  log "making the mips-linux-musl toolchain ($MUSL_TARGET_FLAGS) in $tc (several minutes)"
  rm -rf "$tc"
  mkdir -p "$tc/bin" "$tc/mips-linux-musl/bin" "$tc/sysroot/usr/include"
  work=$(mktemp -d)
  # Debian's binutils serve the musl target as they are.
  for t in ar as ld ld.bfd nm objcopy objdump ranlib readelf strip strings size addr2line; do
    gnu=/usr/bin/mips-linux-gnu-$t
    [ -x "$gnu" ] || continue
    ln -s "$gnu" "$tc/bin/mips-linux-musl-$t"
    ln -s "$gnu" "$tc/mips-linux-musl/bin/$t"
  done
  # The kernel's headers (the stack includes linux/if_packet.h).
  for t in asm asm-generic drm linux misc mtd rdma scsi sound video xen; do
    [ -d "/usr/mips-linux-gnu/include/$t" ] && cp -a "/usr/mips-linux-gnu/include/$t" "$tc/sysroot/usr/include/"
  done

  # Debian's cross compiler is hard float, and so is its libgcc: musl is
  # compiled by the new gcc itself, in the usual order of a libc's first
  # toolchain (musl's headers, gcc, a static libgcc, musl, then gcc's
  # runtime libraries against it).
  local musl musl_build=$work/musl-build
  musl=$(unpacked musl)
  mkdir -p "$musl_build"
  (cd "$musl_build" && "$musl/configure" --host=mips-linux-musl CC=mips-linux-gnu-gcc \
      CROSS_COMPILE=mips-linux-gnu- --prefix=/usr --syslibdir=/lib >"$work/musl.log" 2>&1 &&
    make DESTDIR="$tc/sysroot" install-headers >>"$work/musl.log" 2>&1) ||
    { tail -40 "$work/musl.log" >&2; exit 1; }

  # gcc 12 from Debian's source package, whose upstream tarball lies inside.
  local gcc_pkg gcc_src gcc_build=$work/gcc-build
  gcc_pkg=$(unpacked gcc-12)
  gcc_src=$work/gcc-src
  mkdir -p "$gcc_src" "$gcc_build"
  tar -xf "$(ls "$gcc_pkg"/gcc-*.tar.* | head -1)" -C "$gcc_src" --strip-components=1
  (cd "$gcc_build" &&
    "$gcc_src/configure" --prefix="$tc" --target=mips-linux-musl --with-sysroot="$tc/sysroot" \
      --with-as="$tc/bin/mips-linux-musl-as" --with-ld="$tc/bin/mips-linux-musl-ld" \
      --enable-languages=c,c++ --disable-multilib --disable-nls --disable-bootstrap \
      --disable-libsanitizer --disable-libgomp --disable-libquadmath --disable-libitm \
      --disable-libvtv --disable-libssp --disable-libstdcxx-pch --enable-shared \
      --enable-threads=posix --enable-tls --enable-libstdcxx-time --with-arch=24kc \
      --with-float=soft --with-abi=32 --enable-__cxa_atexit \
      --disable-werror >"$work/gcc.log" 2>&1 &&
    make -j"$jobs" MAKEINFO=true all-gcc >>"$work/gcc.log" 2>&1 &&
    # The source tarball has no manuals: the texinfo stamp stands for them.
    touch gcc/s-tm-texi &&
    make MAKEINFO=true install-gcc >>"$work/gcc.log" 2>&1 &&
    make -j"$jobs" MAKEINFO=true MAKE="make enable_shared=no" all-target-libgcc \
      >>"$work/gcc.log" 2>&1) ||
    { tail -60 "$work/gcc.log" >&2; echo "cross: full log in $work/gcc.log" >&2; exit 1; }

  (cd "$musl_build" && "$musl/configure" --host=mips-linux-musl CC="$tc/bin/mips-linux-musl-gcc" \
      CROSS_COMPILE=mips-linux-gnu- CFLAGS="-O2 $MUSL_TARGET_FLAGS" \
      LIBCC="$gcc_build/mips-linux-musl/libgcc/libgcc.a" --prefix=/usr --syslibdir=/lib \
      >>"$work/musl.log" 2>&1 &&
    make -j"$jobs" >>"$work/musl.log" 2>&1 &&
    make DESTDIR="$tc/sysroot" install >>"$work/musl.log" 2>&1) ||
    { tail -40 "$work/musl.log" >&2; exit 1; }
  # The loader is an absolute link to libc.so, which qemu's -L does not
  # follow into the sysroot: a copy serves both.
  rm -f "$tc/sysroot/lib/ld-musl-mips-sf.so.1"
  cp "$tc/sysroot/usr/lib/libc.so" "$tc/sysroot/lib/ld-musl-mips-sf.so.1"

  (cd "$gcc_build" &&
    make -j"$jobs" MAKEINFO=true all-target-libgcc all-target-libstdc++-v3 all-target-libatomic \
      >>"$work/gcc.log" 2>&1 &&
    make MAKEINFO=true install-target-libgcc install-target-libstdc++-v3 install-target-libatomic \
      >>"$work/gcc.log" 2>&1) ||
    { tail -60 "$work/gcc.log" >&2; echo "cross: full log in $work/gcc.log" >&2; exit 1; }
  rm -rf "$work"
  echo "$recipe" >"$tc/.built"
  log "musl toolchain made in $tc"
}
# ---- end of the musl toolchain

# gcc keeps its runtime (libstdc++, libgcc_s, libatomic) in its own folder;
# programs run under qemu look for it where the router keeps it, in the
# sysroot's /usr/lib.
musl_runtime_in_sysroot() {
  local lib
  for lib in "$musl_toolchain"/mips-linux-musl/lib/lib{stdc++,gcc_s,atomic}.so*; do
    case $lib in *.py) continue ;; esac
    cp -a -u "$lib" "$musl_toolchain/sysroot/usr/lib/"
  done
}

# ---- the target's libraries ------------------------------------------------

toolchain_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DMIPS_LIBC="$libc"
                "-DMIPS_PREFIX=$prefix;$platform")
[ "$libc" = musl ] && toolchain_args+=(-DMIPS_TOOLCHAIN="$musl_toolchain")
# The compiler's identity belongs to every library's recipe.
if [ "$libc" = musl ]; then
  cc=$musl_toolchain/bin/mips-linux-musl-gcc
else
  cc=mips-linux-gnu-gcc
fi

# True when the stamp of name holds recipe (it is built as asked).
built() { [ -f "$prefix/.stamps/$1" ] && [ "$(cat "$prefix/.stamps/$1")" = "$2" ]; }
stamp() { mkdir -p "$prefix/.stamps"; echo "$2" >"$prefix/.stamps/$1"; }
recipe_of() { { echo "$@"; cat "$toolchain_file"; "$cc" --version | head -1; } | sha256sum | cut -d' ' -f1; }

# name source_dir cmake_options...: a CMake project into the prefix.
cmake_library() {
  local name=$1 src=$2 recipe dir=$build/deps/$1-build
  shift 2
  recipe=$(recipe_of "$name" "$src" "$@")
  built "$name" "$recipe" && return
  log "building $name"
  rm -rf "$dir"
  cmake -S "$src" -B "$dir" "${toolchain_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j"$jobs" >>"$dir.log" 2>&1 &&
    cmake --install "$dir" >>"$dir.log" 2>&1 ||
    { tail -40 "$dir.log" >&2; echo "cross: full log in $dir.log" >&2; exit 1; }
  stamp "$name" "$recipe"
}

build_libraries() {
  mkdir -p "$prefix" "$build/deps"
  local src
  src=$(unpacked mbedtls)
  cmake_library mbedtls "$src" -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF \
    -DUSE_SHARED_MBEDTLS_LIBRARY=ON -DUSE_STATIC_MBEDTLS_LIBRARY=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  # The OPC UA stack as the native set-up builds it (scripts/stack.sh), from
  # the same source with the same patches and options.
  STACK_JOBS=$jobs STACK_RECIPE_EXTRA=$(recipe_of open62541) \
    bash scripts/stack.sh "$stack" "${toolchain_args[@]}"
  src=$(unpacked json-c)
  cmake_library json-c "$src" -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF \
    -DBUILD_TESTING=OFF -DDISABLE_WERROR=ON
  cmake_library googletest /usr/src/googletest -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  # rpcd logs users in with crypt(), which musl has and the glibc cross
  # sysroot lacks.
  if [ "$libc" = glibc ]; then
    local xcrypt recipe dir=$build/deps/libxcrypt-build
    xcrypt=$(unpacked libxcrypt)
    recipe=$(recipe_of libxcrypt "$xcrypt")
    if ! built libxcrypt "$recipe"; then
      log "building libxcrypt"
      rm -rf "$dir"
      mkdir -p "$dir"
      { [ -x "$xcrypt/configure" ] || (cd "$xcrypt" && ./autogen.sh); } >"$dir.log" 2>&1 &&
        (cd "$dir" && "$xcrypt/configure" --host=mips-linux-gnu --prefix="$prefix" \
          --disable-static --enable-hashes=strong,glibc --enable-obsolete-api=no \
          CFLAGS="-O2 -g -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64" &&
         make -j"$jobs" && make install) >>"$dir.log" 2>&1 ||
        { tail -40 "$dir.log" >&2; exit 1; }
      stamp libxcrypt "$recipe"
    fi
  fi
  # nlohmann-json is headers alone: the host's, placed in the prefix so that
  # nothing of the host's /usr/include reaches the target's compiler.
  if [ ! -d "$prefix/share/cmake/nlohmann_json" ] ||
     ! diff -rq /usr/include/nlohmann "$prefix/include/nlohmann" >/dev/null 2>&1; then
    rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    cp -a /usr/include/nlohmann "$prefix/include/"
    cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  fi
  # The router platform, from the sources that the native set-up uses. rpcd
  # includes json-c's header without asking where it is. LuCI's runtime is
  # left out: the browser's suites run natively alone.
  PLATFORM_PREFIX=$platform PLATFORM_JOBS=$jobs PLATFORM_LUCI=0 \
    PLATFORM_CFLAGS="-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 -I$prefix/include" \
    PLATFORM_CMAKE_ARGS="${toolchain_args[*]}" \
    bash scripts/platform.sh
}

# ---- the float ABI ---------------------------------------------------------

# The router's package loader takes programs of its own float ABI alone:
# musl is OpenWrt's soft float, glibc Debian's hard float (any FPU).
# target_flags are those that cmake/mips-linux.cmake gives the compiler.
if [ "$libc" = musl ]; then
  expected_fp_abi='Soft float' target_flags=$MUSL_TARGET_FLAGS
else
  expected_fp_abi='Hard float' target_flags=
fi

# Fails naming every ELF file among the arguments whose FP ABI differs.
check_float_abi() {
  local f abi wrong=()
  for f in "$@"; do
    [ -f "$f" ] && [ ! -L "$f" ] && [ "$(head -c 4 "$f")" = $'\x7fELF' ] || continue
    abi=$(mips-linux-gnu-readelf -A "$f" | sed -n 's/^ *FP ABI: *//p')
    case $abi in "$expected_fp_abi"*) ;; *) wrong+=("$f (${abi:-no FP ABI})") ;; esac
  done
  if [ ${#wrong[@]} -gt 0 ]; then
    echo "cross: not $expected_fp_abi:" >&2
    printf '  %s\n' "${wrong[@]}" >&2
    exit 1
  fi
}

# Before anything is built: the compiler makes what the target runs.
check_compiler_float_abi() {
  local probe
  probe=$(mktemp -d)
  echo 'double half(double x) { return x / 2; }' >"$probe/probe.c"
  # shellcheck disable=SC2086 # the flags are words
  "$cc" $target_flags -c "$probe/probe.c" -o "$probe/probe.o"
  (check_float_abi "$probe/probe.o") || { rm -rf "$probe"; exit 1; }
  rm -rf "$probe"
  log "$cc makes $expected_fp_abi code"
}

# Everything built for the target: the C library and compiler runtime
# (musl), the libraries, the platform, the project's programs and plug-ins.
check_built_float_abi() {
  local dirs=("$build") files
  [ "$libc" = musl ] && dirs+=("$musl_toolchain/sysroot")
  mapfile -t files < <(find "${dirs[@]}" -path "$build/deps" -prune -o \
    -type f \( -name '*.so*' -o -perm -u+x \) -print)
  check_float_abi "${files[@]}"
  log "${#files[@]} files checked: $expected_fp_abi"
}

# ---- the project and its suites --------------------------------------------

build_project() {
  log "building the project in $build"
  cmake -S . -B "$build" "${toolchain_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON \
    -DPLATFORM_PREFIX="$platform" -DSTACK_PREFIX="$stack" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
  cmake --build "$build" -j"$jobs"
  file -b "$build/opcua_client.so"
  check_built_float_abi
}

sysroot() {
  if [ "$libc" = musl ]; then echo "$musl_toolchain/sysroot"; else echo /usr/mips-linux-gnu; fi
}

# The suites in a user namespace with a binfmt_misc of its own (Linux 6.7 and
# later), where MIPS programs run under qemu-user when a suite starts them;
# the machine's binfmt_misc is left as it is. Root maps the machine's first
# 65536 users and groups into it as they are, since suites hand files to
# another user; anyone else maps only themselves, as root.
run_suites() {
  local magic='\x7fELF\x01\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x08'
  local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xfe\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff'
  local inside='
      set -e
      until [ -n "$(cat /proc/self/uid_map)" ]; do sleep 0.05; done
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
      echo "$BINFMT" >/proc/sys/fs/binfmt_misc/register
      dir=$1 jobs=$2
      shift 2
      exec ctest --test-dir "$dir" -j"$jobs" --timeout 300 --output-on-failure "$@"'
  log "running the suites under qemu-user"
  export QEMU_LD_PREFIX BINFMT
  QEMU_LD_PREFIX=$(sysroot)
  BINFMT=":qemu-mips:M::$magic:$mask:$(command -v qemu-mips):"
  if [ "$(id -u)" -ne 0 ]; then
    unshare --user --map-root-user --mount -- bash -c "$inside" _ "$build" "$test_jobs" \
      "${ctest_args[@]}"
    return
  fi
  unshare --user --mount -- bash -c "$inside" _ "$build" "$test_jobs" "${ctest_args[@]}" &
  local pid=$! own
  own=$(readlink /proc/self/ns/user)
  while [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null || echo "$own")" = "$own" ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "0 0 65536" >"/proc/$pid/gid_map"
  echo "0 0 65536" >"/proc/$pid/uid_map"
  wait "$pid"
}

if [ "$libc" = musl ]; then
  make_musl_toolchain
  musl_runtime_in_sysroot
fi
check_compiler_float_abi
build_libraries
build_project
if [ $run_tests = 1 ]; then
  run_suites || { print_failed_checks "$build"; exit 1; }
fi
log "done ($libc, $build)"
