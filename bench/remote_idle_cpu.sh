#!/usr/bin/env bash
# CPU used by the door while it waits for a remote caller's key: the door
# listens on loopback TCP, the caller connects, reads the first screen and
# prompt, then stays silent; the door's user and system time over the wait
# come from /proc. Goal: under 1 % of one processor.
# Usage: bench/remote_idle_cpu.sh [build directory] [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
seconds="${2:-10}"
. "$root/bench/remote_site.sh"
remote_check_tools
trap remote_site_cleanup EXIT
remote_site_make

printf '1\r\nY\r\n|15Press a key...\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'idle\r\n' >"$site/door/VRM_DSP2.CFG"
printf 'A screen, then a long wait for the key.\r\n' >"$site/door/IDLE.ASC"

port="$(remote_free_port)"
remote_door_start "$port"
ticks="$(getconf CLK_TCK)"
# The caller runs the measurement: it knows when the door sits at the prompt.
PYTHONPATH="$root/bench" python3 - "$port" "$door_pid" "$seconds" "$ticks" <<'EOF'
import socket, sys, time
import remote_caller
port, pid, seconds, ticks = int(sys.argv[1]), sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
s = remote_caller.connect(port)
got = b""
s.settimeout(30)
while b"Press a key..." not in got:
    chunk = s.recv(4096)
    if not chunk: sys.exit("the door hung up early")
    got += chunk
time.sleep(0.5)  # let start-up work settle
def cpu():
    fields = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime
before, t0 = cpu(), time.monotonic()
time.sleep(seconds)
after, t1 = cpu(), time.monotonic()
used = (after - before) / ticks
wall = t1 - t0
pct = 100 * used / wall
print("door waiting for a remote key: %.3f s of CPU in %.1f s (%.2f%%; goal under 1%%: %s)"
      % (used, wall, pct, "met" if pct < 1 else "MISSED"))
s.sendall(b"x")
while s.recv(4096):
    pass
EOF
wait "$door_pid" || { echo "door ended with $?: $(cat "$site/door.log")" >&2; exit 1; }
door_pid=""
