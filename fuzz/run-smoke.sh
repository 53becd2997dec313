#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/) and runs every target that
# build lists for a short fixed time from the generated seeds, as many at
# once as there are cores. Fails on any crash,
# leak, sanitizer report, input slower than 10 s or memory blow-up: no single
# allocation may exceed 32 MiB (the inputs are a few KiB, so nothing may be
# sized from a header's claims).
#   fuzz/run-smoke.sh [SECONDS_PER_TARGET]   (default 25)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-25}"

scripts/configure-sanitizer-build.sh fuzz
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets

fuzz=build-fuzz/fuzz
mapfile -t lines <"$fuzz/targets.txt"
mkdir -p "$fuzz/artifacts"

run_target() {
  local target="$1" seeds="$2"
  # A fresh working corpus each run: the smoke run is bounded and repeatable.
  local corpus="$fuzz/corpus/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$fuzz/$target" "$corpus" "$fuzz/seeds/$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=32 \
    -print_final_stats=1 -artifact_prefix="$fuzz/artifacts/$target-" >"$fuzz/$target.log" 2>&1
}

report() {
  local target="$1" status="$2"
  local log="$fuzz/$target.log"
  echo "== $target (${seconds} s)"
  if [[ "$status" -ne 0 ]]; then
    tail -n 60 "$log"
    echo "FAILED: $target; the input is in $fuzz/artifacts/"
    return 1
  fi
  grep -E 'DONE|stat::(average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
}

# Batches of one target per core; each target keeps its full time.
batch="$(nproc)"
failed=0
for ((first = 0; first < ${#lines[@]}; first += batch)); do
  names=()
  pids=()
  for line in "${lines[@]:first:batch}"; do
    read -r target seeds <<<"$line"
    run_target "$target" "$seeds" &
    names+=("$target")
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    report "${names[$i]}" "$status" || failed=1
  done
  if [[ "$failed" -ne 0 ]]; then
    exit 1
  fi
done
