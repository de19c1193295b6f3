#!/usr/bin/env bash
# File-system plugin figures: 8 MiB written and read back from the page through plugin:fs beside
# the autosave store, in one run of the real program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
if [[ ! -x "$root/build/apps/desktop/tessaloume" ]]; then
  echo "== skipped: the program is not built (TL_WITH_QT=OFF)"
  exit 0
fi
(cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
"$root/scripts/with-display.sh" node "$root/bench/plugins/fs_roundtrip.mjs" 2>&1 | grep -v '^\[e2e\]\|^\[display\]'
