#!/usr/bin/env bash
# The sysop's list of nodes: tessra-attach --list over a state directory of N
# nodes, each with the status file of a live process (a sleep standing for
# the door; the list reads files and /proc only, so what runs behind the file
# does not change the figure). Prints the time of one whole list and per
# node, the mean over RUNS lists. Goal: a few milliseconds a node at most.
# Usage: bench/node_list.sh [build directory] [nodes] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
nodes="${2:-100}"
runs="${3:-20}"
[ -x "$build/tessra-attach" ] || { echo "no tessra-attach in $build" >&2; exit 1; }
state="$(mktemp -d /tmp/tessra-list-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT
for n in $(seq 1 "$nodes"); do
  sleep 600 &
  pid=$!
  pids+=("$pid")
  started=$(sed 's/.*) //' "/proc/$pid/stat" | cut -d' ' -f20)
  mkdir -p "$state/node$n"
  printf 'tessra-status 1\npid %s\nstarted %s\nuser CALLER %s\nleft 45\nlastkey %s\nsysop 0\nscreen Main menu\n' \
    "$pid" "$started" "$n" "$(date +%s)" >"$state/node$n/status"
done
listed=$("$build/tessra-attach" --list "$state" | tail -n +2 | wc -l)
[ "$listed" -eq "$nodes" ] || { echo "listed $listed of $nodes nodes" >&2; exit 1; }
start=$(date +%s%N)
for _ in $(seq 1 "$runs"); do "$build/tessra-attach" --list "$state" >/dev/null; done
end=$(date +%s%N)
python3 - "$start" "$end" "$runs" "$nodes" <<'PY'
import sys
start, end, runs, nodes = map(int, sys.argv[1:])
per_list_ms = (end - start) / runs / 1e6
print(f"nodes {nodes}: {per_list_ms:.2f} ms a list (program start included), "
      f"{per_list_ms / nodes * 1000:.1f} us a node")
PY
