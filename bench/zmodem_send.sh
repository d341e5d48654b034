#!/usr/bin/env bash
# The door sending 10 MB and 50 MB of random data with Alt-Z to lrzsz's rz
# over loopback TCP, beside lrzsz's own sz sending the same file to another
# rz over loopback TCP in the same run. Prints both throughputs, their ratio
# and the CPU time per megabyte of the door and of sz, and of the rz each sends to
# (the goal: a ratio of at least 1.1, and no more CPU per megabyte than sz).
# RUNS=N repeats each size N times and prints min/median/max of each figure.
# SLOW_KBPS=N adds a run with a receiver that takes only N kB/s, to show the
# door's CPU while it waits for the line (it should stay near nothing).
# Usage: bench/zmodem_send.sh [build directory] [sizes in MB...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 50)
. "$root/bench/remote_site.sh"
remote_check_tools
command -v rz >/dev/null && command -v sz >/dev/null || { echo "lrzsz (rz, sz) is needed" >&2; exit 1; }
trap remote_site_cleanup EXIT
remote_site_make
printf '1\r\nN\r\nPress a key\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'first\r\n' >"$site/door/VRM_DSP2.CFG"
printf 'Welcome\r\n' >"$site/door/FIRST.ANS"

python3 - "$build/vrmdsp" "$site" "${sizes[@]}" <<'EOF'
import os, pty, socket, subprocess, sys, threading, time, filecmp, shutil

vrmdsp, site = sys.argv[1], sys.argv[2]
sizes = [int(s) for s in sys.argv[3:]]

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def cpu_secs(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def connect(port):
    deadline = time.time() + 20
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            if time.time() > deadline: raise
            time.sleep(0.02)

def read_until(sock, text):
    got = b""
    while not got.endswith(text):
        c = sock.recv(1)
        if not c: raise SystemExit("line closed before " + repr(text))
        got += c

def throttle(door_sock, kbps):
    # A receiver's end that takes at most kbps kB/s from the door.
    a, b = socket.socketpair()
    def down():
        try:
            while True:
                t = time.time()
                data = door_sock.recv(kbps * 10)
                if not data: break
                b.sendall(data)
                time.sleep(max(0.0, 0.01 - (time.time() - t)))
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    def up():
        try:
            while True:
                data = b.recv(65536)
                if not data: break
                door_sock.sendall(data)
        except OSError:
            pass
    threading.Thread(target=down, daemon=True).start()
    threading.Thread(target=up, daemon=True).start()
    return a

def door_send(path, recv, kbps=0):
    port = free_port()
    env = dict(os.environ, TESSRA_CONSOLE="auto", TERM="xterm", TZ="UTC", HALCYONBB=site + "/bbs",
               TESSRA_COM1=f"tcp-listen:127.0.0.1:{port}")
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(site + "/door")
        # BENCH_WRAP runs the door under a profiler, e.g. "perf record -g -o /tmp/perf.data --".
        wrap = os.environ.get("BENCH_WRAP", "").split()
        os.execvpe((wrap + [vrmdsp])[0], wrap + [vrmdsp], env)
    stop = False
    def drain():  # the sysop's terminal must be read, or the door waits on it
        while not stop:
            try: os.read(master, 65536)
            except OSError: return
    threading.Thread(target=drain, daemon=True).start()
    sock = connect(port)
    read_until(sock, b"Press a key")
    time.sleep(0.3)
    os.write(master, b"\x1bz"); time.sleep(0.3)
    os.write(master, path.encode() + b"\r")
    read_until(sock, b"rz\r")
    line = throttle(sock, kbps) if kbps else sock
    cpu0, t0 = cpu_secs(pid), time.time()
    rz = subprocess.Popen(["rz", "-q"], stdin=line.fileno(), stdout=line.fileno(), stderr=subprocess.DEVNULL, cwd=recv)
    _, status, usage = os.wait4(rz.pid, 0)
    wall, cpu = time.time() - t0, cpu_secs(pid) - cpu0
    sock.send(b"x")
    os.waitpid(pid, 0)
    stop = True
    sock.close()
    return wall, cpu, os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime

def sz_send(path, recv):
    listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(1)
    port = listener.getsockname()[1]
    sender = socket.create_connection(("127.0.0.1", port))
    receiver, _ = listener.accept()
    t0 = time.time()
    rz = subprocess.Popen(["rz", "-q"], stdin=receiver.fileno(), stdout=receiver.fileno(), stderr=subprocess.DEVNULL, cwd=recv)
    sz = subprocess.Popen(["sz", "-q", path], stdin=sender.fileno(), stdout=sender.fileno(), stderr=subprocess.DEVNULL)
    _, status, rz_usage = os.wait4(rz.pid, 0)
    wall = time.time() - t0
    _, _, usage = os.wait4(sz.pid, 0)
    for s in (sender, receiver, listener): s.close()
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status), rz_usage.ru_utime + rz_usage.ru_stime

