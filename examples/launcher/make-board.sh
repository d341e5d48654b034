#!/bin/sh
# Makes the example board configuration HALCYON.CF from board.txt with hcyrec.
# usage: make-board.sh [HCYREC] [OUTPUT]
# (an installed copy: make-board.sh hcyrec /srv/door/HALCYON.CF)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# The source tree's build, else the installed hcyrec.
default=$here/../../build/hcyrec
[ -x "$default" ] || default=hcyrec
hcyrec=${1:-$default}
out=${2:-$here/HALCYON.CF}
rm -f "$out"
"$hcyrec" write boardconfig "$out" < "$here/board.txt"
echo "wrote $out"
