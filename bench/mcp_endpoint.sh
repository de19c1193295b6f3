#!/usr/bin/env bash
# Load figures of the local agent endpoint, side by side in one run, all on 127.0.0.1:
#  1. the refusal path (404 for a path other than /mcp) against nginx answering a static 404;
#  2. the full round trip of POST /mcp through an in-process page that echoes the body.
# Goals: the refusal path at least at nginx's request rate; the round trip's median latency under
# 1 ms with 16 connections. Needs wrk and nginx; builds bench/mcp in build-bench (Release).
#   bench/mcp_endpoint.sh [seconds per run, default 5]     (ROUNDS=3 turns of the refusal paths)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
duration=${1:-5}
rounds=${ROUNDS:-3}
connections=16
threads=2
build=$root/build-bench
work=$(mktemp -d)
server_pid=""
nginx_started=""

cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n $nginx_started ]] && nginx -c "$work/nginx.conf" -p "$work" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in wrk nginx cmake ninja; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

echo "== building the bench server (Release)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTL_WITH_QT=OFF \
  -DTL_BUILD_UI=OFF -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build" mcp_bench_server >/dev/null

# nginx: private prefix and config, one worker per core like the endpoint's runtime, loopback only.
nginx_port=$(free_port)
mkdir -p "$work/logs"
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { return 404; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
nginx_started=1

"$build/bench/mcp/mcp_bench_server" 0 >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [[ -s $work/port ]] && break; sleep 0.1; done
endpoint_port=$(cat "$work/port")

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"jsonrpc":"2.0","id":1,"method":"tools/list"}'
wrk.headers["Content-Type"] = "application/json"
LUA

run() {  # label, wrk arguments...
  local label=$1
  shift
  wrk -t"$threads" -c"$connections" -d"${duration}s" --latency "$@" >"$work/out"
  local rps p50 p99 non2xx
  rps=$(awk '/^Requests\/sec/ {print $2}' "$work/out")
  p50=$(awk '$1 == "50%" {print $2}' "$work/out")
  p99=$(awk '$1 == "99%" {print $2}' "$work/out")
  non2xx=$(awk '/Non-2xx/ {print $5}' "$work/out")
  printf '%-34s %12s req/s   p50 %-9s p99 %-9s non-2xx %s\n' "$label" "$rps" "$p50" "$p99" "${non2xx:-0}"
  echo "$rps $p50" >"$work/last"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The two refusal paths take turns, so that drift of the machine's speed hits both alike; the
# median of each is compared.
echo "== $connections connections, $threads wrk threads, ${duration}s each, $rounds rounds, $(nproc) cores"
: >"$work/nginx_rps"
: >"$work/refusal_rps"
for round in $(seq "$rounds"); do
  run "nginx static 404 (round $round)" "http://127.0.0.1:$nginx_port/nope"
  cut -d' ' -f1 "$work/last" >>"$work/nginx_rps"
  run "endpoint refusal 404 (round $round)" "http://127.0.0.1:$endpoint_port/nope"
  cut -d' ' -f1 "$work/last" >>"$work/refusal_rps"
done
nginx_rps=$(median <"$work/nginx_rps")
refusal_rps=$(median <"$work/refusal_rps")
run "endpoint round trip (POST /mcp)" -s "$work/post.lua" "http://127.0.0.1:$endpoint_port/mcp"
round_p50=$(cut -d' ' -f2 "$work/last")

echo "== goals"
awk -v a="$refusal_rps" -v b="$nginx_rps" 'BEGIN {
  printf "refusal path, medians: endpoint %.0f req/s, nginx %.0f req/s\n", a, b
  printf "refusal path vs nginx: %.2fx (goal >= 1.00x) %s\n", a / b, (a >= b ? "met" : "NOT met") }'
awk -v p="$round_p50" 'BEGIN {
  v = p + 0; if (p ~ /us$/) v /= 1000; else if (p ~ /ms$/) v += 0; else if (p ~ /s$/) v *= 1000;
  printf "round-trip median: %.3f ms (goal < 1 ms) %s\n", v, (v < 1 ? "met" : "NOT met") }'
