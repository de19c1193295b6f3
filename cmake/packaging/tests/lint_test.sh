#!/usr/bin/env bash
# Debian's own checks of the Debian package: lintian on the .deb and desktop-file-validate on its
# desktop entry, failing on any error or warning (informational and pedantic tags are shown, not
# counted). Also that the changelog's latest entry is the package's version and that the copyright
# file names every component of the UI's licence file. Skipped when a tool is not installed.
# Usage: lint_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
fail() {
  echo "not ok - $1"
  exit 1
}
missing=()
for tool in lintian desktop-file-validate dpkg-deb; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "skipped: not installed: ${missing[*]}"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack DEB"; }
deb=$(find "$work/packages" -maxdepth 1 -name '*.deb')
[[ -f $deb ]] || fail "no .deb"
dpkg-deb -x "$deb" "$work/deb"

# Lintian reads only the package and its own data, never the network. The same checks whoever runs
# them: no configuration files, user folders or LINTIAN_* variables; --allow-root for CI's root.
lintian_rc=0
lintian --allow-root --no-cfg --no-user-dirs --ignore-lintian-env --display-info --pedantic \
  --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_rc=$?
cat "$work/lintian.log"
((lintian_rc == 0)) || fail "lintian reports errors or warnings (exit $lintian_rc)"
echo "ok - lintian: no errors or warnings"

entry=$work/deb/usr/share/applications/com.tessaloume.app.desktop
validate_rc=0
desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || validate_rc=$?
cat "$work/validate.log"
((validate_rc == 0)) && ! grep -qE ': (error|warning): ' "$work/validate.log" ||
  fail "desktop-file-validate reports errors or warnings"
echo "ok - desktop-file-validate: the desktop entry is clean"

version=$(dpkg-deb -f "$deb" Version)
latest=$(gzip -dc "$work/deb/usr/share/doc/tessaloume/changelog.gz" | head -n 1)
[[ $latest == "tessaloume ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version: $latest (add one to cmake/packaging/debian/changelog)"
echo "ok - the changelog's latest entry is $version"

# Every "name version (licence)" line that follows a rule in the UI's licence file.
rule=$(printf -- '-%.0s' {1..72})
awk -v rule="$rule" 'prev == rule && /^[^ ]+ [^ ]+ \(.+\)$/ { print $1 " " $2 } { prev = $0 }' \
  "$source/packages/ui-frontend/public/licenses.txt" >"$work/components"
[[ -s $work/components ]] || fail "no component in the UI's licence file"
copyright=$work/deb/usr/share/doc/tessaloume/copyright
while read -r component; do
  grep -qxF "Comment: $component, part of the UI inside the program." "$copyright" ||
    fail "the copyright file does not name $component"
done <"$work/components"
echo "ok - the copyright file names the UI's $(wc -l <"$work/components") components"
