# Sourced by the build scripts: Debian's source packages at pinned versions,
# fetched through a deb-src entry of a file of its own, from the archive this
# machine installs from, into a cache outside the checkout (SOURCE_CACHE, by
# default ~/.cache/opcua-client-cross/sources) that later runs and other
# checkouts reuse. Needs scripts/debian_archive.sh and an apt_get function.
SOURCE_CACHE=${SOURCE_CACHE:-${CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/opcua-client-cross}/sources}
SOURCE_LIST=/etc/apt/sources.list.d/opcua-client-cross-src.sources

source_entry() {
  cat <<SRC
Types: deb-src
URIs: $1
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
}

# Adds the deb-src entry when it is missing; returns 0 when apt's lists need
# an update for it.
add_source_entry() {
  local uri
  [ -f "$SOURCE_LIST" ] && return 1
  uri=$(archive_uri)
  if [ -z "$uri" ]; then
    echo "sources: no Debian archive found in the apt sources" >&2
    exit 1
  fi
  echo "sources: adding deb-src entries of $uri in $SOURCE_LIST" >&2
  source_entry "$uri" | "${as_root[@]}" tee "$SOURCE_LIST" >/dev/null
}

# name version suite: prints the folder of the downloaded source package
# (fetched once into the cache).
fetch_source_package() {
  local name=$1 version=$2 suite=$3 dir
  dir=$SOURCE_CACHE/$name-${version#*:}
  if [ ! -f "$dir/.complete" ]; then
    if add_source_entry; then apt_get update -qq; fi
    echo "sources: downloading the source package $name $version ($suite)" >&2
    rm -rf "$dir"
    mkdir -p "$dir"
    # The archive may serve the upstream tarball alone (open62541's
    # nodeset tarball and .dsc are gone): that is all the build takes.
    (cd "$dir" && apt-get source --download-only -qq "$name=$version" >/dev/null 2>"$dir/.log") ||
      true
    if ! ls "$dir"/*.orig.tar.* >/dev/null 2>&1; then
      cat "$dir/.log" >&2
      echo "sources: the archive serves no upstream tarball of $name $version" >&2
      exit 1
    fi
    touch "$dir/.complete"
  fi
  echo "$dir"
}

# package_dir tree: unpacks the package's upstream tarball into tree (once).
unpack_source_package() {
  local pkg=$1 tree=$2 tarball
  tarball=$(ls "$pkg"/*.orig.tar.* | head -1)
  if [ ! -f "$tree/.unpacked" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    tar -xf "$tarball" -C "$tree" --strip-components=1
    touch "$tree/.unpacked"
  fi
}
