#!/usr/bin/env bash
# Builds the router's platform from its pinned upstream sources into one
# prefix (default build/platform): libubox, ubus (libubus, ubusd, the ubus
# command), uci, rpcd with its ACL for unauthenticated sessions, and uhttpd.
# Never installs into /usr.
#
# Sources, in this order: the folder named by OPENWRT_SOURCES (tarballs
# NAME-COMMIT.tar.gz or unpacked folders NAME-COMMIT), the folder
# ../shared/third_party/openwrt beside the checkout, else upstream git at the
# same commits. A second run finds the prefix built and does nothing.
#
# For another target (scripts/cross.sh): PLATFORM_CMAKE_ARGS are added to
# each piece's CMake options (a toolchain file), PLATFORM_CFLAGS to its C
# flags; PLATFORM_JOBS is the build's parallelism (default: the cores).
# PLATFORM_LUCI=0 leaves the web interface's runtime out: the browser's
# suites run on the machine's own CPU alone.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

prefix=${PLATFORM_PREFIX:-$top/build/platform}
jobs=${PLATFORM_JOBS:-$(nproc)}
extra_cmake_args=${PLATFORM_CMAKE_ARGS:-}
extra_cflags=${PLATFORM_CFLAGS:-}
with_luci=${PLATFORM_LUCI:-1}

# name commit, in build order
PIECES=(
  "libubox 1aa36ee774c8db4d7a396903e0d2e1fb79ee8bf1"
  "ubus 3cc98db1a422dcf560f2d6347fd410f17565a89d"
  "uci 66127cd76c5d0bd46d5a90302cc6110f53a4e2f8"
)
if [ "$with_luci" = 1 ]; then
  PIECES+=(
    "ucode 81205a25437a83e3b9e1eb55ac169be84453d53b"
    "lucihttp 9b5b683fbb2bb0010aa031d620d0ab8105516757"
  )
fi
PIECES+=(
  "rpcd 4476687403d8c6e988eaa1ecc892e998838e6da9"
  "uhttpd f682ccabee9ed5f39dd3b0aaf96228975eeb478d"
)
# Not built with CMake: its parts are staged by luci_stage.
LUCI="luci f03bb9a1b70e1b5cdadf3a1c6a0797605b65d3b2"
UPSTREAM=https://git.openwrt.org/project
ucode_switch=OFF
[ "$with_luci" = 1 ] && ucode_switch=ON

flags_for() {
  case $1 in
    libubox|ubus) echo "-DBUILD_LUA=OFF -DBUILD_EXAMPLES=OFF" ;;
    uci) echo "-DBUILD_LUA=OFF" ;;
    # The sys plug-in calls strlcpy, which glibc before 2.38 lacks.
    rpcd) echo "-DIWINFO_SUPPORT=OFF -DUCODE_SUPPORT=$ucode_switch -DRPCSYS_SUPPORT=OFF" ;;
    uhttpd) echo "-DTLS_SUPPORT=OFF -DLUA_SUPPORT=OFF -DUCODE_SUPPORT=$ucode_switch -DUBUS_SUPPORT=ON" ;;
    # LuCI needs none of the netlink, digest or FFI modules.
    ucode) echo "-DNL80211_SUPPORT=OFF -DRTNL_SUPPORT=OFF -DDIGEST_SUPPORT=OFF -DFFI_SUPPORT=OFF" ;;
    lucihttp) echo "-DBUILD_LUA=OFF -DBUILD_UCODE=ON -DBUILD_TESTS=OFF" ;;
  esac
}

# lucihttp's and uhttpd's ucode modules link libucode by name, which the
# linker finds in the prefix alone.
linker_flags_for() {
  case $with_luci-$1 in
    1-lucihttp|1-uhttpd) echo "-DCMAKE_MODULE_LINKER_FLAGS=-L$prefix/lib -DCMAKE_SHARED_LINKER_FLAGS=-L$prefix/lib" ;;
  esac
}

# ucode's util.h calls vasprintf, which glibc declares for _GNU_SOURCE alone;
# defined empty, as lucihttp's own define has it, so that the two agree.
ucode_user_cflags=
[ "$with_luci" = 1 ] && ucode_user_cflags="-I$prefix/include -D_GNU_SOURCE="

cflags_for() {
  case $1 in
    uhttpd) echo "-I$prefix/include -Wno-error=stringop-overread $ucode_user_cflags" ;;
    rpcd|lucihttp) echo "$ucode_user_cflags" ;;
    *) echo "" ;;
  esac
}

# What the prefix was built from: a change of commit, flag or this script
# rebuilds it.
recipe=$( { printf '%s\n' "${PIECES[@]}" "$LUCI" "$with_luci" "$extra_cmake_args" "$extra_cflags"; cat "$0"; } |
         sha256sum | cut -d' ' -f1)
stamp=$prefix/.built
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
  echo "platform: present in $prefix"
  exit 0
fi

