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

sign() { "$tool" sign --version 1.6.0 --platform linux-x86_64 "$@"; }

"$tool" keygen --unencrypted ours.pub ours.key >/dev/null
sign ours.key artefact.tar.gz >/dev/null
"$tool" verify ours.pub artefact.tar.gz.minisig artefact.tar.gz >verified && ok "own signature verifies"
size=$(stat -c %s artefact.tar.gz)
grep -qxP "trusted comment: timestamp:\d+\tfile:artefact.tar.gz\thashed\tversion:1.6.0\tplatform:linux-x86_64\tsize:$size" verified ||
  no "the trusted comment does not carry file, version, platform and size: $(cat verified)"
ok "the trusted comment carries file, version, platform and size"
if "$tool" sign ours.key artefact.tar.gz 2>/dev/null; then no "signed without version and platform"; fi
ok "signing needs version and platform"

if command -v minisign >/dev/null; then
  minisign -Vm artefact.tar.gz -p ours.pub -x artefact.tar.gz.minisig >/dev/null && ok "minisign verifies ours"
  minisign -G -W -p theirs.pub -s theirs.key >/dev/null
  minisign -S -s theirs.key -m artefact.tar.gz -x theirs.minisig -t "their comment" >/dev/null
  "$tool" verify theirs.pub theirs.minisig artefact.tar.gz >/dev/null && ok "we verify minisign's"
  # Only the line end is taken off the comment line; the blank is signed.
  minisign -S -s theirs.key -m artefact.tar.gz -x blank.minisig -t "trailing blank " >/dev/null
  grep -qx "trusted comment: trailing blank " blank.minisig || no "minisign kept no trailing blank"
  "$tool" verify theirs.pub blank.minisig artefact.tar.gz >/dev/null || no "a trailing blank in the trusted comment refused"
  ok "a trusted comment ending in a blank verifies"
  sign theirs.key artefact.tar.gz >/dev/null
  minisign -Vm artefact.tar.gz -p theirs.pub -x artefact.tar.gz.minisig >/dev/null && ok "we sign with minisign's key"
  if "$tool" verify ours.pub theirs.minisig artefact.tar.gz 2>/dev/null; then no "another key's signature passed"; fi
  ok "another key's signature refused"
else
  echo "# minisign not installed: interoperation not checked"
fi

printf 'x' >> artefact.tar.gz
sign ours.key artefact.tar.gz >/dev/null
cp artefact.tar.gz.minisig good.minisig
printf 'y' >> artefact.tar.gz
if "$tool" verify ours.pub good.minisig artefact.tar.gz 2>/dev/null; then no "tampered artefact passed"; fi
ok "tampered artefact refused"

printf 'secret\nsecret\n' | "$tool" keygen enc.pub enc.key >/dev/null 2>&1
grep -q "encrypted secret key" enc.key && ok "secret key encrypted"
printf 'secret\n' | sign enc.key artefact.tar.gz >/dev/null 2>&1
"$tool" verify enc.pub artefact.tar.gz.minisig artefact.tar.gz >/dev/null && ok "encrypted key signs"
[[ $(stat -c %a enc.key) == 600 ]] && ok "secret key readable by its owner only"

# Typed at a terminal, the password never shows: the tool's terminal output holds no trace of it,
# and the key it made opens with it.
python3 - "$tool" <<'PY'
import os, pty, select, sys, time

pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "keygen", "tty.pub", "tty.key"])
seen = b""

def until(text):
    global seen
    deadline = time.monotonic() + 60
    while text not in seen:
        ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            sys.exit(f"no {text!r} from keygen at its terminal; it wrote {seen!r}")
        try:
            piece = os.read(fd, 4096)
        except OSError:
            piece = b""
        if not piece:
            sys.exit(f"keygen ended before {text!r}; it wrote {seen!r}")
        seen += piece

until(b"Password for the secret key: ")
os.write(fd, b"typed-secret\n")
until(b"Password again: ")
os.write(fd, b"typed-secret\n")
until(b"key id ")
os.waitpid(pid, 0)
if b"typed-secret" in seen:
    sys.exit(f"the password was shown at the terminal: {seen!r}")
