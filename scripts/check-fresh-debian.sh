#!/usr/bin/env bash
# Runs the README's test command as a new user would on a fresh Debian 12: makes a minimal
# system with debootstrap in a temporary folder, puts a clean clone of the current commit into
# it and runs `bash scripts/test.sh` there as root, in a chroot with /proc, /sys and /dev bound.
# The system gets this machine's trusted certificates and package-manager settings, so it reaches
# the same package sources. Everything made is removed at the end, also when interrupted.
#
# Run by hand, as root (it takes long; CI does not run it):
#   bash scripts/check-fresh-debian.sh
# Settings: TL_FRESH_SUITE (default bookworm), TL_FRESH_MIRROR (default: the Debian archive
# this machine's apt sources use), TL_FRESH_CPUS (a CPU list for taskset, e.g. 0-1, to try the
# run on fewer cores), TL_FRESH_KEEP_LOG (a file to copy the full log to).
set -euo pipefail
# The whole script is read before it runs (a brace group), so that editing it during a run
# can't change what the run does.
{

suite=${TL_FRESH_SUITE:-bookworm}
repo=$(cd "$(dirname "$0")/.." && pwd)
started=$(date +%s)

# Messages go to the standard error the script was started with, also from a trap that runs
# while a step's output is redirected to its log.
exec 3>&2
say() { echo "[fresh] $*" >&3; }
elapsed() {
  local s=$(($(date +%s) - started))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

if [[ $(id -u) -ne 0 ]]; then
  say "must run as root (debootstrap, mounts and chroot need it)"
  exit 2
fi
head=$(git -C "$repo" rev-parse HEAD)
if [[ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]]; then
  say "note: uncommitted changes are not part of the run; it tests commit $head"
fi

# debootstrap is only needed here, so it is installed here rather than by install-deps.sh.
if ! command -v debootstrap >/dev/null 2>&1; then
  say "installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null; }
fi

# Every "URI suite" pair of the enabled apt sources, one-line and deb822 style.
apt_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] || continue
    sed -E 's/#.*//; s/\[[^]]*\]//' "$f" | awk '$1 == "deb" { print $2, $3 }'
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    awk '
      function flush() { if (enabled && types ~ /(^| )deb( |$)/) for (u in uris) for (s in suites) print uris[u], suites[s]; delete uris; delete suites; types = ""; enabled = 1 }
      BEGIN { enabled = 1 }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      { key = tolower($1); sub(/:$/, "", key); $1 = "" }
      key == "types" { types = $0 }
      key == "uris" { split($0, uris, " ") }
      key == "suites" { split($0, suites, " ") }
      key == "enabled" && tolower($2) == "no" { enabled = 0 }
      END { flush() }' "$f"
  done
}

# The archive that serves the release itself (a suite without -security/-updates), and the
# security archive, as this machine's sources name them.
mirror=${TL_FRESH_MIRROR:-}
security=""
while read -r uri s; do
  [[ "$uri" == http* ]] || continue
  case "$s" in
    *-security) [[ -z "$security" ]] && security=${uri%/} ;;
    *-*) ;;
    *) [[ -z "$mirror" ]] && mirror=${uri%/} ;;
  esac
done < <(apt_sources)
if [[ -z "$mirror" ]]; then
  echo "[fresh] no Debian archive in this machine's apt sources; name one in TL_FRESH_MIRROR" >&2
  exit 2
fi
security=${security:-${mirror%/debian}/debian-security}

# debootstrap fetches with wget, which knows no apt settings: hand it apt's proxy, if any.
proxy_env=()
for var in http_proxy https_proxy; do
  [[ -n "${!var:-}" ]] && continue
  value=""
  eval "$(apt-config shell value "Acquire::${var%_proxy}::Proxy" 2>/dev/null)"
  [[ -n "$value" && "$value" != DIRECT ]] && proxy_env+=("$var=$value")
done
for var in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
  [[ -n "${!var:-}" ]] && proxy_env+=("$var=${!var}")
done

work=$(mktemp -d /tmp/tl-fresh-debian.XXXXXX)
target="$work/root"
log="$work/run.log"
mkdir -p "$target"

# The processes whose root is the new system.
inside_pids() {
  find /proc -mindepth 2 -maxdepth 2 -name root -lname "$target*" 2>/dev/null | cut -d/ -f3
}

