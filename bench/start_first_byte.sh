#!/usr/bin/env bash
# Cost of a door start: from starting the door process to the first byte the
# caller receives, and the processor time of a whole short call (one tiny
# screen, its prompt, one key, the end). The caller's line is an inherited
# socket (fd:N), as a BBS hands it over. Goals: start to first byte under
# 10 ms, and under 10 ms of CPU for the call.
# Usage: bench/start_first_byte.sh [build directory] [calls]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
calls="${2:-30}"
. "$root/bench/remote_site.sh"
remote_check_tools
trap remote_site_cleanup EXIT
remote_site_make

printf '1\r\nN\r\nKey>\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'tiny\r\n' >"$site/door/VRM_DSP2.CFG"
printf 'Hello.\r\n' >"$site/door/TINY.ASC"

python3 - "$build/vrmdsp" "$site" "$calls" <<'EOF2'
import os, socket, subprocess, sys, time
door, site, calls = sys.argv[1], sys.argv[2], int(sys.argv[3])
first, cpu = [], []
for _ in range(calls):
    mine, theirs = socket.socketpair()
    env = dict(os.environ, TESSRA_CONSOLE="none", HALCYONBB=site + "/bbs",
               TESSRA_COM1="fd:%d" % theirs.fileno())
    t0 = time.perf_counter()
    p = subprocess.Popen([door], cwd=site + "/door", env=env, pass_fds=(theirs.fileno(),),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    theirs.close()
    mine.settimeout(10)
    got = mine.recv(4096)
    first.append((time.perf_counter() - t0) * 1000)
    while b"Key>" not in got:
        chunk = mine.recv(4096)
        if not chunk:
            sys.exit("the door hung up before its prompt")
        got += chunk
    mine.sendall(b"x")
    while mine.recv(4096):
        pass
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("the door ended with %d" % p.returncode)
    cpu.append((usage.ru_utime + usage.ru_stime) * 1000)
    mine.close()
def stats(v):
    v = sorted(v)
    return v[len(v) // 2], v[int(len(v) * 0.9)], v[-1]
m, p90, mx = stats(first)
print("start to first byte: %d calls, median %.2f ms, 90%% %.2f, max %.2f (goal under 10 ms: %s)"
      % (calls, m, p90, mx, "met" if m < 10 else "MISSED"))
m, p90, mx = stats(cpu)
print("CPU of a short call: median %.2f ms, 90%% %.2f, max %.2f (goal under 10 ms: %s)"
      % (m, p90, mx, "met" if m < 10 else "MISSED"))
EOF2
