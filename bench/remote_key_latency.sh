#!/usr/bin/env bash
# Delay from a caller's key to the door's first byte of the next screen, over
# loopback TCP, measured at the caller: ten screens per door run, a key at
# each prompt, several runs. Prints the median and the spread; the goal is a
# median under 2 ms.
# Usage: bench/remote_key_latency.sh [build directory] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
runs="${2:-5}"
. "$root/bench/remote_site.sh"
remote_check_tools
trap remote_site_cleanup EXIT
remote_site_make

printf '10\r\nY\r\n|15Key>\r\n' >"$site/door/VRM_DSP1.CFG"
: >"$site/door/VRM_DSP2.CFG"
for i in $(seq 10); do
  printf 'screen%d\r\n' "$i" >>"$site/door/VRM_DSP2.CFG"
  printf '\033[1;3%dmScreen %d\033[0m\r\nA short screen.\r\n' $((i % 8)) "$i" >"$site/door/SCREEN$i.ANS"
done

samples="$site/samples.txt"
: >"$samples"
for run in $(seq "$runs"); do
  port="$(remote_free_port)"
  remote_door_start "$port"
  python3 - "$port" >>"$samples" <<'EOF'
import socket, sys, time
port = int(sys.argv[1])
deadline = time.time() + 30
while True:
    try:
        s = socket.create_connection(("127.0.0.1", port)); break
    except OSError:
        if time.time() > deadline: sys.exit("the door did not listen")
        time.sleep(0.005)
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
s.settimeout(30)
prompt = b"Key>"
got = b""
while not got.endswith(prompt):
    got += s.recv(4096)
for key in range(10):
    t0 = time.perf_counter()
    s.sendall(b"k")
    first = s.recv(4096)  # the first byte(s) of what the key brings
    t1 = time.perf_counter()
    print("%.6f" % ((t1 - t0) * 1000))
    got = first
    if key < 9:
        while not got.endswith(prompt):
            got += s.recv(4096)
while s.recv(4096):
    pass
EOF
  wait "$door_pid" || { echo "door ended with $?: $(cat "$site/door.log")" >&2; exit 1; }
  door_pid=""
done
sort -n "$samples" | awk '{ v[NR] = $1 } END {
  n = NR; med = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  printf "key to first byte of the next screen: %d samples, median %.3f ms, min %.3f, 90%% %.3f, max %.3f (goal median under 2 ms: %s)\n",
    n, med, v[1], v[int(n * 0.9 + 0.5)], v[n], (med < 2) ? "met" : "MISSED" }'
