#!/usr/bin/env bash
# `cmake --install` makes a program folder with the program, its desktop entry and every icon.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "not ok - $1"; exit 1; }
[[ -x $prefix/bin/tessaloume ]] || fail "no program"
entry=$prefix/share/applications/com.tessaloume.app.desktop
grep -qx 'MimeType=x-scheme-handler/tessaloume;' "$entry" || fail "desktop entry handles no tessaloume: links"
grep -qx 'Exec=tessaloume %u' "$entry" || fail "desktop entry does not pass the link"
for icon in 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico; do
  [[ -s $prefix/share/tessaloume/icons/$icon ]] || fail "icon $icon missing"
done
file -b "$prefix/share/tessaloume/icons/32x32.png" | grep -q '32 x 32' || fail "32x32.png is not 32 x 32"
file -b "$prefix/share/tessaloume/icons/128x128@2x.png" | grep -q '256 x 256' || fail "128x128@2x.png is not 256 x 256"
echo "ok - program folder complete"
