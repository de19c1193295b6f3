#!/usr/bin/env bash
# Builds the UI for production and prints the start chunk's and the lazy chunks' gzipped sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/packages/ui-frontend"
[[ -d node_modules ]] || npm ci --no-audit --no-fund --loglevel=error
npx vite build --logLevel error
exec node "$root/bench/ui/bundle_size.mjs"
