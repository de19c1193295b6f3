#!/usr/bin/env bash
# Byte-array figures of the stores: the C++ codec beside a generic JSON parse and dump, then an
# 8 MiB autosave round trip through the page of the real program (when it is built with Qt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
ninja -C "$root/build" tl_bench_byte_array >/dev/null
echo "== C++ byte-array codec, 8 MiB of random bytes"
"$root/build/bench/stores/tl_bench_byte_array" --benchmark_min_time=1 2>&1 | grep -v '^\*\*\*WARNING'
if [[ -x "$root/build/apps/desktop/tessaloume" ]]; then
  echo "== through the page"
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  "$root/scripts/with-display.sh" node "$root/bench/stores/page_roundtrip.mjs" 2>&1 | grep -v '^\[e2e\]\|^\[display\]'
else
  echo "== through the page: skipped, the program is not built (TL_WITH_QT=OFF)"
fi
