#!/bin/sh
# A stand-alone telnet door: one caller on stdin/stdout (socat EXEC:,
# systemd Accept=yes with StandardInput=socket, inetd). Takes the first free
# node of 1..NODES, writes a guest DOOR32.SYS for it (comm type 2: the door
# speaks telnet on stdin/stdout) and runs the launcher; ends with its code
# (0 when every node is busy and the caller has been told so).
set -eu
DOOR_DIR=${DOOR_DIR:-/srv/door}
STATE=${STATE:-$DOOR_DIR/state}
TESSRA=${TESSRA:-/opt/tessra}
NODES=${NODES:-20}
cd "$DOOR_DIR"
mkdir -p "$STATE"
drop=$(mktemp "$STATE/door32.XXXXXX")
trap 'rm -f "$drop"' EXIT
n=1
while [ "$n" -le "$NODES" ]; do
  # flock holds node N's claim while the door runs; 75 means taken.
  code=0
  flock -n -E 75 "$STATE/claim.$n" sh -c '
    printf "2\r\n0\r\n0\r\nTessra stand-alone\r\n1\r\nGUEST\r\nGUEST\r\n10\r\n60\r\n1\r\n%s\r\n" "$1" > "$2"
    exec "$3/tessra-door" --stdio --board "$4/HALCYON.CF" --state "$5" "$2"
  ' node "$n" "$drop" "$TESSRA" "$DOOR_DIR" "$STATE" || code=$?
  [ "$code" -ne 75 ] && exit "$code"
  n=$((n + 1))
done
printf 'All %s nodes are busy, call again later.\r\n' "$NODES"
# A refusal told to the caller is a normal end: socat takes a child's
# non-zero exit for an error and stops at once, which can cut this line off.
exit 0
