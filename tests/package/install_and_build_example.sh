#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds the examples against
# the installed CMake package, runs every one against the installed simulator
# program (tarsa-sim), and builds one with the pkg-config file. The pkg-config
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

# Every example runs against the installed simulator program, each with the
# device's address as its first argument (the convention of examples/). An
# example's sim-options file holds extra tarsa-sim options for its device.
sim=""
start_simulator() {
  local address=$1
  shift
  "$work/prefix/bin/tarsa-sim" --ip "$address" "$@" >"$work/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 100); do
    if grep -q "device on" "$work/sim.log"; then return 0; fi
    if ! kill -0 "$sim" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "the installed tarsa-sim did not start on $address:" >&2
  cat "$work/sim.log" >&2
  return 1
}
stop_simulator() {
  kill -INT "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  sim=""
}
trap 'if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

failed=""
for dir in "$examples_dir"/*/; do
  name=$(basename "$dir")
  [ -f "$dir/CMakeLists.txt" ] || continue
  programs=$(find "$work/build/$name" -maxdepth 1 -type f -executable | sort)
  if [ -z "$programs" ]; then
    echo "example $name built no program" >&2
    failed="$failed $name"
    continue
  fi
  options=()
  if [ -f "$dir/sim-options" ]; then read -r -a options <"$dir/sim-options"; fi
  address="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
  start_simulator "$address" "${options[@]}" || exit 1
  for program in $programs; do
    echo "== $(basename "$program") $address (tarsa-sim ${options[*]})"
    if ! LD_LIBRARY_PATH="$(libdirs "$work/prefix")${LD_LIBRARY_PATH:-}" timeout 120 "$program" "$address"; then
      echo "example $(basename "$program") failed against the simulator at $address" >&2
      failed="$failed $(basename "$program")"
    fi
  done
  stop_simulator
done
if [ -n "$failed" ]; then
  echo "examples that failed:$failed" >&2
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
