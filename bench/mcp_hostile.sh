#!/usr/bin/env bash
# The user's own agent while others hold the local agent endpoint's connections: another user
# (nobody) holding 300 idle connections, or 300 with half a request head sent; and 300 half-sent
# heads of the user's own. Prints, for each, how many of 15 requests of the own agent were
# answered and how long they took. Goal: all 15 answered, each within 1 s, while another user
# holds connections; after the user's own half-sent heads, an answer within the head deadline.
# Needs root (runuser) and python3; builds bench/mcp in build-bench (Release).
#   bench/mcp_hostile.sh          (BENCH_BUILD=folder: a build that already holds the server)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
work=$(mktemp -d)
chmod 755 "$work"
server_pid=""
holder_pid=""

cleanup() {
  [[ -n $holder_pid ]] && kill "$holder_pid" 2>/dev/null && wait "$holder_pid" 2>/dev/null || true
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[[ $(id -u) == 0 ]] || { echo "needs root to hold connections as another user" >&2; exit 2; }
for tool in python3 runuser cmake ninja; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

if [[ -z ${BENCH_BUILD:-} ]]; then
  echo "== building the bench server (Release)"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTL_WITH_QT=OFF \
    -DTL_BUILD_UI=OFF -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$build" mcp_bench_server >/dev/null
fi

# Opens COUNT connections, idle or with half a head sent, says so, and holds them until killed.
cat >"$work/hold.py" <<'PY'
import socket, sys, time
port, count, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    if mode == "half":
        s.sendall(b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port)
    held.append(s)
print("ready", flush=True)
time.sleep(3600)
PY

# TRIES requests of the own agent, one connection each, a pause between them; prints the figures.
cat >"$work/agent.py" <<'PY'
import socket, statistics, sys, time
port, tries, pause = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
body = b'{"jsonrpc":"2.0","id":1,"method":"tools/list"}'
request = b"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s" % (port, len(body), body)
times, failed = [], 0
start = time.monotonic()
last_refusal = None
for _ in range(tries):
    t0 = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            s.sendall(request)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        ok = answer.startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    if ok:
        times.append(time.monotonic() - t0)
    else:
        failed += 1
        last_refusal = time.monotonic() - start
    time.sleep(pause)
line = f"answered {len(times)}/{tries}"
if times:
    line += f", median {statistics.median(times) * 1000:.1f} ms, slowest {max(times) * 1000:.1f} ms"
if last_refusal is not None:
    line += f", last one unanswered {last_refusal:.1f} s in"
print(line)
PY

"$build/bench/mcp/mcp_bench_server" 0 >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(cat "$work/port")

hold() {  # user, mode: starts the holder and waits until its connections are made
  if [[ $1 == self ]]; then
    python3 "$work/hold.py" "$port" 300 "$2" >"$work/ready" &
  else
    runuser -u "$1" -- python3 "$work/hold.py" "$port" 300 "$2" >"$work/ready" 2>/dev/null &
  fi
  holder_pid=$!
  for _ in $(seq 100); do [[ -s $work/ready ]] && break; sleep 0.1; done
}
release() {
  kill "$holder_pid" 2>/dev/null && wait "$holder_pid" 2>/dev/null || true
  holder_pid=""
  : >"$work/ready"
  sleep 1
}

echo "== own agent, 15 requests, 0.5 s apart"
printf '%-44s %s\n' "unattacked:" "$(python3 "$work/agent.py" "$port" 15 0.5)"
for mode in idle half; do
  hold nobody "$mode"
  printf '%-44s %s\n' "another user holds 300 connections ($mode):" \
    "$(python3 "$work/agent.py" "$port" 15 0.5)"
  release
done
hold self half
printf '%-44s %s\n' "own user holds 300 half-sent heads:" \
  "$(python3 "$work/agent.py" "$port" 15 0.5)"
release
