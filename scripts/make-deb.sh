#!/usr/bin/env bash
# Builds the Debian package tessra_<version>_<arch>.deb: an optimised build of
# the door and its tools alone in build-deb/, then cpack. Prints the
# package's path; lintian checks it when it is installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
./scripts/deps.sh --door
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DTESSRA_BENCHMARKS=OFF >/dev/null
cmake --build build-deb -j"$(nproc)"
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/tessra_*.deb)
echo "$root/$deb"
if command -v lintian >/dev/null 2>&1; then
  lintian "$deb"
fi
