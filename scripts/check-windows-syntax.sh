#!/usr/bin/env bash
# Compiles the plugins' Windows-only code for Windows (syntax only) with mingw-w64: it cannot run
# here, but it must keep building.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null; then
  echo "mingw-w64 ($cxx) is not installed: Windows syntax not checked"
  exit 0
fi
inc=$(mktemp -d)
trap 'rm -rf "$inc"' EXIT
# Only the header-only libraries of the host, never its C library headers.
for h in nlohmann boost sodium sodium.h; do ln -s "/usr/include/$h" "$inc/$h"; done
for d in /usr/include/curl /usr/include/x86_64-linux-gnu/curl; do
  [[ -d $d ]] && ln -s "$d" "$inc/curl" && break
done
# The framework's protocol constants, which a build generates.
mkdir -p "$inc/tl/fw"
cmake -DTL_PROTOCOL_CPP="$inc/tl/fw/protocol.hpp" -P "$root/libs/framework/protocol/protocol.cmake"
files=(
  libs/plugins/updater/src/install_windows.cpp
  libs/plugins/updater/src/install_linux.cpp
  libs/plugins/updater/src/updater_plugin.cpp
  libs/plugins/updater/src/update_check.cpp
  libs/plugins/updater/src/update_download.cpp
  libs/plugins/updater/src/progress_events.cpp
  libs/plugins/updater/src/request_headers.cpp
  libs/plugins/updater/src/settings.cpp
  libs/plugins/updater/src/manifest.cpp
  libs/plugins/updater/src/download.cpp
  libs/plugins/updater/src/download_file.cpp
  libs/plugins/updater/src/file_list.cpp
  libs/plugins/updater/src/unpack_linux.cpp
  libs/plugins/updater/src/verification.cpp
  libs/plugins/process/src/process_plugin.cpp
  libs/plugins/process/src/drain.cpp
  libs/plugins/process/src/executable_path.cpp
  libs/plugins/process/src/relaunch.cpp
  libs/plugins/http/src/client.cpp
  libs/plugins/http/src/http_plugin.cpp
  libs/minisign/src/minisign.cpp
  libs/minisign/src/release_comment.cpp
)
check() {
  if ! "$cxx" -std=c++20 -fsyntax-only -DBOOST_ASIO_NO_DEPRECATED -D_WIN32_WINNT=0x0A00 \
      -I"$root/libs/framework/include" -I"$root/libs/acl/include" -I"$root/libs/minisign/include" \
      -I"$root/libs/plugins/http/include" -I"$root/libs/plugins/updater/include" \
      -I"$root/libs/plugins/process/include" -I"$root/libs/plugins/resources/include" \
      -I"$root/libs/plugins/support/include" \
      -isystem "$inc" "$root/$1"; then
    echo "Windows syntax check failed: $1"
    return 1
  fi
}
# One compiler per core: each file takes seconds.
status=0 running=0 jobs=$(nproc)
for f in "${files[@]}"; do
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  check "$f" &
  running=$((running + 1))
done
for ((; running > 0; running--)); do wait -n || status=1; done
[[ $status == 0 ]] && echo "Windows syntax: ${#files[@]} files compile"
exit $status