source_dirs=()
[ -n "${OPENWRT_SOURCES:-}" ] && source_dirs+=("$OPENWRT_SOURCES")
source_dirs+=("$top/../shared/third_party/openwrt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Puts the tree of name at commit into $work/name.
fetch() {
  local name=$1 commit=$2 dir
  for dir in "${source_dirs[@]}"; do
    if [ -f "$dir/$name-$commit.tar.gz" ]; then
      tar -xzf "$dir/$name-$commit.tar.gz" -C "$work"
      mv "$work/$name-$commit" "$work/$name"
      return
    fi
    if [ -d "$dir/$name-$commit" ]; then
      cp -a "$dir/$name-$commit" "$work/$name"
      return
    fi
  done
  echo "platform: $name not found in ${source_dirs[*]}; cloning it at $commit"
  git clone -q "$UPSTREAM/$name.git" "$work/$name"
  git -C "$work/$name" checkout -q "$commit"
}

# LuCI's runtime as luci.mk installs it on the router, with the prefix in
# place of /usr where ucode looks for its modules (PREFIX/lib/ucode/*.so,
# PREFIX/share/ucode/*.uc) and rpcd for its ucode scripts:
#   PREFIX/lib/ucode/luci/core.so, PREFIX/lib/ucode/html.so
#   PREFIX/share/ucode/luci/       the dispatcher, uhttpd.uc, the templates
#                                  of the base and of the theme
#   PREFIX/share/rpcd/ucode/luci, PREFIX/share/rpcd/acl.d/luci-base.json
#   PREFIX/share/luci/menu.d/      luci-base's menu
#   PREFIX/share/luci/www/         the document root: both htdocs
#   PREFIX/share/luci/config/      /etc/config/luci and ucitrack, with the
#                                  theme's uci-defaults applied
# LuCI reads its templates and menus from /usr/share/ucode/luci/template and
# /usr/share/luci/menu.d, its footer /etc/os-release: the tests lay the
# prefix's share folder over /usr/share in a mount namespace of their own.
luci_stage() {
  local commit=${LUCI#* } tree base theme html
  fetch luci "$commit"
  tree=$work/luci base=$tree/modules/luci-base theme=$tree/themes/luci-theme-bootstrap
  html=$tree/contrib/package/ucode-mod-html/src
  # Its Makefile puts -lcrypt before the objects, where the linker would
  # drop it: --no-as-needed keeps libcrypt among core.so's libraries.
  make -C "$base/src" -j"$jobs" compile CFLAGS="-O2 $ucode_user_cflags" FPIC=-fPIC \
    LDFLAGS="-L$prefix/lib -Wl,--no-as-needed" LUCI_VERSION="${commit:0:7}" \
    LUCI_GITBRANCH=openwrt-23.05 >"$work/luci.log" 2>&1 &&
    mkdir -p "$prefix/lib/ucode/luci" &&
    cp "$base/src/core.so" "$prefix/lib/ucode/luci/" &&
    ${CC:-cc} -O2 -fPIC -shared $ucode_user_cflags -o "$prefix/lib/ucode/html.so" "$html/html.c" \
      >>"$work/luci.log" 2>&1 ||
    { tail -30 "$work/luci.log" >&2; exit 1; }
  local ucode_dir=$prefix/share/ucode/luci share=$prefix/share/luci
  mkdir -p "$ucode_dir" "$share/www" "$share/menu.d" "$share/config" \
    "$prefix/share/rpcd/ucode" "$prefix/share/rpcd/acl.d"
  cp -R "$base/ucode/." "$theme/ucode/." "$ucode_dir/"
  cp "$base/src/version.uc" "$ucode_dir/"
  cp -R "$base/htdocs/." "$theme/htdocs/." "$base/root/www/." "$share/www/"
  cp "$base/root/usr/share/luci/menu.d/"*.json "$share/menu.d/"
  cp "$base/root/usr/share/rpcd/ucode/"* "$prefix/share/rpcd/ucode/"
  cp "$base/root/usr/share/rpcd/acl.d/"*.json "$prefix/share/rpcd/acl.d/"
  cp "$base/root/etc/config/"* "$share/config/"
  local uci=("$prefix/bin/uci" -c "$share/config")
  "${uci[@]}" set luci.themes.Bootstrap=/luci-static/bootstrap
  "${uci[@]}" set luci.themes.BootstrapDark=/luci-static/bootstrap-dark
  "${uci[@]}" set luci.themes.BootstrapLight=/luci-static/bootstrap-light
  "${uci[@]}" commit luci
}

rm -rf "$prefix"
mkdir -p "$prefix"
for piece in "${PIECES[@]}"; do
  read -r name commit <<<"$piece"
  echo "platform: building $name"
  fetch "$name" "$commit"
  # shellcheck disable=SC2046
  cmake -S "$work/$name" -B "$work/$name-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_INSTALL_RPATH="$prefix/lib" -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON \
    -DCMAKE_C_FLAGS="$extra_cflags $(cflags_for "$name")" \
    $extra_cmake_args $(flags_for "$name") $(linker_flags_for "$name") >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
  cmake --build "$work/$name-build" -j"$jobs" >>"$work/$name.log" 2>&1 &&
    cmake --install "$work/$name-build" >>"$work/$name.log" 2>&1 ||
    { tail -50 "$work/$name.log" >&2; exit 1; }
done
# rpcd installs no header; its plug-ins include rpcd/plugin.h.
mkdir -p "$prefix/include/rpcd"
cp "$work/rpcd/include/rpcd/"*.h "$prefix/include/rpcd/"
# Nor any ACL: OpenWrt's rpcd package adds the tree's unauthenticated.json,
# without which nobody gets as far as session.login.
mkdir -p "$prefix/share/rpcd/acl.d"
cp "$work/rpcd/unauthenticated.json" "$prefix/share/rpcd/acl.d/"
if [ "$with_luci" = 1 ]; then
  echo "platform: staging luci-base and the bootstrap theme"
  luci_stage
fi
echo "$recipe" >"$stamp"
echo "platform: built into $prefix"
