#!/usr/bin/env bash
# Builds the libFuzzer programs with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (the library instrumented for coverage too) and
# runs each target until it has executed RUNS inputs or SECONDS seconds have
# passed, whichever comes first, at most JOBS targets at a time.
#
#   fuzz/run.sh [target ...]        all targets when none is named
#
# Settings (environment): RUNS (default 10000000), SECONDS_EACH (3600),
# JOBS (4), OUT (build-fuzz/runs). Each target works on a copy of its seed
# corpus in $OUT/<target>/corpus; the log is $OUT/<target>/log, a crash or
# other finding is kept in $OUT/<target>/ as crash-*, leak-*, timeout-* or
# oom-*. At the end a table gives per target the inputs executed, the time,
# the coverage (cov: edges, ft: features) and the findings. New inputs worth
# keeping as seeds can be reduced with -merge=1 into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-10000000}
seconds=${SECONDS_EACH:-3600}
jobs=${JOBS:-4}
build=build-fuzz
out=${OUT:-$build/runs}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSRA_FUZZ=ON -DTESSRA_SANITIZE=ON >/dev/null
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

run_one() {
  local t=$1 dir="$out/$1"
  mkdir -p "$dir/corpus"
  cp -n fuzz/corpus/"$t"/* "$dir/corpus/" 2>/dev/null || true
  local start end
  start=$(date +%s)
  # detect_leaks stays on: a fuzz input must not leak either.
  (cd "$dir" && ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 TESSRA_CONSOLE=none \
    "$root/$build/$t" -runs="$runs" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 corpus >log 2>&1) || true
  end=$(date +%s)
  echo $((end - start)) >"$dir/seconds"
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

printf '%-24s %12s %8s %8s %8s  %s\n' target inputs seconds cov ft findings
for t in "${targets[@]}"; do
  dir="$out/$t"
  log="$dir/log"
  inputs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || true)
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || true)
  findings=$(cd "$dir" && ls crash-* leak-* timeout-* oom-* 2>/dev/null | tr '\n' ' ' || true)
  printf '%-24s %12s %8s %8s %8s  %s\n' "$t" "${inputs:-?}" "$(cat "$dir/seconds" 2>/dev/null || echo ?)" \
    "${cov:-?}" "${ft:-?}" "${findings:-none}"
done
