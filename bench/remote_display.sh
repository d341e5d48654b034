#!/usr/bin/env bash
# DisplayFile of a 1 MB ANSI screen to a caller over loopback TCP, measured at
# the caller (from the first byte to the last of the screen), beside cat of
# the same file written straight into the same kind of socket. Prints both
# rates (best, and min/median/max over the runs) and the ratio of the best;
# the door's goals are 150 MB/s or more and at least 0.15 x cat.
# The clock starts at the first byte the caller gets, so a busy machine that
# is slow to run the caller lets the door fill the socket buffers first and
# makes a run look faster than the door is: the median is the fairer figure.
# SCREEN_MB=N sends an N MB screen instead, where that matters less.
# Usage: [SCREEN_MB=N] bench/remote_display.sh [build directory] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
runs="${2:-3}"
. "$root/bench/remote_site.sh"
remote_check_tools
trap remote_site_cleanup EXIT
remote_site_make

screen="$site/door/BIG.ANS"
python3 - "$screen" "${SCREEN_MB:-1}" <<'EOF'
import sys
# Lines of an ANSI screen: colour changes, box characters, text; CR LF ends.
out = bytearray()
i = 0
size = int(sys.argv[2]) * 1024 * 1024
while len(out) < size:
    out += b"\x1b[1;3%dm\xc9\xcd\xcd\xbb %06d the quick brown fox jumps over the lazy dog \x1b[0m%s\r\n" % (
        i % 8, i, b"." * (i % 17))
    i += 1
open(sys.argv[1], "wb").write(bytes(out[:size - 2]) + b"\r\n")
EOF
printf '1\r\nN\r\nEND-OF-SCREEN\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'big\r\n' >"$site/door/VRM_DSP2.CFG"
size=$(stat -c %s "$screen")

# The caller: connects (retrying while the server starts), reads until `until`
# has arrived (or the end), sends `key` when given, prints the seconds from
# the first byte to the last and the byte count. The clock starts at the
# first byte, so that the door's start-up after the connect is not counted.
caller() {
  python3 - "$@" <<'EOF'
import socket, sys, time
port, until, key = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3].encode()
deadline = time.time() + 30
while True:
    try:
        s = socket.create_connection(("127.0.0.1", port)); break
    except OSError:
        if time.time() > deadline: sys.exit("no server on port %d" % port)
        time.sleep(0.005)
got = bytearray()
s.settimeout(30)
start = None
while True:
    chunk = s.recv(1 << 16)
    if not chunk: break
    if start is None: start = time.perf_counter()
    got += chunk
    if until and got.endswith(until): break
elapsed = time.perf_counter() - start
if key:
    # Reads on to the door's hang-up, so that it ends as a normal call.
    s.sendall(key)
    while s.recv(1 << 16):
        pass
print("%.6f %d" % (elapsed, len(got)))
EOF
}

door_rates=() cat_rates=()
for run in $(seq "$runs"); do
  port="$(remote_free_port)"
  remote_door_start "$port"
  read -r secs bytes < <(caller "$port" "END-OF-SCREEN" "x")
  wait "$door_pid" || { echo "door ended with $?: $(cat "$site/door.log")" >&2; exit 1; }
  door_pid=""
  door_rate=$(awk -v b="$bytes" -v s="$secs" 'BEGIN { printf "%.1f", b / s / 1e6 }')

  port="$(remote_free_port)"
  python3 - "$port" "$screen" <<'EOF' &
import os, socket, sys
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(("127.0.0.1", int(sys.argv[1]))); l.listen(1)
c, _ = l.accept(); l.close()
os.dup2(c.fileno(), 1)
os.execvp("cat", ["cat", sys.argv[2]])
EOF
  cat_pid=$!
  read -r csecs cbytes < <(caller "$port" "" "")
  wait "$cat_pid"
  cat_rate=$(awk -v b="$cbytes" -v s="$csecs" 'BEGIN { printf "%.1f", b / s / 1e6 }')
  echo "run $run: door $door_rate MB/s ($bytes bytes in ${secs}s), cat $cat_rate MB/s ($cbytes bytes in ${csecs}s)"
  door_rates+=("$door_rate")
  cat_rates+=("$cat_rate")
done
# min median max of the rates given
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  printf "%.1f %.1f %.1f\n", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR] }'; }
read -r door_min door_median door_max < <(spread "${door_rates[@]}")
read -r cat_min cat_median cat_max < <(spread "${cat_rates[@]}")
echo "screen: $size bytes, $runs runs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v d="$door_max" -v c="$cat_max" -v dm="$door_min $door_median $door_max" -v cm="$cat_min $cat_median $cat_max" 'BEGIN {
  printf "door DisplayFile over TCP: %.1f MB/s best (min/median/max %s; goal 150 MB/s: %s)\n", d, dm, (d >= 150) ? "met" : "MISSED"
  printf "cat over TCP:              %.1f MB/s best (min/median/max %s)\n", c, cm
  printf "door / cat:                %.3f (goal 0.15: %s)\n", d / c, (d / c >= 0.15) ? "met" : "MISSED" }'
