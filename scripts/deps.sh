#!/usr/bin/env bash
# Installs what the build and the tests need beyond the machine's toolchain.
set -euo pipefail
need=()
pkg-config --exists libtelnet 2>/dev/null || need+=(libtelnet-dev)
command -v sz >/dev/null 2>&1 || need+=(lrzsz)
command -v telnet >/dev/null 2>&1 || need+=(telnet)
command -v socat >/dev/null 2>&1 || need+=(socat)
command -v tmux >/dev/null 2>&1 || need+=(tmux)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
