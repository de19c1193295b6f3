#!/usr/bin/env bash
# Installs every Debian package the build, the application and the tests need; installs nothing
# that is already there. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # toolchain (ccache lets the test command's second program build reuse the first one's objects)
  g++ cmake ninja-build pkg-config git ccache
  # libraries
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev libqt6webenginecore6-bin
  libgl-dev libboost-dev nlohmann-json3-dev libbrotli-dev libsodium-dev libcurl4-openssl-dev
  libx11-dev libarchive-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils xdotool xclip wmctrl imagemagick openbox chromium fonts-dejavu-core xdg-utils
  clang libclang-rt-14-dev wrk nginx-light
  # packaging, signing (strace: the release tool's test sees how it creates files), the HTTPS
  # test server; the checks of the Debian package and desktop entry
  icnsutils dpkg-dev file minisign python3 openssl curl strace lintian desktop-file-utils
  # the Windows build of the platform-neutral parts, its tests under Wine (64-bit only), and the
  # syntax check of the Windows code that build leaves out
  g++-mingw-w64-x86-64-posix googletest wine wine64
)
# Node.js and npm: the machine's own when present, else Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# nginx-light and the full nginx both provide the binary the benchmarks use.
if command -v nginx >/dev/null 2>&1; then
  missing=("${missing[@]/nginx-light}")
fi
filtered=()
for p in "${missing[@]}"; do [[ -n "$p" ]] && filtered+=("$p"); done

if ((${#filtered[@]})); then
  echo "[deps] installing: ${filtered[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
else
  echo "[deps] all packages present"
fi

# The locked npm packages declare the Node.js and npm they run on: a machine whose own are outside
# that stops here with one line, not later inside the UI build.
locks=()
for lock in "$root"/packages/*/package-lock.json "$root"/tests/*/package-lock.json; do
  [[ -f "$lock" ]] && locks+=("${lock#"$root"/}")
done
if ((${#locks[@]})); then
  (cd "$root" && node scripts/node-engines.js --npm="$(npm --version)" "${locks[@]}") || exit 1
fi
