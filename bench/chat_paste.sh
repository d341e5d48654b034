#!/usr/bin/env bash
# Text a caller pastes into the sysop's chat: the door runs in a terminal
# (tmux) with a caller on loopback TCP; the sysop opens the chat with Alt-C,
# the caller sends a 46-character line at once, and the time until all of it
# has come back echoed is measured at the caller. Goal: under 500 ms (a chat
# that waited a tick per character takes seconds).
# Usage: bench/chat_paste.sh [build directory] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
runs="${2:-5}"
. "$root/bench/remote_site.sh"
remote_check_tools
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
session="tessra-chat-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; remote_site_cleanup; }
trap cleanup EXIT
remote_site_make

printf '1\r\nN\r\nPress a key\r\n' >"$site/door/VRM_DSP1.CFG"
printf 'first\r\n' >"$site/door/VRM_DSP2.CFG"
printf 'The first screen.\r\n' >"$site/door/FIRST.ASC"
printf 'Chat start\r\n' >"$site/door/CHATSTART.ASC"
printf 'Chat end\r\n' >"$site/door/CHATEND.ASC"

for run in $(seq "$runs"); do
  port="$(remote_free_port)"
  tmux new-session -d -s "$session" -x 80 -y 25 -c "$site/door" \
    "TESSRA_CONSOLE=auto TERM=xterm HALCYONBB='$site/bbs' TESSRA_COM1=tcp-listen:127.0.0.1:$port exec '$build/vrmdsp'"
  PYTHONPATH="$root/bench" python3 - "$port" "$session" <<'EOF'
import re, socket, subprocess, sys, time
import remote_caller
port, session = int(sys.argv[1]), sys.argv[2]
s = remote_caller.connect(port, nodelay=True)
def read_until(text, got=b""):
    while text not in got:
        chunk = s.recv(65536)
        if not chunk: sys.exit("the door hung up early")
        got += chunk
    return got
read_until(b"Press a key")
subprocess.run(["tmux", "send-keys", "-t", session, "M-c"], check=True)
read_until(b"Chat start\r\n")
text = b"The quick brown fox jumps over the lazy dog 46"
t0 = time.monotonic()
s.sendall(text)
got = b""
while text not in re.sub(rb"\x1b\[[0-9;]*m", b"", got):
    chunk = s.recv(65536)
    if not chunk: sys.exit("the door hung up early")
    got += chunk
print("%.3f" % ((time.monotonic() - t0) * 1000))
s.sendall(b"\x1b")
read_until(b"Chat end\r\n")
s.sendall(b"x")
while s.recv(4096):
    pass
EOF
  tmux kill-session -t "$session" 2>/dev/null || true
done | sort -n | awk '{ v[NR] = $1 } END {
  med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "46 pasted characters echoed: %d runs, median %.1f ms, max %.1f ms (goal under 500 ms: %s)\n",
    NR, med, v[NR], v[NR] < 500 ? "met" : "MISSED" }'
