#!/usr/bin/env bash
# Builds the door and runs it locally in this terminal on the bundled example.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
./scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vrmdsp
cd "$root/examples"
exec "$root/build/vrmdsp" "$@"
