#!/usr/bin/env bash
# Start-up (to the window mapped, first paint, DOMContentLoaded) and command round trip of the
# shell against a bare Qt WebEngine baseline, on a private Xvfb with a window manager (the window
# opens maximized as on a desktop); TL_BENCH_WM=none measures on plain Xvfb. TL_BENCH_RUNS rounds
# (at least 11) of both programs in alternating order. Run it on a quiet machine: it prints the
# load average before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
ninja -C "$root/build" tl_bare_shell tl_map_watch >/dev/null
(cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
if [[ $(id -u) -eq 0 ]]; then
  echo "[bench] running as root: the web engine's sandbox is switched off for both programs" >&2
fi
exec node "$root/bench/shell/startup_roundtrip.mjs"
