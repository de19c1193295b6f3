#!/usr/bin/env bash
# Start-up and command round trip of the shell against a bare Qt WebEngine baseline.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
ninja -C "$root/build" tl_bare_shell >/dev/null
(cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
exec "$root/scripts/with-display.sh" node "$root/bench/shell/startup_roundtrip.mjs"
