#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds the examples of the C++
# layer against the installed package and runs each against a simulated
# device started in its own process (tarsa::simulator); then imports the
# installed Python package with the documented PYTHONPATH and runs the Python
# examples the same way. Python parts are skipped when the build has no
# Python module; the plot example is skipped when matplotlib is missing.
#
#   run_layer_examples.sh BUILD_DIR EXAMPLES_DIR CXX [PYTHON]
set -euo pipefail
build_dir=$1
examples_dir=$2
cxx=$3
python=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$examples_dir" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$work/build" --target tarsa_stream tarsa_multi_device tarsa_detector >/dev/null
libs="$work/prefix/lib:$work/prefix/lib64:$( (ls -d "$work"/prefix/lib/*-linux-gnu 2>/dev/null || true) | tr "\n" :)"

run() {
  echo "== $*"
  LD_LIBRARY_PATH="$libs${LD_LIBRARY_PATH:-}" "$@"
}
run "$work/build/stream/tarsa_stream" --sim 500
run "$work/build/multi_device/tarsa_multi_device" --sim 3
run "$work/build/detector/tarsa_detector" --sim 200 400

if [ -z "$python" ]; then
  echo "python examples skipped: the build has no Python module"
  exit 0
fi
site=$(ls -d "$work"/prefix/lib/python3*/site-packages | head -n 1)
if [ ! -f "$site/tarsa/__init__.py" ]; then
  echo "the installed prefix has no tarsa package under lib/python3*/site-packages" >&2
  exit 1
fi
# As documented: PYTHONPATH only (the module finds the libraries through its run path).
export PYTHONPATH="$site"
export PYTHONDONTWRITEBYTECODE=1
echo "== import tarsa"
"$python" -c "import tarsa; print(tarsa.__version__)"
echo "== stream_to_npy.py"
"$python" "$examples_dir/python/stream_to_npy.py" --sim "$work/profiles.npy" --count 300
"$python" -c "import numpy, sys; a = numpy.load(sys.argv[1]); assert a.shape == (300, 2048, 3), a.shape" \
  "$work/profiles.npy"
echo "== plot_profile.py"
status=0
"$python" "$examples_dir/python/plot_profile.py" --sim "$work/profile.png" || status=$?
if [ "$status" -eq 77 ]; then
  echo "(plot example skipped: no matplotlib)"
elif [ "$status" -ne 0 ]; then
  exit "$status"
elif ! head -c 8 "$work/profile.png" | grep -q PNG; then
  echo "plot_profile.py wrote no PNG" >&2
  exit 1
fi
