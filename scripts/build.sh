#!/usr/bin/env bash
# Configures and builds everything into build/ (the UI is built by the same step).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_type=${TL_BUILD_TYPE:-RelWithDebInfo}
source "$root/scripts/ccache-launcher.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${launcher[@]}" "$@" >/dev/null
jobs=$(nproc)
ninja -C build -j"$jobs"
