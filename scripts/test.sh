#!/usr/bin/env bash
# The test command. Checks the formatting; builds everything (the benchmarks
# too, which it compiles but does not run) and runs every suite in the normal
# build, the Python and end-to-end suites among them. Then the unit suites
# (the executables of tests/ and launcher/tests/; every test not labelled
# end_to_end) under AddressSanitizer and UndefinedBehaviorSanitizer, the
# library's concurrency tests under ThreadSanitizer, and a short run of every
# fuzz target. Compiles through ccache where it is installed.
# docs/development.md says where the time goes.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# The house style first: it takes seconds.
scripts/check-format.sh

scripts/build.sh
ctest --test-dir build --output-on-failure

# The launcher's platform libraries keep some memory until exit; only those
# leaks are suppressed (also while the build runs its packer and lists tests).
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-platform.supp:print_suppressions=0"
scripts/configure-sanitizer-build.sh address
cmake --build build-sanitize -j"$jobs" --target unit_suites
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error \
  -LE end_to_end -E '_NOT_BUILT$'
unset LSAN_OPTIONS

scripts/configure-sanitizer-build.sh thread
cmake --build build-tsan -j"$jobs" \
  --target concurrency_tests decode_tests detect_key_test loudness_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error \
  -R 'AllExports|Concurrent|Overlapping'

fuzz/run-smoke.sh 25
