#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ unit tests, the UI's tests, the
# Windows build's unit tests under Wine, the endpoint under the sanitizers, and the end-to-end tests
# against the real application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

status=0
step() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED"
    status=1
  fi
}

step "set-up script tests" node --test tests/scripts/node-engines.test.js
step "unit tests (ctest)" ctest --test-dir build --output-on-failure -j"$(nproc)" -LE e2e
if [[ -f packages/ui-frontend/package.json ]]; then
  step "UI tests (vitest)" bash -c "cd packages/ui-frontend && npm test --silent"
fi
step "Windows build, its unit tests under Wine" scripts/test-windows.sh
if [[ -x scripts/sanitize-endpoint.sh ]]; then
  step "agent endpoint under the sanitizers" scripts/sanitize-endpoint.sh
fi
if [[ -f tests/e2e/package.json ]]; then
  step "end-to-end tests" bash -c "cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error && npm test --silent"
fi
exit $status
