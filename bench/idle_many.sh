#!/usr/bin/env bash
# Many bare doors idle at their prompts, each with its own TCP caller on a
# tcp-listen line (plain, or with ,telnet): the CPU of all doors together
# over the measured seconds (percent of one processor), wake-ups per door per
# second (voluntary context switches: each is one return from the idle wait)
# and the resident memory per door. Goal: 100 doors under 1 % of one
# processor, 1000 under 5 %.
# Usage: bench/idle_many.sh [build directory] [doors] [seconds] [line options, e.g. ,telnet]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
doors="${2:-100}"
seconds="${3:-10}"
options="${4:-}"
. "$root/bench/remote_site.sh"
remote_check_tools
trap remote_site_cleanup EXIT
remote_site_make
printf '1\r\nY\r\n|15Press a key...\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'idle\r\n' >"$site/door/VRM_DSP2.CFG"
printf 'A screen, then a long wait for the key.\r\n' >"$site/door/IDLE.ASC"
ulimit -n 8192 2>/dev/null || true

python3 - "$build/vrmdsp" "$site" "$doors" "$seconds" "$options" <<'EOF2'
import os, socket, subprocess, sys, time
door, site, doors, seconds, options = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
procs, callers = [], []
try:
    for _ in range(doors):
        probe = socket.socket(); probe.bind(("127.0.0.1", 0)); port = probe.getsockname()[1]; probe.close()
        env = dict(os.environ, TESSRA_CONSOLE="none", HALCYONBB=site + "/bbs",
                   TESSRA_COM1="tcp-listen:127.0.0.1:%d%s" % (port, options))
        procs.append(subprocess.Popen([door], cwd=site + "/door", env=env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.time() + 30
        while True:
            try:
                s = socket.create_connection(("127.0.0.1", port)); break
            except OSError:
                if time.time() > deadline: sys.exit("a door did not listen")
                time.sleep(0.005)
        s.settimeout(30)
        callers.append(s)
    for s in callers:
        got = b""
        while b"Press a key..." not in got:
            chunk = s.recv(4096)
            if not chunk: sys.exit("a door hung up early")
            got += chunk
    time.sleep(1.0)  # start-up work settles
    def sample(p):
        # schedstat: nanoseconds on the processor (finer than the stat ticks)
        on_cpu = int(open("/proc/%d/schedstat" % p.pid).read().split()[0]) / 1e9
        status = open("/proc/%d/status" % p.pid).read().split("\n")
        vol = rss = 0
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"): vol = int(line.split()[1])
            if line.startswith("VmRSS:"): rss = int(line.split()[1])
        return on_cpu, vol, rss
    before = [sample(p) for p in procs]; t0 = time.monotonic()
    time.sleep(seconds)
    after = [sample(p) for p in procs]; t1 = time.monotonic()
    wall = t1 - t0
    cpu = sum(a[0] - b[0] for a, b in zip(after, before))
    wakes = sum(a[1] - b[1] for a, b in zip(after, before)) / doors / wall
    rss = sum(a[2] for a in after) / doors / 1024
    pct = 100 * cpu / wall
    goal = 1.0 if doors <= 100 else 5.0 * doors / 1000
    print("%d doors idle at a prompt (line tcp-listen%s): %.3f s of CPU in %.1f s = %.2f%% of one processor (goal %.1f%%: %s)"
          % (doors, options, cpu, wall, pct, goal, "met" if pct < goal else "MISSED"))
    print("  wake-ups per door per second: %.1f; resident memory per door: %.1f MiB" % (wakes, rss))
    for s in callers:
        s.sendall(b"x")
    for p in procs:
        p.wait(timeout=30)
finally:
    for p in procs:
        if p.poll() is None: p.kill(); p.wait()
EOF2
