#!/usr/bin/env bash
# The release tool's files against Debian's minisign, both ways, and its refusals.
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
head -c 300000 /dev/urandom > artefact.tar.gz
ok() { echo "ok - $1"; }
no() { echo "not ok - $1"; exit 1; }

"$tool" keygen --unencrypted ours.pub ours.key >/dev/null
"$tool" sign ours.key artefact.tar.gz >/dev/null
"$tool" verify ours.pub artefact.tar.gz.minisig artefact.tar.gz >/dev/null && ok "own signature verifies"

if command -v minisign >/dev/null; then
  minisign -Vm artefact.tar.gz -p ours.pub -x artefact.tar.gz.minisig >/dev/null && ok "minisign verifies ours"
  minisign -G -W -p theirs.pub -s theirs.key >/dev/null
  minisign -S -s theirs.key -m artefact.tar.gz -x theirs.minisig -t "their comment" >/dev/null
  "$tool" verify theirs.pub theirs.minisig artefact.tar.gz >/dev/null && ok "we verify minisign's"
  "$tool" sign theirs.key artefact.tar.gz >/dev/null
  minisign -Vm artefact.tar.gz -p theirs.pub -x artefact.tar.gz.minisig >/dev/null && ok "we sign with minisign's key"
  if "$tool" verify ours.pub theirs.minisig artefact.tar.gz 2>/dev/null; then no "another key's signature passed"; fi
  ok "another key's signature refused"
else
  echo "# minisign not installed: interoperation not checked"
fi

printf 'x' >> artefact.tar.gz
"$tool" sign ours.key artefact.tar.gz >/dev/null
cp artefact.tar.gz.minisig good.minisig
printf 'y' >> artefact.tar.gz
if "$tool" verify ours.pub good.minisig artefact.tar.gz 2>/dev/null; then no "tampered artefact passed"; fi
ok "tampered artefact refused"

printf 'secret\nsecret\n' | "$tool" keygen enc.pub enc.key >/dev/null 2>&1
grep -q "encrypted secret key" enc.key && ok "secret key encrypted"
printf 'secret\n' | "$tool" sign enc.key artefact.tar.gz >/dev/null 2>&1
"$tool" verify enc.pub artefact.tar.gz.minisig artefact.tar.gz >/dev/null && ok "encrypted key signs"
[[ $(stat -c %a enc.key) == 600 ]] && ok "secret key readable by its owner only"

"$tool" manifest --version 1.6.0 --platform linux-x86_64 --url https://d.example/a.tar.gz \
  --notes "Notes" --output latest.json artefact.tar.gz >/dev/null
"$tool" manifest --version 1.6.0 --platform windows-x86_64 --url https://d.example/a.msi \
  --output latest.json artefact.tar.gz >/dev/null
python3 - <<'PY'
import base64, json
m = json.load(open("latest.json"))
assert m["version"] == "1.6.0" and m["notes"] == "Notes", m
assert set(m["platforms"]) == {"linux-x86_64", "windows-x86_64"}, m
sig = base64.b64decode(m["platforms"]["linux-x86_64"]["signature"]).decode()
assert sig == open("artefact.tar.gz.minisig").read()
PY
ok "manifest written with both platforms"
if "$tool" manifest --version 1.6.0 --platform linux-x86_64 --url http://d.example/a artefact.tar.gz 2>/dev/null; then
  no "plain-HTTP url accepted"
fi
ok "plain-HTTP url refused"
