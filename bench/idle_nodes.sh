#!/usr/bin/env bash
# Many nodes idle at their prompts: N doors started through tessra-door, each
# with its own caller on an inherited socket (DOOR32.SYS, comm type 2), all
# waiting for a key. Over the measured seconds: the CPU of all doors together
# (percent of one processor), wake-ups per node per second (voluntary context
# switches: each is one return from the idle wait) and memory per node (RSS
# and PSS). The same for bare doors (vrmdsp on fd:N, no launcher, no console
# socket) idle over the same seconds beside them. Goal: 100 nodes under 1 %
# of one processor, 1000 under 5 %.
# Usage: bench/idle_nodes.sh [build directory] [nodes] [seconds] [bare]
# (bare: 1 to run the bare doors beside, the default; 0 for the launcher's
# nodes alone, e.g. for 1000 nodes)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
nodes="${2:-100}"
seconds="${3:-10}"
bare="${4:-1}"
. "$root/bench/remote_site.sh"
remote_check_tools
[ -x "$build/tessra-door" ] || { echo "no tessra-door in $build" >&2; exit 1; }
trap remote_site_cleanup EXIT
remote_site_make
mkdir -p "$site/state"
printf '1\r\nY\r\n|15Press a key...\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'idle\r\n' >"$site/door/VRM_DSP2.CFG"
printf 'A screen, then a long wait for the key.\r\n' >"$site/door/IDLE.ASC"
ulimit -n 4096 2>/dev/null || true

python3 - "$build" "$site" "$nodes" "$seconds" "$bare" <<'EOF'
import os, socket, subprocess, sys, time
build, site, nodes, seconds, bare = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5] == "1"

def start(n, launcher):
    door, caller = socket.socketpair()
    os.set_inheritable(door.fileno(), True)
    fd = door.fileno()
    env = dict(os.environ)
    if launcher:
        drop = "%s/DOOR32.%d" % (site, n)
        with open(drop, "w") as f:
            f.write("2\r\n%d\r\n38400\r\nBench\r\n%d\r\nCALLER %d\r\nc%d\r\n10\r\n60\r\n1\r\n%d\r\n" % (fd, n, n, n, n))
        argv = [build + "/tessra-door", "--board", site + "/bbs/HALCYON.CF0", "--state", site + "/state", drop]
    else:
        env.update(TESSRA_CONSOLE="none", HALCYONBB=site + "/bbs", TESSRA_COM1="fd:%d,telnet" % fd)
        argv = [build + "/vrmdsp"]
    p = subprocess.Popen(argv, cwd=site + "/door", env=env, pass_fds=[fd],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(site + "/door.log", "a"))
    door.close()
    caller.settimeout(60)
    return p, caller

def at_prompt(caller):
    got = b""
    while b"Press a key..." not in got:
        chunk = caller.recv(4096)
        if not chunk:
            sys.exit("a door hung up early: " + open(site + "/door.log").read()[-500:])
        got += chunk

def stat(pid):
    # Nanoseconds on a processor: exact, where utime/stime are sampled at
    # the scheduler tick and miss or overcharge short wake-ups.
    cpu = int(open("/proc/%d/schedstat" % pid).read().split()[0])
    switches = 0
    for line in open("/proc/%d/status" % pid):
        if line.startswith("voluntary_ctxt_switches") or line.startswith("nonvoluntary_ctxt_switches"):
            switches += int(line.split()[1])
    return cpu, switches

def memory(pid):
    rss = pss = 0
    for line in open("/proc/%d/smaps_rollup" % pid):
        if line.startswith("Rss:"): rss = int(line.split()[1])
        if line.startswith("Pss:"): pss = int(line.split()[1])
    return rss, pss

def summary(doors, before, after, wall):
    cpu = sum(a[0] - b[0] for a, b in zip(after, before)) / 1e9
    wakes = sum(a[1] - b[1] for a, b in zip(after, before)) / len(doors) / wall
    mem = [memory(p.pid) for p, _ in doors]
    rss = sum(m[0] for m in mem) / len(doors) / 1024
    pss = sum(m[1] for m in mem) / len(doors) / 1024
    return 100 * cpu / wall, cpu, wakes, rss, pss

# Both groups idle over the same seconds, so that the load of the machine
# weighs on them alike.
kinds = (True, False) if bare else (True,)
groups = [[start(n, launcher) for n in range(nodes)] for launcher in kinds]  # nodes 0..N-1
for doors in groups:
    for _, caller in doors:
        at_prompt(caller)
time.sleep(1.0)  # start-up work settles
before = [[stat(p.pid) for p, _ in doors] for doors in groups]
t0 = time.monotonic()
time.sleep(seconds)
wall = time.monotonic() - t0
after = [[stat(p.pid) for p, _ in doors] for doors in groups]
results = [summary(doors, b, a, wall) for doors, b, a in zip(groups, before, after)]
for doors in groups:
    for p, caller in doors:
        caller.sendall(b"x")
    for p, caller in doors:
        while caller.recv(4096):
            pass
        caller.close()
        code = p.wait(timeout=60)
        if code != 0:
            sys.exit("a door ended with %d" % code)
for (pct, cpu, wakes, rss, pss), label in zip(results, ("through tessra-door", "bare vrmdsp, no console socket")):
    goal = ""
    if label.startswith("through"):
        # 100 nodes under 1 %, 1000 under 5 %, in proportion.
        met = pct * 100 / nodes < 1 if nodes <= 100 else pct * 1000 / nodes < 5
        goal = " (goal %s: %s)" % ("1% for 100 nodes" if nodes <= 100 else "5% for 1000 nodes",
                                   "met" if met else "MISSED")
    print("%d nodes idle at a prompt, %s: %.3f s of CPU in %.1f s = %.2f%% of one processor%s"
          % (nodes, label, cpu, wall, pct, goal))
    print("  wake-ups per node per second: %.1f; memory per node: RSS %.1f MiB, PSS %.1f MiB"
          % (wakes, rss, pss))
EOF
