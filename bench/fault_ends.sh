#!/usr/bin/env bash
# How the door ends when things go wrong, rerun many times at random
# moments: SIGTERM, SIGINT or SIGHUP during a call and while waiting for the
# caller, the caller hanging up, a full disk at the write-back, and a
# write-back that cannot open its file after a hang-up or after inactivity.
# Prints, per fault, the exit codes seen, the time from the fault to the
# door's exit, and the drop file's state afterwards (written back whole with
# the minutes left, or left as it was). Figures, not a test.
# Usage: bench/fault_ends.sh [build directory] [runs per fault]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
runs="${2:-40}"
. "$root/bench/remote_site.sh"
remote_check_tools
trap remote_site_cleanup EXIT
remote_site_make

printf '1\r\nN\r\nKey>\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'big\r\n' >"$site/door/VRM_DSP2.CFG"
# A screen long enough that a fault can come while it is on its way.
python3 -c 'import sys; sys.stdout.write("".join("screen line %05d of the fault run\r\n" % i for i in range(4000)))' \
  >"$site/door/BIG.ASC"
cp "$site/bbs/HCYDOOR.DA0" "$site/drop.orig"
cp "$site/bbs/HALCYON.CF0" "$site/board.orig"

python3 - "$build" "$site" "$runs" <<'EOF2'
import os, random, signal, socket, subprocess, sys, time, shutil

build, site, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
bbs, door = site + "/bbs", site + "/door"
drop = bbs + "/HCYDOOR.DA0"
random.seed(17)

def reset_files():
    for name in ("HCYDOOR.DA0", "HALCYON.CF0"):
        p = os.path.join(bbs, name)
        if os.path.islink(p) or os.path.isfile(p):
            os.unlink(p)
        elif os.path.isdir(p):
            os.rmdir(p)
    shutil.copy(site + "/drop.orig", drop)
    shutil.copy(site + "/board.orig", bbs + "/HALCYON.CF0")
    past = time.time() - 100
    os.utime(drop, (past, past))

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def start(port, extra=None, args=()):
    env = dict(os.environ, TESSRA_CONSOLE="none", HALCYONBB=bbs,
               TESSRA_COM1="tcp-listen:127.0.0.1:%d" % port if port else "none")
    env.update(extra or {})
    err = open(site + "/stderr.txt", "wb")
    return subprocess.Popen([build + "/vrmdsp"] + list(args), cwd=door, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=err)

def connect(port):
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            time.sleep(0.005)
    sys.exit("the door never listened")

def drain(sock, seconds):
    sock.settimeout(0.01)
    end = time.time() + seconds
    got = b""
    while time.time() < end:
        try:
            chunk = sock.recv(65536)
            if not chunk:
                break
            got += chunk
        except socket.timeout:
            pass
        except OSError:  # reset: the door has gone
            break
    return got

def wait_exit(p, limit=30):
    try:
        return p.wait(limit)
    except subprocess.TimeoutExpired:
        p.kill(); p.wait(); return "hung"

def drop_state():
    try:
        data = open(drop, "rb").read()
    except OSError as e:
        return "unreadable"
    if os.stat(drop).st_mtime < time.time() - 50:
        return "not written back" + ("" if data == open(site + "/drop.orig", "rb").read() else ", changed!")
    out = subprocess.run([build + "/hcyrec", "show", drop, "dropfile"], capture_output=True, text=True).stdout
    minutes = [l.split("=")[1].strip() for l in out.splitlines() if l.startswith("minutesLeft")]
    return "written back, %d bytes, minutesLeft %s" % (len(data), minutes[0] if minutes else "?")

