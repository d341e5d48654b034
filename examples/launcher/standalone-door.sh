#!/bin/sh
# A stand-alone telnet door: one caller on stdin/stdout (socat EXEC:,
# systemd Accept=yes with StandardInput=socket, inetd). Takes the first free
# node of 1..NODES, writes a guest DOOR32.SYS for it (comm type 2: the door
# speaks telnet on stdin/stdout) and runs the launcher; ends with its code
# (0 when every node is busy and the caller has been told so).
#
# usage: standalone-door.sh [--utf8 | --utf8=auto | --cp437]
#   --utf8=auto (the default) lets the telnet client's terminal type decide
#   between UTF-8 and code page 437; --utf8 always translates; --cp437 never.
# Settings (environment): DOOR_DIR (the door's own directory, with
# VRM_DSP1.CFG), BOARD (the board configuration, DOOR_DIR/HALCYON.CF),
# STATE (the launcher's state directory, DOOR_DIR/state), TESSRA (the
# directory holding tessra-door, else tessra-door from PATH), NODES (20), or
# NODE for one node only (a service per node).
set -eu
utf8=--utf8=auto
for arg in "$@"; do
  case $arg in
    --utf8 | --utf8=auto) utf8=$arg ;;
    --cp437) utf8= ;;
    *) echo "standalone-door.sh: unknown option $arg (--utf8, --utf8=auto or --cp437)" >&2; exit 1 ;;
  esac
done
DOOR_DIR=${DOOR_DIR:-/srv/door}
BOARD=${BOARD:-$DOOR_DIR/HALCYON.CF}
STATE=${STATE:-$DOOR_DIR/state}
NODES=${NODES:-20}
first=1
if [ -n "${NODE:-}" ]; then
  first=$NODE
  NODES=$NODE
fi
if [ -n "${TESSRA:-}" ]; then
  launcher=$TESSRA/tessra-door
else
  launcher=$(command -v tessra-door) || { echo "standalone-door.sh: tessra-door is not on PATH; set TESSRA" >&2; exit 1; }
fi
mkdir -p "$STATE"
# inetd hands the caller's socket over as stdin, stdout and stderr: the
# door's messages for the sysop must not reach the caller, so they go to a
# log in the state directory instead.
if [ -S /proc/self/fd/0 ] && [ /proc/self/fd/2 -ef /proc/self/fd/0 ]; then
  exec 2>>"$STATE/stderr.log"
fi
cd "$DOOR_DIR"
drop=$(mktemp "$STATE/door32.XXXXXX")
# The drop file goes at every end. A signal (socat or the terminal ending
# the calls) reaches the door too; the shell takes its own only after the
# door has ended in order, then removes the file and ends the same way.
trap 'rm -f "$drop"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
n=$first
while [ "$n" -le "$NODES" ]; do
  # flock holds node N's claim while the door runs; 75 means taken.
  code=0
  flock -n -E 75 "$STATE/claim.$n" sh -c '
    printf "2\r\n0\r\n0\r\nTessra stand-alone\r\n1\r\nGUEST\r\nGUEST\r\n10\r\n60\r\n1\r\n%s\r\n" "$1" > "$2"
    exec "$3" --stdio $6 --board "$4" --state "$5" "$2"
  ' node "$n" "$drop" "$launcher" "$BOARD" "$STATE" "$utf8" || code=$?
  [ "$code" -ne 75 ] && exit "$code"
  n=$((n + 1))
done
if [ -n "${NODE:-}" ]; then
  printf 'Node %s is busy, call again later.\r\n' "$NODE"
else
  printf 'All %s nodes are busy, call again later.\r\n' "$NODES"
fi
# A refusal told to the caller is a normal end: socat takes a child's
# non-zero exit for an error and stops at once, which can cut this line off.
exit 0
