#!/usr/bin/env bash
# HTTP plugin throughput: 64 MiB through the page's fetch commands vs curl, same local HTTPS server.
# Builds a program whose download host is the local server (in the updater end-to-end test's
# build folder); the released build is not changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost -days 2 -keyout "$tmp/key.pem" -out "$tmp/cert.pem" 2>/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
placeholder=$(cmake -L -N "$root/build" 2>/dev/null | sed -n 's/^TL_UPDATER_PUBKEY:STRING=//p')
bash "$root/tests/e2e/fixtures/updater-build.sh" "$root/build-e2e-updater" "localhost:$port" \
  "${placeholder:-x}" "$tmp/install/tessaloume" "$tmp/artefacts" >/dev/null
python3 "$root/libs/plugins/http/testing/https_server.py" "$tmp/cert.pem" "$tmp/key.pem" "$tmp/log" "$port" > "$tmp/port" &
server_pid=$!
for _ in $(seq 50); do [[ -s $tmp/port ]] && break; sleep 0.1; done
cd "$root/tests/e2e" && node "$root/bench/http/page_fetch.mjs" "$tmp/install/tessaloume/bin/tessaloume" "$tmp/cert.pem" "$port"
