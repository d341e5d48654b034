#!/usr/bin/env bash
# Alt-Z sending a file to lrzsz's rz over a bad line: a relay that carries
# 115,200 bit/s (11,520 bytes a second each way, small buffers like a modem's)
# and changes one byte in every 20,000 on the way to rz. lrzsz's sz sends the
# same file through the same kind of relay in the same run. Prints each
# sender's time, its efficiency (file bytes over what the line could carry
# in that time) and whether the file arrived intact.
# Usage: bench/zmodem_noisy_line.sh [build directory] [size in KB] [bytes per error]
# LINE_OPTIONS=",baud=115200" paces the door's own UART as well.
# UNPACED=1 makes the relay carry as fast as both ends go (a fast caller on
# a bad network; bytes per error 0 changes none), and prints MB/s instead of
# the efficiency. DROP_AT=N also loses 4096 bytes once, from the Nth on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
kb="${2:-400}"
every="${3:-20000}"
. "$root/bench/remote_site.sh"
remote_check_tools
command -v rz >/dev/null && command -v sz >/dev/null || { echo "lrzsz (rz, sz) is needed" >&2; exit 1; }
trap remote_site_cleanup EXIT
remote_site_make
printf '1\r\nN\r\nPress a key\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'first\r\n' >"$site/door/VRM_DSP2.CFG"
printf 'Welcome\r\n' >"$site/door/FIRST.ANS"

python3 - "$build/vrmdsp" "$site" "$kb" "$every" "${LINE_OPTIONS:-}" <<'EOF'
import os, pty, socket, subprocess, sys, threading, time, filecmp, shutil

vrmdsp, site, kb, every, options = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
UNPACED = os.environ.get("UNPACED", "") not in ("", "0")
DROP_AT, DROP_LEN = int(os.environ.get("DROP_AT", "-1")), 4096
RATE = 11520  # bytes a second at 115,200 bit/s, 8N1
TICK = 0.01

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def connect(port):
    deadline = time.time() + 20
    while True:
        try:
            s = socket.socket()
            if not UNPACED: s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # a modem holds little
            s.connect(("127.0.0.1", port))
            return s
        except OSError:
            if time.time() > deadline: raise
            time.sleep(0.02)

def read_until(sock, text):
    got = b""
    while not got.endswith(text):
        c = sock.recv(1)
        if not c: raise SystemExit("line closed before " + repr(text))
        got += c

def relay(sender):
    # The line: paced both ways, one byte in `every` changed towards rz.
    a, b = socket.socketpair()
    state = {"passed": 0, "changed": 0, "dropped": 0, "stop": False}
    def spoil(data):
        out = bytearray(data)
        start = state["passed"]
        if every > 0:
            for i in range((every // 2 - start) % every, len(out), every):
                out[i] ^= 0x21; state["changed"] += 1
        state["passed"] += len(out)
        if DROP_AT >= 0 and start < DROP_AT + DROP_LEN and start + len(out) > DROP_AT:
            lo, hi = max(0, DROP_AT - start), min(len(out), DROP_AT + DROP_LEN - start)
            state["dropped"] += hi - lo
            del out[lo:hi]
        return bytes(out)
    def carry(src, dst, corrupt):
        try:
            while not state["stop"]:
                src.settimeout(0.05)
                try:
                    data = src.recv(1 << 20)
                except socket.timeout:
                    continue
                if not data: break
                dst.sendall(spoil(data) if corrupt else data)
        except OSError:
            pass
    def pace(src, dst, corrupt):
        budget, last = 0.0, time.time()
        try:
            while not state["stop"]:
                now = time.time()
                budget = min(budget + (now - last) * RATE, RATE * TICK * 4)
                last = now
                if budget < 1:
                    time.sleep(TICK); continue
                src.settimeout(0.05)
                try:
                    data = src.recv(int(budget))
                except socket.timeout:
                    continue
                if not data: break
                budget -= len(data)
                dst.sendall(spoil(data) if corrupt else data)
        except OSError:
            pass
    run = carry if UNPACED else pace
    threading.Thread(target=run, args=(sender, b, True), daemon=True).start()
    threading.Thread(target=run, args=(b, sender, False), daemon=True).start()
    return a, state

def run_rz(line, recv):
    log = open(recv + ".rz.log", "w")
    return subprocess.Popen(["rz", "-v"], stdin=line.fileno(), stdout=line.fileno(), stderr=log, cwd=recv)

def door_send(path, recv):
    port = free_port()
    env = dict(os.environ, TESSRA_CONSOLE="auto", TERM="xterm", HALCYONBB=site + "/bbs",
               TESSRA_COM1=f"tcp-listen:127.0.0.1:{port}{options}")
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(site + "/door")
        os.execvpe(vrmdsp, [vrmdsp], env)
    stop = False
    def drain():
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
    line, state = relay(sock)
    t0 = time.time()
    rz = run_rz(line, recv)
    rz.wait()
    wall = time.time() - t0
    state["stop"] = True
    time.sleep(3)  # the door's notice
    sock.send(b"x")
    os.waitpid(pid, 0)
    stop = True
    sock.close()
    return wall, rz.returncode, state["changed"], state["dropped"]

def sz_send(path, recv):
    listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(1)
    sender = connect(listener.getsockname()[1])
    receiver, _ = listener.accept()
    line, state = relay(receiver)
    t0 = time.time()
    rz = run_rz(line, recv)
    sz = subprocess.Popen(["sz", "-q", path], stdin=sender.fileno(), stdout=sender.fileno(), stderr=subprocess.DEVNULL)
    rz.wait()
    wall = time.time() - t0
    try: sz.wait(timeout=30)
    except subprocess.TimeoutExpired: sz.kill()
    state["stop"] = True
    for s in (sender, receiver, listener): s.close()
    return wall, rz.returncode, state["changed"], state["dropped"]

name = f"N{kb}KB.BIN"
path = os.path.join(site, "door", name)
with open(path, "wb") as f: f.write(os.urandom(kb * 1000))
for tag, send, got in (("door", door_send, name.lower()), ("sz  ", sz_send, name)):
    d = os.path.join(site, "recv-" + tag.strip())
    shutil.rmtree(d, ignore_errors=True); os.mkdir(d)
    wall, rc, changed, dropped = send(path, d)
    ok = rc == 0 and filecmp.cmp(path, os.path.join(d, got), shallow=False)
    speed = f"{kb / 1000 / wall:7.1f} MB/s" if UNPACED else f"efficiency {100 * kb * 1000 / (wall * RATE):5.1f} %"
    print(f"{tag} {kb} KB, 1 byte in {every} changed ({changed} in all, {dropped} lost): {wall:6.1f} s, "
          f"{speed}, rz {rc}, intact {ok}", flush=True)
    if not ok:
        with open(d + ".rz.log") as f: print("  rz said: " + " | ".join(f.read().split("\n")[-6:]), flush=True)
EOF
