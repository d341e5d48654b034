#!/usr/bin/env bash
# Installs, on Debian or Ubuntu, what the build and the tests need beyond a
# C++ compiler (build-essential): cmake, pkg-config and libtelnet for the
# door; GoogleTest, Google Benchmark and the peer programs the tests call
# for the tests. Runs apt-get as root, else through sudo; installs nothing
# that is there already.
#   scripts/deps.sh          everything
#   scripts/deps.sh --door   only what the door and its tools need
set -euo pipefail
door_only=false
case "${1:-}" in
  "") ;;
  --door) door_only=true ;;
  *) echo "usage: scripts/deps.sh [--door]" >&2; exit 1 ;;
esac

need=()
# A package is needed when its test says the thing is missing.
want() {  # want PACKAGE TEST...
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || need+=("$package")
}
has_header() { [ -e "/usr/include/$1" ]; }

want cmake command -v cmake
want pkg-config command -v pkg-config
want libtelnet-dev has_header libtelnet.h
if ! $door_only; then
  want libgtest-dev has_header gtest/gtest.h
  want libgmock-dev has_header gmock/gmock.h
  want libbenchmark-dev has_header benchmark/benchmark.h
  want lrzsz command -v sz
  want telnet command -v telnet
  want socat command -v socat
  want tmux command -v tmux
  want dpkg-dev command -v dpkg-shlibdeps
fi

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "deps.sh: apt-get not found; install these yourself: ${need[*]}" >&2
  exit 1
fi
run=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "deps.sh: not root and no sudo; as root run: apt-get install ${need[*]}" >&2
    exit 1
  fi
  run=(sudo)
fi
echo "deps.sh: installing ${need[*]}" >&2
"${run[@]}" apt-get update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
