#!/usr/bin/env bash
# Runs a command with what the web engine needs: a display (Xvfb when there is none), a private
# runtime folder, and the sandbox switched off only when running as root.
set -euo pipefail
xvfb_pid=""
wm_pid=""
cleanup() {
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  true
}
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${DISPLAY#:} ]] && break; sleep 0.1; done
  echo "[display] no display found: running under Xvfb on $DISPLAY" >&2
  # A window manager, so that the window opens maximized as it would on a desktop.
  if command -v openbox >/dev/null 2>&1; then
    openbox >/dev/null 2>&1 &
    wm_pid=$!
  fi
fi
if [[ -z "${XDG_RUNTIME_DIR:-}" || ! -w "${XDG_RUNTIME_DIR:-/nonexistent}" ]]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/tl-runtime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
if [[ $(id -u) -eq 0 ]]; then
  echo "[display] warning: running as root, so the web engine's sandbox is switched off" >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
"$@"
