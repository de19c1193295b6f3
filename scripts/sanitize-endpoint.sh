#!/usr/bin/env bash
# Builds the agent endpoint's tests under AddressSanitizer (with leak checks) and ThreadSanitizer,
# each in a build folder of its own, and runs them. Exits non-zero on the first failure.
#   scripts/sanitize-endpoint.sh            both
#   scripts/sanitize-endpoint.sh thread     one of them
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-$(nproc)}
targets=(tl_mcp_pipe_unit_tests tl_mcp_pipe_endpoint_tests)
sanitizers=("${@:-address thread}")

for sanitizer in ${sanitizers[*]}; do
  case $sanitizer in
    address) dir=$root/build-asan ;;
    thread) dir=$root/build-tsan ;;
    *) echo "unknown sanitizer: $sanitizer" >&2; exit 2 ;;
  esac
  echo "== $sanitizer: configuring $dir"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTL_WITH_QT=OFF -DTL_BUILD_UI=OFF -DTL_SANITIZE="$sanitizer" >/dev/null
  echo "== $sanitizer: building ${targets[*]}"
  ninja -C "$dir" -j "$jobs" "${targets[@]}" >/dev/null
  for t in "${targets[@]}"; do
    exe=$(find "$dir/apps/desktop/tests/mcp_pipe" -maxdepth 1 -name "$t" -type f)
    echo "== $sanitizer: running $t"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      "$exe" --gtest_brief=1
  done
done
echo "== sanitizers: all endpoint tests passed"
