#!/usr/bin/env bash
# Installs what is missing, builds, and runs the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/scripts/with-display.sh" "$root/build/apps/desktop/tessaloume" "$@"
