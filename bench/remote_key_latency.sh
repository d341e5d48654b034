#!/usr/bin/env bash
# Delay from a caller's key to the door's first byte of the next screen, over
# loopback TCP, measured at the caller: ten screens per door run, a key at
# each prompt, several runs. Two callers: one that answers each prompt at
# once, and one that pauses a random 0-300 ms at the prompt before its key
# (the door is then asleep in its idle wait when the key comes). Prints the
# median and the spread of each; the goal, for both callers, is at most
# 0.5 ms at the 99th percentile.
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

# measure PAUSE_MS: one set of door runs with a caller that pauses up to
# PAUSE_MS before each key; the samples go to $samples.
measure() {
samples="$site/samples-$1.txt"
: >"$samples"
for run in $(seq "$runs"); do
  port="$(remote_free_port)"
  remote_door_start "$port"
  PYTHONPATH="$root/bench" python3 - "$port" "$1" >>"$samples" <<'EOF'
import random, socket, sys, time
import remote_caller
port, pause_ms = int(sys.argv[1]), int(sys.argv[2])
s = remote_caller.connect(port, nodelay=True)
prompt = b"Key>"
got = b""
while not got.endswith(prompt):
    got += s.recv(4096)
for key in range(10):
    if pause_ms:
        time.sleep(random.uniform(0, pause_ms) / 1000)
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
}

summary() {
  sort -n "$samples" | awk -v who="$1" '{ v[NR] = $1 } END {
    n = NR; med = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    p90 = v[int(n * 0.9 + 0.5)]; p99 = v[int(n * 0.99 + 0.5)]
    printf "%s: %d samples, median %.3f ms, min %.3f, 90%% %.3f, 99%% %.3f, max %.3f (goal 99%% at most 0.5 ms: %s)\n",
      who, n, med, v[1], p90, p99, v[n], p99 <= 0.5 ? "met" : "MISSED" }'
}

measure 0
summary "key at once to first byte of the next screen"
measure 300
summary "key after a 0-300 ms pause to first byte of the next screen"
