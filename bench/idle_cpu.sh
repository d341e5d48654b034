#!/usr/bin/env bash
# Runs the door on the bundled example in a terminal (tmux), leaves it
# waiting for a key for a few seconds, and prints the CPU time it used then.
# Usage: bench/idle_cpu.sh [path/to/vrmdsp] [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$root/build/vrmdsp}")"
seconds="${2:-5}"
session="tessra-idle-$$"
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
[ -x "$binary" ] || { echo "no door binary at $binary" >&2; exit 1; }

tmux new-session -d -s "$session" -x 80 -y 25 -c "$root/examples" "TESSRA_CONSOLE=auto exec '$binary'"
trap 'tmux kill-session -t "$session" 2>/dev/null || true' EXIT
pid=""
for _ in $(seq 50); do
  pid="$(tmux list-panes -t "$session" -F '#{pane_pid}' 2>/dev/null || true)"
  [ -n "$pid" ] && [ -r "/proc/$pid/stat" ] && break
  sleep 0.1
done
[ -n "$pid" ] || { echo "the door did not start" >&2; exit 1; }
sleep 1  # let it draw the first screen and reach the key wait

ticks="$(getconf CLK_TCK)"
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before="$(cpu)"
sleep "$seconds"
after="$(cpu)"
used=$((after - before))
awk -v u="$used" -v t="$ticks" -v s="$seconds" \
  'BEGIN { printf "idle door: %.2f s of CPU in %d s (%.2f%%)\n", u / t, s, 100 * u / t / s }'
