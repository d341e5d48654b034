#!/usr/bin/env bash
# The idle wait from outside, in two figures. Keys typed ahead: a caller on
# loopback TCP sends eleven keys at once at the first of ten prompts, and the
# time until the door has shown every screen and hung up is measured (goal:
# under 450 ms; a door that waited a tick per key takes about a second).
# Unread input: a local call (-L) on a socket line whose caller sent 4 KB
# and hung up behind it; the door's processor time over a second of its wait
# for the sysop's key (goal: under 10 % of the wall time).
# Usage: bench/idle_wait.sh [build directory]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
. "$root/bench/remote_site.sh"
remote_check_tools
trap remote_site_cleanup EXIT
remote_site_make

printf '10\r\nN\r\nKey>\r\n' >"$site/door/VRM_DSP1.CFG"
: >"$site/door/VRM_DSP2.CFG"
for i in $(seq 10); do
  printf 's%d\r\n' "$i" >>"$site/door/VRM_DSP2.CFG"
  printf 'Screen %d\r\n' "$i" >"$site/door/S$i.ASC"
done

port="$(remote_free_port)"
remote_door_start "$port"
PYTHONPATH="$root/bench" python3 - "$port" <<'EOF'
import socket, sys, time
import remote_caller
port = int(sys.argv[1])
s = remote_caller.connect(port, nodelay=True)
got = b""
while b"Key>" not in got:
    got += s.recv(4096)
time.sleep(0.1)  # the door sits in its idle wait
t0 = time.monotonic()
s.sendall(b"k" * 11)
while True:
    chunk = s.recv(65536)
    if not chunk: break
    got += chunk
ms = (time.monotonic() - t0) * 1000
if b"Screen 10\r\n" not in got: sys.exit("the door did not show every screen")
print("11 keys typed ahead taken in %.1f ms (goal under 450 ms: %s)" % (ms, "met" if ms < 450 else "MISSED"))
EOF
wait "$door_pid" || { echo "door ended with $?: $(cat "$site/door.log")" >&2; exit 1; }
door_pid=""

ticks="$(getconf CLK_TCK)"
python3 - "$build/vrmdsp" "$site" "$ticks" <<'EOF'
import os, socket, subprocess, sys, time
binary, site, ticks = sys.argv[1], sys.argv[2], int(sys.argv[3])
for options in ("", ",telnet"):
    door_end, caller = socket.socketpair()
    env = dict(os.environ, TESSRA_CONSOLE="none", HALCYONBB=site + "/bbs", TESSRA_COM1="fd:5" + options)
    os.dup2(door_end.fileno(), 5, inheritable=True)
    door = subprocess.Popen([binary, "-L"], cwd=site + "/door", env=env, pass_fds=(5,),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(5)
    door_end.close()
    caller.sendall(b"k" * 4096)
    time.sleep(0.1)
    caller.close()
    time.sleep(0.2)
    def cpu():
        fields = open("/proc/%d/stat" % door.pid).read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    before, t0 = cpu(), time.monotonic()
    time.sleep(1)
    used, wall = (cpu() - before) / ticks, time.monotonic() - t0
    running = door.poll() is None
    door.kill()
    door.wait()
    if not running: sys.exit("the local call ended instead of waiting")
    pct = 100 * used / wall
    print("local call with unread input and a hang-up behind it%s: %.3f s of CPU in %.1f s (%.1f%%; goal under 10%%: %s)"
          % (" (telnet)" if options else "", used, wall, pct, "met" if pct < 10 else "MISSED"))
EOF
