#!/usr/bin/env bash
# Checks the formatting, runs every test in the normal build (the Python
# package's tests among them), then everything again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the library's concurrency tests under
# ThreadSanitizer, and finally a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# The house style first: it takes seconds.
scripts/check-format.sh

scripts/build.sh
ctest --test-dir build --output-on-failure

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONALYX_SANITIZE=ON \
  -DTONALYX_BUILD_BENCHMARKS=OFF
# The launcher's platform libraries keep some memory until exit; only those
# leaks are suppressed (also while the build runs its packer and lists tests).
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-platform.supp:print_suppressions=0"
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure
unset LSAN_OPTIONS

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONALYX_SANITIZE_THREAD=ON \
  -DTONALYX_BUILD_LAUNCHER=OFF -DTONALYX_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs" \
  --target concurrency_tests decode_tests detect_key_test loudness_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error \
  -R 'AllExports|Concurrent|Overlapping'

fuzz/run-smoke.sh 25