def summary(name, rows):
    codes, states, times = {}, {}, []
    for code, ms, state in rows:
        codes[code] = codes.get(code, 0) + 1
        states[state] = states.get(state, 0) + 1
        if ms is not None:
            times.append(ms)
    times.sort()
    t = ("fault to exit: median %.1f ms, 90%% %.1f, max %.1f" %
         (times[len(times) // 2], times[int(len(times) * 0.9)], times[-1])) if times else ""
    print("%s (%d runs)" % (name, len(rows)))
    print("  exit codes: " + ", ".join("%s x%d" % (c, n) for c, n in sorted(codes.items(), key=str)))
    if t:
        print("  " + t)
    print("  drop file: " + "; ".join("%s x%d" % (s, n) for s, n in sorted(states.items())))

sigs = [(signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)]

# 1. A signal at a random moment of a call (the screen on its way, or the
# prompt waiting for its key).
rows = []
for i in range(runs):
    reset_files()
    sig, want = sigs[i % 3]
    port = free_port()
    p = start(port)
    c = connect(port)
    drain(c, random.uniform(0.0, 0.25))
    t0 = time.perf_counter()
    p.send_signal(sig)
    code = wait_exit(p)
    ms = (time.perf_counter() - t0) * 1000
    c.close()
    rows.append(("%s (want %d)" % (code, want), ms, drop_state()))
summary("signal during a call", rows)

# 2. A signal while the door waits for its tcp-listen caller.
rows = []
for i in range(runs):
    reset_files()
    sig, want = sigs[i % 3]
    port = free_port()
    p = start(port)
    time.sleep(random.uniform(0.05, 0.3))
    t0 = time.perf_counter()
    p.send_signal(sig)
    code = wait_exit(p)
    rows.append(("%s (want %d)" % (code, want), (time.perf_counter() - t0) * 1000, drop_state()))
summary("signal while waiting for the caller", rows)

# 3. The caller hangs up at a random moment.
rows = []
for i in range(runs):
    reset_files()
    port = free_port()
    p = start(port)
    c = connect(port)
    drain(c, random.uniform(0.0, 0.25))
    t0 = time.perf_counter()
    c.close()
    code = wait_exit(p)
    rows.append(("%s (want 99)" % code, (time.perf_counter() - t0) * 1000, drop_state()))
summary("caller hangs up", rows)

# 4. A full disk (a link to /dev/full, there before the door starts) under
# the drop file of a local call, and under the board configuration of a
# remote call: the write-back's write fails after a normal end, the other
# file still goes back, and the message names the file.
def full_disk_run(name, remote):
    reset_files()
    target = os.path.join(bbs, name)
    os.unlink(target)
    os.symlink("/dev/full", target)
    port = free_port()
    if remote:
        p = start(port)
        c = connect(port)
        drain(c, 0.3)
        c.sendall(b"x")
        drain(c, 0.3)
        c.close()
    else:
        open(door + "/VRM_DSP1.CFG", "wb").write(b"0\r\nN\r\nKey>\r\n")
        p = start(None, None, ["-L"])  # no screen: the local call ends at once
    code = wait_exit(p)
    open(door + "/VRM_DSP1.CFG", "wb").write(b"1\r\nN\r\nKey>\r\n")
    err = open(site + "/stderr.txt", "rb").read().decode("utf-8", "replace")
    named = (name + " back: I/O ERROR: Disk write error") in err
    other = "HALCYON.CF0" if name == "HCYDOOR.DA0" else "HCYDOOR.DA0"
    other_back = os.stat(os.path.join(bbs, other)).st_mtime > time.time() - 50
    os.unlink(target)
    return ("%s (want 101)" % code, None,
            "message names %s: %s, %s written back: %s" % (name, named, other, other_back))

for name, remote in (("HCYDOOR.DA0", False), ("HALCYON.CF0", True)):
    rows = [full_disk_run(name, remote) for _ in range(max(3, runs // 4))]
    summary("disk full under %s at the write-back (%s call)" % (name, "remote" if remote else "local"), rows)

# 5. The drop file cannot be opened for the write-back (a directory in its
# place), and the call ends by the caller's hang-up, or by inactivity (the
# clock 120 times as fast).
for what, extra in (("caller hangs up", None), ("inactivity", {"TESSRA_CLOCK_RATE": "120"})):
    rows = []
    for i in range(max(3, runs // 4)):
        reset_files()
        port = free_port()
        p = start(port, extra)
        c = connect(port)
        drain(c, 0.2)
        os.unlink(drop)
        os.mkdir(drop)
        t0 = time.perf_counter()
        if extra is None:
            c.close()
        else:
            drain(c, 5)
            c.close()
        code = wait_exit(p)
        rows.append(("%s (want 5)" % code, None, "a directory in its place"))
        os.rmdir(drop)
    summary("write-back cannot open its file, then " + what, rows)
EOF2
