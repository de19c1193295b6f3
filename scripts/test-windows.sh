#!/usr/bin/env bash
# Builds the platform-neutral libraries and their tests for 64-bit Windows with mingw-w64 into
# build-windows/ and runs every test executable under Wine, in a private, temporary Wine prefix
# with no display.
#   scripts/test-windows.sh          both
#   scripts/test-windows.sh build    only the build
#   scripts/test-windows.sh test     only the tests, of what an earlier build made
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
what=${1:-all}
case $what in
  all | build | test) ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac

built=0
if [[ $what != test ]]; then
  source "$root/scripts/ccache-launcher.sh"
  # -O1: the tests check behaviour on Windows, not speed, and -O3 takes half as long again to build.
  cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" >/dev/null
  # Keep going past a program that does not build, so that every other one still runs; the step
  # fails either way.
  ninja -C build-windows -j"$(nproc)" -k 0 || built=$?
  if [[ $what == build ]]; then
    ((built == 0)) || echo "the Windows build failed (see above)"
    exit $built
  fi
fi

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
