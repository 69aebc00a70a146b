#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs the examples
# against the installed CMake package and the pkg-config file. The pkg-config
# file is used as a user would, with no variable overridden, and again after
# the whole prefix has been moved elsewhere (it finds its paths from its own
# folder).
set -euo pipefail
build_dir=$1
examples_dir=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$examples_dir" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/build"
libdirs() { echo "$1/lib:$1/lib64:$(ls -d "$1"/lib/*-linux-gnu 2>/dev/null | tr '\n' ':')"; }
hello=$(LD_LIBRARY_PATH="$(libdirs "$work/prefix")${LD_LIBRARY_PATH:-}" "$work/build/hello/tarsa_hello")
echo "$hello"
# The first line names the loaded library's version and the headers'.
if ! echo "$hello" | head -n 1 | grep -Eq '^tarsa library [0-9]+\.[0-9]+\.[0-9]+ \(this program was built with the [0-9.]+ headers\)$'; then
  echo "tarsa_hello's first line does not name the library version" >&2
  exit 1
fi

# The pkg-config file describes the same package, wherever the prefix lies.
build_with_pkg_config() {
  local prefix=$1 out=$2
  local pcdir
  pcdir=$( (ls -d "$prefix"/lib*/pkgconfig "$prefix"/lib/*/pkgconfig 2>/dev/null || true) | head -n 1)
  local flags
  flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs tarsa)
  local includedir
  includedir=$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=includedir tarsa)
  if [ ! -f "$includedir/tarsa/tarsa.h" ]; then
    echo "pkg-config's includedir '$includedir' holds no tarsa/tarsa.h (prefix $prefix)" >&2
    exit 1
  fi
  # shellcheck disable=SC2086 # the flags are words
  "$cxx" -std=c++17 "$examples_dir/hello/hello.cpp" $flags -o "$out"
  LD_LIBRARY_PATH="$(libdirs "$prefix")${LD_LIBRARY_PATH:-}" "$out"
}
build_with_pkg_config "$work/prefix" "$work/hello_pc"
mv "$work/prefix" "$work/moved"
build_with_pkg_config "$work/moved" "$work/hello_pc_moved"
