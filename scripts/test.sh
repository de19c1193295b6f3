#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ unit tests, the UI's tests, the
# Windows build's unit tests under Wine, the endpoint under the sanitizers, and the end-to-end tests
# against the real application. Ends with each step's result and its runner's closing lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"

logs=$(mktemp -d "${TMPDIR:-/tmp}/tl-test-XXXXXX")
side=""
cleanup() {
  [[ -n $side ]] && kill -TERM -- "-$side" 2>/dev/null
  rm -rf "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The Windows and sanitizer builds need nothing of the main build. They start now and run beside
# the main build and its tests at the lowest priority, in a scheduling group of their own (setsid,
# the group's priority lowered too), so they take only the time that the links, the downloads and
# the tests' waits for the program leave idle. Their tests run at the end, at normal priority.
if [[ ${TL_TEST_SIDE_BUILDS:-1} == 1 ]]; then
  setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null
    nice -n 19 scripts/test-windows.sh build >"$0/windows-build.log" 2>&1; echo $? >"$0/windows-build.rc"
    if [[ -x scripts/sanitize-endpoint.sh ]]; then
      nice -n 19 scripts/sanitize-endpoint.sh --build >"$0/sanitizers-build.log" 2>&1
      echo $? >"$0/sanitizers-build.rc"
    fi' "$logs" </dev/null >/dev/null 2>&1 &
  side=$!
fi

"$root/scripts/build.sh"

status=0
summary=()
step_logs=()
e2e_log=""
# step NAME COMMAND...: runs one step, its output shown and kept for the summary.
step() {
  local name=$1 start=$SECONDS result=passed log=$logs/step-${#step_logs[@]}.log
  shift
  step_logs+=("$log")
  echo "== $name"
  if ! "$@" </dev/null 2>&1 | tee "$log"; then
    echo "== $name: FAILED"
    status=1
    result=FAILED
  fi
  summary+=("$name: $result in $((SECONDS - start)) s")
}
# side_build NAME LOG: the outcome of one of the builds started beside the main build.
side_build() {
  local name=$1 log=$logs/$2
  echo "== $name (beside the main build)"
  cat "$log.log" 2>/dev/null || true
  if [[ $(cat "$log.rc" 2>/dev/null) != 0 ]]; then
    echo "== $name: FAILED"
    status=1
    summary+=("$name: FAILED")
  fi
}

step "set-up script tests" node --test tests/scripts/node-engines.test.js
step "unit tests (ctest)" ctest --test-dir build --output-on-failure -j"$(nproc)" -LE e2e
if [[ -f packages/ui-frontend/package.json ]]; then
  step "UI tests (vitest)" bash -c "cd packages/ui-frontend && npm test --silent"
fi
if [[ -f tests/e2e/package.json ]]; then
  step "end-to-end tests" bash -c "cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error && npm test --silent"
  e2e_log=${step_logs[-1]}
fi

if [[ -n $side ]]; then
  # What is left of them now runs at full speed (the priority can be raised again as root only).
  echo 0 >"/proc/$side/autogroup" 2>/dev/null || true
  renice -n 0 -g "$side" >/dev/null 2>&1 || true
  wait "$side" || true
  side=""
  side_build "Windows build" windows-build
  step "Windows unit tests under Wine" scripts/test-windows.sh test
  if [[ -x scripts/sanitize-endpoint.sh ]]; then
    side_build "agent endpoint's sanitizer builds" sanitizers-build
    step "agent endpoint under the sanitizers" scripts/sanitize-endpoint.sh --run
  fi
else
  step "Windows build, its unit tests under Wine" scripts/test-windows.sh
  if [[ -x scripts/sanitize-endpoint.sh ]]; then
    step "agent endpoint under the sanitizers" scripts/sanitize-endpoint.sh
  fi
fi

# The summary: each step's result, then its runner's closing lines, the end-to-end tests' last.
echo "== summary"
printf '%s\n' "${summary[@]}"
closing='^# (tests|suites|pass|fail|cancelled|skipped|todo|duration_ms) |tests passed|tests failed out of|^ +(Test Files|Tests) +[0-9]|^\[  (PASSED|FAILED)  \]|^== sanitizers:'
closing_lines() { sed 's/\x1b\[[0-9;]*m//g' "$1" | grep -E "$closing" || true; }
for log in "${step_logs[@]}"; do
  [[ $log == "$e2e_log" ]] || closing_lines "$log"
done
[[ -z $e2e_log ]] || closing_lines "$e2e_log"
exit $status
