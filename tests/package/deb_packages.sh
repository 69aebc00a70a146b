#!/usr/bin/env bash
# Builds the Debian packages of the build (cpack -G DEB), checks their names
# and dependencies, unpacks them into a scratch root (dpkg -x), then builds
# the examples against that root's CMake package and runs two of them
# against the packaged simulator program.
#
#   deb_packages.sh BUILD_DIR EXAMPLES_DIR CXX SOVERSION VERSION
set -euo pipefail
build_dir=$1
examples_dir=$2
cxx=$3
soversion=$4
version=$5
work=$(mktemp -d)
sim=""
trap 'if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

(cd "$build_dir" && cpack -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
runtime=$work/debs/libtarsa${soversion}_${version}_$(dpkg --print-architecture).deb
dev=$work/debs/libtarsa-dev_${version}_$(dpkg --print-architecture).deb
tools=$work/debs/tarsa-tools_${version}_$(dpkg --print-architecture).deb
for deb in "$runtime" "$dev" "$tools"; do
  [ -f "$deb" ] || fail "no package $(basename "$deb"); made: $(ls "$work/debs")"
done

# Names and dependencies: the runtime package is named after the SONAME of
# the libraries it carries, its Debian dependencies come from dpkg-shlibdeps,
# and the others depend on exactly this runtime.
dpkg-deb -x "$runtime" "$work/runtime"
for lib in "$work"/runtime/usr/lib*/libtarsa*.so.*.*; do
  soname=$(objdump -p "$lib" | awk '/SONAME/ { print $2 }')
  [ "$soname" = "$(basename "$lib" | sed -E 's/(\.so\.[0-9]+).*/\1/')" ] || fail "$lib: SONAME $soname"
  [ "${soname##*.so.}" = "$soversion" ] || fail "$lib: SONAME $soname is not major version $soversion"
done
depends=$(dpkg-deb -f "$runtime" Depends)
for needed in libc6 libstdc++6 libjpeg62-turbo libpng16-16; do
  echo "$depends" | grep -q "$needed" || fail "runtime Depends lacks $needed: $depends"
done
dpkg-deb -e "$runtime" "$work/control"
grep -q "^libtarsa $soversion libtarsa$soversion (= $version)" "$work/control/shlibs" ||
  fail "runtime shlibs: $(cat "$work/control/shlibs")"
for deb in "$dev" "$tools"; do
  dpkg-deb -f "$deb" Depends | grep -q "libtarsa$soversion (= $version)" ||
    fail "$(basename "$deb") does not depend on libtarsa$soversion (= $version): $(dpkg-deb -f "$deb" Depends)"
done
dev_files=$(dpkg-deb -c "$dev")
tools_files=$(dpkg-deb -c "$tools")
has() { grep -Eq "$2" <<<"$1"; }
has "$dev_files" "usr/include/tarsa/tarsa.h" || fail "the dev package has no headers"
has "$dev_files" "cmake/tarsa/tarsaConfig.cmake" || fail "the dev package has no CMake package"
has "$dev_files" "pkgconfig/tarsa.pc" || fail "the dev package has no pkg-config file"
has "$dev_files" "libtarsa\.so -> " || fail "the dev package has no libtarsa.so link"
has "$tools_files" "usr/bin/tarsactl" || fail "the tools package has no tarsactl"
has "$tools_files" "usr/bin/tarsa_detect" || fail "the tools package has no tarsa_detect"

# Installed into a scratch root as dpkg would lay them out.
root=$work/root
for deb in "$runtime" "$dev" "$tools"; do
  dpkg -x "$deb" "$root"
done
libs=$( (ls -d "$root"/usr/lib "$root"/usr/lib/*-linux-gnu 2>/dev/null || true) | tr "\n" :)
"$root/usr/bin/tarsactl" --version

cmake -S "$examples_dir" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/build" --target tarsa_hello tarsa_detect >/dev/null
# The example uses the packaged headers and libraries, not the build's.
grep -q "$root/usr/include" "$work/build/compile_commands.json" 2>/dev/null ||
  grep -rq "$root/usr/include" "$work/build/build.ninja" || fail "the example was not built against $root/usr"

address="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))"
LD_LIBRARY_PATH="$libs${LD_LIBRARY_PATH:-}" "$root/usr/bin/tarsa-sim" --ip "$address" >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do
  grep -q "device on" "$work/sim.log" && break
  sleep 0.1
done
grep -q "device on" "$work/sim.log" || { cat "$work/sim.log" >&2; fail "the packaged tarsa-sim did not start"; }
LD_LIBRARY_PATH="$libs${LD_LIBRARY_PATH:-}" "$work/build/hello/tarsa_hello" "$address"
LD_LIBRARY_PATH="$libs${LD_LIBRARY_PATH:-}" "$work/build/detect/tarsa_detect" "$address"
kill -INT "$sim"
wait "$sim" || true
sim=""
