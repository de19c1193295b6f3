#!/usr/bin/env bash
# Figures of the UI's platform layer in Debian's Chromium: the running-stitch fallback for 100,000
# contour points and a round trip through the stitch-worker pool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ -d "$root/packages/ui-frontend/node_modules" ]] ||
  (cd "$root/packages/ui-frontend" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
(cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
node "$root/bench/platform/page_bench.mjs" 2>&1 | grep -v '^\[e2e\]\|^\[display\]\|deprecated'