runs = int(os.environ.get("RUNS", "1"))

def spread(values, fmt):
    v = sorted(values)
    return "/".join(fmt.format(x) for x in (v[0], v[len(v) // 2], v[-1]))

for mb in sizes:
    name = f"R{mb}MB.BIN"
    path = os.path.join(site, "door", name)
    with open(path, "wb") as f: f.write(os.urandom(mb * 1000 * 1000))
    rows = []
    for run in range(runs):
        for tag in ("door", "sz"):
            d = os.path.join(site, "recv-" + tag)
            shutil.rmtree(d, ignore_errors=True); os.mkdir(d)
        dwall, dcpu, drc, drz = door_send(path, os.path.join(site, "recv-door"))
        swall, scpu, src, srz = sz_send(path, os.path.join(site, "recv-sz"))
        ok_door = drc == 0 and filecmp.cmp(path, os.path.join(site, "recv-door", name.lower()), shallow=False)
        ok_sz = src == 0 and filecmp.cmp(path, os.path.join(site, "recv-sz", name), shallow=False)
        door_rate, sz_rate = mb / dwall, mb / swall
        row = dict(door=door_rate, sz=sz_rate, ratio=door_rate / sz_rate, dcpu=1000 * dcpu / mb,
                   scpu=1000 * scpu / mb, drz=1000 * drz / mb, srz=1000 * srz / mb)
        rows.append(row)
        print(f"{mb:3d} MB  door {door_rate:7.2f} MB/s ({dwall:6.2f} s, CPU {row['dcpu']:5.1f} ms/MB, its rz {row['drz']:4.1f}, intact {ok_door})   "
              f"sz {sz_rate:7.2f} MB/s ({swall:6.2f} s, CPU {row['scpu']:5.1f} ms/MB, its rz {row['srz']:4.1f}, intact {ok_sz})   "
              f"ratio {row['ratio']:4.2f}", flush=True)
    if runs > 1:
        col = lambda k: [r[k] for r in rows]
        print(f"{mb:3d} MB  min/median/max of {runs} runs (load {os.getloadavg()[0]:.1f}):  "
              f"door {spread(col('door'), '{:.0f}')} MB/s, CPU {spread(col('dcpu'), '{:.1f}')} ms/MB   "
              f"sz {spread(col('sz'), '{:.0f}')} MB/s, CPU {spread(col('scpu'), '{:.1f}')} ms/MB   "
              f"ratio {spread(col('ratio'), '{:.2f}')}", flush=True)
        print(f"{mb:3d} MB  median ratio {sorted(col('ratio'))[len(rows) // 2]:4.2f} of {runs} runs", flush=True)
    os.remove(path)

kbps = int(os.environ.get("SLOW_KBPS", "0"))
if kbps:
    name = "SLOW.BIN"
    path = os.path.join(site, "door", name)
    with open(path, "wb") as f: f.write(os.urandom(kbps * 1000 * 10))
    d = os.path.join(site, "recv-slow"); os.mkdir(d)
    wall, cpu, rc, _ = door_send(path, d, kbps)
    ok = rc == 0 and filecmp.cmp(path, os.path.join(d, name.lower()), shallow=False)
    print(f"slow receiver at {kbps} kB/s: {wall:5.1f} s, door CPU {cpu:4.2f} s ({100 * cpu / wall:4.1f} %), intact {ok}")
EOF
