#!/usr/bin/env bash
# Builds the agent endpoint's tests under AddressSanitizer (with leak checks) and ThreadSanitizer,
# each in a build folder of its own, and runs them. Exits non-zero on the first failure.
#   scripts/sanitize-endpoint.sh                 both
#   scripts/sanitize-endpoint.sh thread          one of them
#   scripts/sanitize-endpoint.sh --build ...     only build them
#   scripts/sanitize-endpoint.sh --run ...       only run what an earlier build made
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc)}
targets=(tl_mcp_pipe_unit_tests tl_mcp_pipe_endpoint_tests)
build=1 run=1
case ${1:-} in
  --build) run=0; shift ;;
  --run) build=0; shift ;;
esac
sanitizers=("${@:-address thread}")
source "$root/scripts/ccache-launcher.sh"

for sanitizer in ${sanitizers[*]}; do
  case $sanitizer in
    address) dir=$root/build-asan ;;
    thread) dir=$root/build-tsan ;;
    *) echo "unknown sanitizer: $sanitizer" >&2; exit 2 ;;
  esac
  if ((build)); then
    echo "== $sanitizer: configuring $dir"
    # -O1, as the sanitizers' own guides advise: it compiles in two thirds of the time of -O2.
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
      -DTL_WITH_QT=OFF -DTL_BUILD_UI=OFF -DTL_SANITIZE="$sanitizer" >/dev/null
    echo "== $sanitizer: building ${targets[*]}"
    ninja -C "$dir" -j "$jobs" "${targets[@]}" >/dev/null
  fi
  ((run)) || continue
  for t in "${targets[@]}"; do
    exe=$(find "$dir/apps/desktop/tests/mcp_pipe" -maxdepth 1 -name "$t" -type f)
    echo "== $sanitizer: running $t"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      "$exe" --gtest_brief=1
  done
done
if ((run)); then echo "== sanitizers: all endpoint tests passed"; else echo "== sanitizers: built"; fi
