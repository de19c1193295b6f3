#!/bin/sh
# Prints the cost of one access check (allowed and refused) in nanoseconds, from an optimised
# build of its own (default folder: build-bench).
# Usage: bench/acl_check.sh [build-folder]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTL_WITH_QT=OFF \
  -DBUILD_TESTING=OFF -DTL_BUILD_UI=OFF >/dev/null
ninja -C "$build" tl_acl_check_bench >/dev/null
"$build/bench/acl/tl_acl_check_bench" --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR > 1 {
    gsub(/"/, "", $1); sub(/^check\//, "", $1);
    printf "%-24s %8.1f ns\n", $1, $3 }'