PY
printf 'typed-secret\n' | sign tty.key artefact.tar.gz >/dev/null 2>&1 || no "the key made at a terminal does not open with its password"
ok "a password typed at a terminal is not shown"

# The secret key is never readable by others, not even while it is written, and no link planted
# at a name the tool writes is followed: with the most open umask, every file the tool creates is
# created exclusively with mode 0600 (strace shows each open), and the planted links' targets stay.
echo victim >victim
ln -s "$dir/victim" watched.key.tmp
ln -s "$dir/victim" .watched.key.tmp
if command -v strace >/dev/null; then
  (umask 000 && strace -f -qq -e trace=open,openat,creat -o opens.log "$tool" keygen --unencrypted watched.pub watched.key >/dev/null)
  creates=$(grep -E 'O_CREAT' opens.log | grep -F "watched." || true)
  [[ -n $creates ]] || no "no file of keygen seen being created: $(cat opens.log)"
  if grep -vE 'O_CREAT\|O_EXCL|O_EXCL\|O_CREAT|O_RDWR\|O_CREAT\|O_EXCL' <<<"$creates" | grep -q .; then
    no "keygen created a file without O_EXCL: $creates"
  fi
  if grep -vE ', 0600\) = [0-9]+$' <<<"$creates" | grep -q .; then
    no "keygen created a file with another mode than 0600: $creates"
  fi
  if grep -qE '"[^"]*watched\.(key|pub)\.tmp"' <<<"$creates"; then no "keygen wrote to a predictable name"; fi
  ok "keygen creates every file exclusively with mode 0600 under an unpredictable name"
else
  (umask 000 && "$tool" keygen --unencrypted watched.pub watched.key >/dev/null)
  echo "# strace not installed: the creation of each file not checked"
fi
[[ $(cat victim) == victim ]] || no "keygen wrote through a planted link"
[[ -L watched.key.tmp && -L .watched.key.tmp ]] || no "keygen removed a planted link"
[[ $(stat -c %a watched.key) == 600 && $(stat -c %a watched.pub) == 644 ]] ||
  no "with umask 000 the key files are $(stat -c %a watched.key) and $(stat -c %a watched.pub)"
ok "keygen follows no planted link and sets each file's mode whatever the umask"

"$tool" manifest --version 1.6.0 --platform linux-x86_64 --url https://d.example/artefact.tar.gz \
  --notes "Notes" --output latest.json artefact.tar.gz >/dev/null
cp artefact.tar.gz a.msi
"$tool" sign --version 1.6.0 --platform windows-x86_64 ours.key a.msi >/dev/null
"$tool" manifest --version 1.6.0 --platform windows-x86_64 --url https://d.example/a.msi \
  --output latest.json a.msi >/dev/null
python3 - <<'PY'
import base64, json
m = json.load(open("latest.json"))
assert m["version"] == "1.6.0" and m["notes"] == "Notes", m
assert set(m["platforms"]) == {"linux-x86_64", "windows-x86_64"}, m
sig = base64.b64decode(m["platforms"]["linux-x86_64"]["signature"]).decode()
assert sig == open("artefact.tar.gz.minisig").read()
PY
ok "manifest written with both platforms"
if "$tool" manifest --version 1.6.0 --platform linux-x86_64 --url http://d.example/artefact.tar.gz artefact.tar.gz 2>/dev/null; then
  no "plain-HTTP url accepted"
fi
ok "plain-HTTP url refused"

# A manifest that announces what the signature does not vouch for is refused at release time.
for wrong in "--version 1.7.0 --platform linux-x86_64 --url https://d.example/artefact.tar.gz" \
  "--version 1.6.0 --platform linux-aarch64 --url https://d.example/artefact.tar.gz" \
  "--version 1.6.0 --platform linux-x86_64 --url https://d.example/other.tar.gz"; do
  # shellcheck disable=SC2086
  if "$tool" manifest $wrong --output wrong.json artefact.tar.gz 2>/dev/null; then no "manifest written for $wrong"; fi
done
ok "a manifest that does not match the signed comment is refused"
