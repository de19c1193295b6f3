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
  # Xvfb picks a free display number itself and writes it to the pipe once it accepts clients,
  # so parallel runs never race for one number.
  pipe_dir=$(mktemp -d /tmp/tl-display.XXXXXX)
  display_pipe=$pipe_dir/number
  mkfifo -m 600 "$display_pipe"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$display_pipe" >/dev/null 2>&1 &
  xvfb_pid=$!
  number=""
  read -r -t 15 number <"$display_pipe" || true
  rm -rf "$pipe_dir"
  if [[ -z "$number" ]]; then
    echo "[display] Xvfb gave no display within 15 s" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  echo "[display] no display found: running under Xvfb on $DISPLAY" >&2
  # A window manager, so that the window opens maximized as it would on a desktop.
  if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    # Until it has taken over the screen, a window would open unmanaged.
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.1
    done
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
