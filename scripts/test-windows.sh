#!/usr/bin/env bash
# Builds the platform-neutral libraries and their tests for 64-bit Windows with mingw-w64 into
# build-windows/ and runs every test executable under Wine, in a private, temporary Wine prefix
# with no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" >/dev/null
# Keep going past a program that does not build, so that every other one still runs; the step
# fails either way.
built=0
ninja -C build-windows -j"$(nproc)" -k 0 || built=$?

prefix=$(mktemp -d "${TMPDIR:-/tmp}/tl-wine-XXXXXX")
cleanup() {
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT INT TERM
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installers, no display: the tests are console programs.
export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wineboot --init >/dev/null 2>&1 || true
tested=0
ctest --test-dir build-windows --output-on-failure -j"$(nproc)" || tested=$?
if ((built != 0)); then echo "the Windows build failed (see above)"; fi
((built == 0 && tested == 0))
