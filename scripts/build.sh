#!/usr/bin/env bash
# Configures and builds everything into build/ (the UI is built by the same step).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_type=${TL_BUILD_TYPE:-RelWithDebInfo}
launcher=()
if command -v ccache >/dev/null; then
  # Paths relative to the sources and the build folder left out of the hash, so that the other
  # build folders of the test command (the updater's test program) reuse these objects.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" "$@" >/dev/null
jobs=$(nproc)
ninja -C build -j"$jobs"
