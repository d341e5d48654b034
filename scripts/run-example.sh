#!/usr/bin/env bash
# Builds the door and its tools (vrmdsp, tessra-door, tessra-attach, hcyrec;
# not the tests) and runs the door locally in this terminal on the bundled
# example. Arguments go to the door (vrmdsp -?, -T ...).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
./scripts/deps.sh --door
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vrmdsp tessra-door tessra-attach hcyrec
# The door runs in its own directory, where VRM_DSP1.CFG is.
cd "$root/examples"
exec "$root/build/vrmdsp" "$@"
