# Shared by the bench/remote_*.sh scripts (sourced, not run): a temporary BBS
# with the drop file and board configuration of a remote ANSI caller on COM1,
# a door directory, and a start of the door on a tcp-listen port.
# Expects: root (the source tree), build (the build directory).

remote_site_make() {
  site="$(mktemp -d /tmp/tessra-bench-XXXXXX)"
  mkdir -p "$site/bbs" "$site/door"
  printf 'userName = BENCH CALLER\ncomPortNumber = 1\nansiFlag = 1\nlocalFlag = 0\nminutesLeft = 60\npageLength = 24\n' |
    "$build/hcyrec" write dropfile "$site/bbs/HCYDOOR.DA0"
  printf 'boardName = BENCH BBS\n' | "$build/hcyrec" write boardconfig "$site/bbs/HALCYON.CF0"
}

remote_site_cleanup() {
  if [ -n "${door_pid:-}" ]; then kill "$door_pid" 2>/dev/null || true; wait "$door_pid" 2>/dev/null || true; fi
  [ -n "${site:-}" ] && rm -rf "$site"
}

# A TCP port on 127.0.0.1 that nothing listens on now.
remote_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Starts the door in the background on tcp-listen:127.0.0.1:$1; sets door_pid.
# LINE_OPTIONS (",utf8", ",telnet" ...) are added to the line's setting.
remote_door_start() {
  (cd "$site/door" && exec env TESSRA_CONSOLE=none HALCYONBB="$site/bbs" \
    TESSRA_COM1="tcp-listen:127.0.0.1:$1${LINE_OPTIONS:-}" "$build/vrmdsp" >"$site/door.log" 2>&1) &
  door_pid=$!
}

remote_check_tools() {
  command -v python3 >/dev/null || { echo "python3 is needed for the caller" >&2; exit 1; }
  [ -x "$build/vrmdsp" ] && [ -x "$build/hcyrec" ] || { echo "no vrmdsp/hcyrec in $build" >&2; exit 1; }
}
