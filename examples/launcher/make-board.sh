#!/bin/sh
# Makes the example board configuration HALCYON.CF from board.txt with hcyrec.
# usage: make-board.sh [HCYREC] [OUTPUT]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
hcyrec=${1:-$here/../../build/hcyrec}
out=${2:-$here/HALCYON.CF}
rm -f "$out"
"$hcyrec" write boardconfig "$out" < "$here/board.txt"
echo "wrote $out"
