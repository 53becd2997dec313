#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a short fixed time
# from the generated seeds. Fails on any crash, leak, sanitizer report, input
# slower than 10 s or memory blow-up: no single allocation may exceed 32 MiB
# (the inputs are a few KiB, so nothing may be sized from a header's claims).
#   fuzz/run-smoke.sh [SECONDS_PER_TARGET]   (default 25)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-25}"
build=build-fuzz

CC="${CC_FUZZ:-clang}" CXX="${CXX_FUZZ:-clang++}" cmake -S . -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONALYX_FUZZ=ON \
  -DTONALYX_BUILD_LAUNCHER=OFF -DTONALYX_BUILD_BENCHMARKS=OFF
declare -A seeds=(
  [decode_wav_fuzzer]=wav [decode_mp3_fuzzer]=mp3 [chunk_walker_fuzzer]=wav
  [loudness_fuzzer]=wav [detect_key_fuzzer]=wav
  [ui_protocol_fuzzer]=protocol [unpacker_fuzzer]=archive)
targets=(decode_wav_fuzzer decode_mp3_fuzzer chunk_walker_fuzzer loudness_fuzzer
         detect_key_fuzzer ui_protocol_fuzzer unpacker_fuzzer)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

fuzz="$build/fuzz"
mkdir -p "$fuzz/artifacts"
for target in "${targets[@]}"; do
  # A fresh working corpus each run: the smoke run is bounded and repeatable.
  corpus="$fuzz/corpus/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  log="$fuzz/$target.log"
  echo "== $target (${seconds} s)"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$fuzz/$target" "$corpus" "$fuzz/seeds/${seeds[$target]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=32 \
      -print_final_stats=1 -artifact_prefix="$fuzz/artifacts/$target-" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "FAILED: $target; the input is in $fuzz/artifacts/"
    exit 1
  fi
  grep -E 'DONE|stat::(average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
done
