#!/usr/bin/env bash
# `cmake --install` makes the program folder (the program with its UI inside, the desktop entry,
# every icon); CPack packs the same folder as the update artefact (.tar.gz, one top folder, which
# the updater swaps in whole) and as a Debian package below /usr, which also holds its copyright
# file, changelog and manual page. Each is checked for exactly these files. Prints each step's time.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "not ok - $1"
  exit 1
}
timed() {
  local what=$1 start=$SECONDS
  shift
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log"; fail "$what"; }
  echo "# $what: $((SECONDS - start)) s"
}

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[[ -n $version ]] || fail "no package version in CPackConfig.cmake"
name=tessaloume-$version-linux-$(uname -m)
icons=(32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico)
expected=(bin/tessaloume share/applications/com.tessaloume.app.desktop share/tessaloume/files.txt)
for icon in "${icons[@]}"; do expected+=("share/tessaloume/icons/$icon"); done
for size in 32x32 128x128 256x256; do expected+=("share/icons/hicolor/$size/apps/tessaloume.png"); done
deb_docs=(share/doc/tessaloume/copyright share/doc/tessaloume/changelog.gz share/man/man1/tessaloume.1.gz)

# The files below a program folder, relative to it.
files_of() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }

# Usage: check_folder DIR WHAT [FILE…]: DIR holds the program folder's files and the FILEs.
check_folder() {
  local dir=$1 what=$2
  shift 2
  local expected_list
  expected_list=$(printf '%s\n' "${expected[@]}" "$@" | sort)
  [[ $(files_of "$dir") == "$expected_list" ]] ||
    fail "$what holds other files than the program folder's:"$'\n'"$(diff <(echo "$expected_list") <(files_of "$dir"))"
  # The updater replaces a folder only when it holds exactly the files of this list; the FILEs are
  # the package manager's own (a system install is never replaced by the updater).
  local listed actual
  listed=$(LC_ALL=C sort "$dir/share/tessaloume/files.txt")
  actual=$(LC_ALL=C comm -23 <(files_of "$dir" | LC_ALL=C sort) <(printf '%s\n' "$@" | LC_ALL=C sort))
  [[ $listed == "$actual" ]] ||
    fail "$what: share/tessaloume/files.txt does not list the folder's files:"$'\n'"$(diff <(echo "$listed") <(echo "$actual"))"
  [[ -x $dir/bin/tessaloume ]] || fail "$what: the program is not executable"
  file -b "$dir/bin/tessaloume" | grep -q '^ELF .*executable' || fail "$what: the program is no executable"
  local entry=$dir/share/applications/com.tessaloume.app.desktop
  grep -qx 'MimeType=x-scheme-handler/tessaloume;' "$entry" || fail "$what: the desktop entry handles no tessaloume: links"
  grep -qx 'Exec=tessaloume %u' "$entry" || fail "$what: the desktop entry does not pass the link"
  grep -qx 'Icon=tessaloume' "$entry" || fail "$what: the desktop entry names no icon"
  local icon_dir=$dir/share/tessaloume/icons
  file -b "$icon_dir/32x32.png" | grep -q 'PNG image data, 32 x 32' || fail "$what: 32x32.png is not 32 x 32"
  file -b "$icon_dir/128x128.png" | grep -q 'PNG image data, 128 x 128' || fail "$what: 128x128.png is not 128 x 128"
  file -b "$icon_dir/128x128@2x.png" | grep -q 'PNG image data, 256 x 256' || fail "$what: 128x128@2x.png is not 256 x 256"
  file -b "$icon_dir/icon.icns" | grep -qi 'mac os x icon' || fail "$what: icon.icns is no icns file"
  file -b "$icon_dir/icon.ico" | grep -qi 'MS Windows icon resource' || fail "$what: icon.ico is no ico file"
  # The UI is inside the program: every file of its build is named in the asset index.
  local dist=$source/packages/ui-frontend/dist
  if [[ -f $dist/index.html ]]; then
    (cd "$dist" && find . -type f | sed 's|^\./||' | sort) >"$work/ui-files"
    grep -aoF -f "$work/ui-files" "$dir/bin/tessaloume" | sort -u >"$work/ui-found"
    missing=$(comm -23 "$work/ui-files" "$work/ui-found")
    [[ -z $missing ]] || fail "$what: UI files missing from the program: $(echo "$missing" | head -3)"
  fi
}

timed "cmake --install" cmake --install "$build" --prefix "$work/installed"
check_folder "$work/installed" "the installed folder"
echo "ok - the installed program folder is complete"

timed "cpack TGZ" cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/packages"
tgz=$work/packages/$name.tar.gz
[[ -f $tgz ]] || fail "no $name.tar.gz"
[[ $(tar -tzf "$tgz" | cut -d/ -f1 | sort -u) == "$name" ]] || fail "the archive has not one top folder $name"
mkdir "$work/unpacked"
tar -xzf "$tgz" -C "$work/unpacked"
check_folder "$work/unpacked/$name" "the archive"
echo "ok - the update archive ($(du -k "$tgz" | cut -f1) KiB) is the program folder"

if command -v dpkg-deb >/dev/null; then
  timed "cpack DEB" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages"
  deb=$(find "$work/packages" -maxdepth 1 -name '*.deb')
  [[ -f $deb ]] || fail "no .deb"
  [[ $(dpkg-deb -f "$deb" Package) == tessaloume ]] || fail "the package is not named tessaloume"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package is not version $version"
  mkdir "$work/deb"
  dpkg-deb -x "$deb" "$work/deb"
  check_folder "$work/deb/usr" "the Debian package" "${deb_docs[@]}"
  [[ $(cd "$work/deb" && find . -type f | grep -vc '^\./usr/') == 0 ]] || fail "the Debian package installs outside /usr"
  echo "ok - the Debian package ($(du -k "$deb" | cut -f1) KiB) installs the program folder below /usr"
fi