# Stops what still runs inside, unmounts (lazily if it must) and removes the folder, but only
# once nothing is mounted below it any more: an rm -rf through a bound /dev would empty the
# machine's own.
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  set +e
  local pid
  [[ -n "${child:-}" ]] && kill -TERM "$child" 2>/dev/null
  for pid in $(inside_pids); do kill -TERM "$pid" 2>/dev/null; done
  sleep 1
  for pid in $(inside_pids); do kill -KILL "$pid" 2>/dev/null; done
  local m
  for m in $(findmnt -rn -o TARGET | grep -F "$target" | sort -r); do
    umount -R "$m" 2>/dev/null || umount -R -l "$m" 2>/dev/null
  done
  if findmnt -rn -o TARGET | grep -qF "$target"; then
    say "still mounted below $target, left in place:"
    findmnt -rn -o TARGET | grep -F "$target" >&2
  else
    [[ -n "${TL_FRESH_KEEP_LOG:-}" && -f "$log" ]] && cp "$log" "$TL_FRESH_KEEP_LOG"
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'say "interrupted after $(elapsed)"; exit 130' INT TERM HUP

# Long steps run in the background and are waited for, so that a signal is handled at once.
child=""
waited() {
  "$@" &
  child=$!
  wait "$child"
}

say "making a minimal Debian $suite from $mirror in $target"
if ! waited env "${proxy_env[@]}" debootstrap --variant=minbase --include=ca-certificates \
  --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
  "$suite" "$target" "$mirror" >"$work/debootstrap.log" 2>&1; then
  say "debootstrap of $suite from $mirror failed; its last lines:"
  tail -n 15 "$work/debootstrap.log" >&2
  exit 1
fi
say "system made in $(elapsed)"

# The same package sources (Debian's own for the suite), apt and npm settings, trusted
# certificates and name resolution as this machine.
rm -f "$target/etc/apt/sources.list"
cat >"$target/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
for d in apt.conf.d auth.conf.d; do
  [[ -d "/etc/apt/$d" ]] && cp -a "/etc/apt/$d/." "$target/etc/apt/$d/"
done
if [[ -d /usr/local/share/ca-certificates ]]; then
  cp -a /usr/local/share/ca-certificates/. "$target/usr/local/share/ca-certificates/"
fi
for f in /usr/etc/npmrc /etc/npmrc; do
  [[ -f "$f" ]] && cat "$f" >>"$target/etc/npmrc"
done
cp -L /etc/resolv.conf "$target/etc/resolv.conf"
cp /etc/hosts "$target/etc/hosts"
# A throw-away system: dpkg need not wait for each file to reach the disk.
echo force-unsafe-io >"$target/etc/dpkg/dpkg.cfg.d/unsafe-io"
# Packages must not start their services inside (they would listen on this machine's ports).
printf '#!/bin/sh\nexit 101\n' >"$target/usr/sbin/policy-rc.d"
chmod 755 "$target/usr/sbin/policy-rc.d"

say "cloning commit $head"
git clone --quiet --no-local "$repo" "$target/root/tessaloume"
git -C "$target/root/tessaloume" checkout --quiet --detach "$head"

mount -t proc proc "$target/proc"
mount --rbind /sys "$target/sys" && mount --make-rslave "$target/sys"
mount --rbind /dev "$target/dev" && mount --make-rslave "$target/dev"
# X displays are shared with this machine anyway (abstract sockets), so the chroot sees which
# are taken.
[[ -d /tmp/.X11-unix ]] || install -d -m 1777 /tmp/.X11-unix
install -d -m 1777 "$target/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$target/tmp/.X11-unix"

inner_env=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  LANG=C.UTF-8 TERM=dumb "${proxy_env[@]}")
[[ -n "${NODE_EXTRA_CA_CERTS:-}" ]] && inner_env+=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
run_inside() { chroot "$target" env -i "${inner_env[@]}" "$@"; }
cpus=()
[[ -n "${TL_FRESH_CPUS:-}" ]] && cpus=(taskset -c "$TL_FRESH_CPUS")

run_inside update-ca-certificates >/dev/null 2>&1
say "running 'bash scripts/test.sh' inside (log: $log)"
test_started=$(date +%s)
set +e
waited "${cpus[@]}" chroot "$target" env -i "${inner_env[@]}" \
  bash -c 'cd /root/tessaloume && bash scripts/test.sh' </dev/null >"$log" 2>&1
result=$?
set -e
test_seconds=$(($(date +%s) - test_started))

versions=$(run_inside bash -c 'echo "node $(node --version 2>/dev/null), npm $(npm --version 2>/dev/null)"' 2>/dev/null)
grep -E '^== |^\[deps\]|tests? passed|tests? failed|^# (pass|fail)|Tests +[0-9]|passed,|failed,' "$log" >&2 || true
if ((result == 0)); then
  say "PASSED: bash scripts/test.sh on a fresh Debian $suite ($versions) in $((test_seconds / 60))m$((test_seconds % 60))s; $(elapsed) in all"
else
  say "FAILED (exit $result): bash scripts/test.sh on a fresh Debian $suite ($versions) after $((test_seconds / 60))m$((test_seconds % 60))s; last lines:"
  tail -n 40 "$log" >&2
fi
exit "$result"
}
