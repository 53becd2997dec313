#!/usr/bin/env bash
# Checks the formatting, runs every test in the normal build (the Python
# suites among them), then the library's, the tool's and the launcher's own
# suites under AddressSanitizer and UndefinedBehaviorSanitizer, the library's
# concurrency tests under ThreadSanitizer, and finally a short run of every
# fuzz target. Compiles through ccache where it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

# The house style first: it takes seconds.
scripts/check-format.sh

scripts/build.sh
ctest --test-dir build --output-on-failure

# Under AddressSanitizer and UndefinedBehaviorSanitizer: the library's, the
# tool's and the launcher's own suites, built for it alone. The end-to-end
# suites (Python, the tag command's scripts, the App process started by the
# launcher's tests, the installed-library checks) ran above on the normal
# build and are not built or run twice.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONALYX_SANITIZE=ON \
  -DTONALYX_BUILD_BENCHMARKS=OFF
sanitized=(
  decode_tests more_formats_tests descriptor_ownership_test
  loudness_tests exports_corpus_test measure_tests
  key_finder_test detect_key_test key_stream_test streaming_paths_test finite_values_test
  tempo_stream_test tempo_api_test
  analysis_api_tests more_formats_api_tests concurrency_tests
  encode_tests tag_safety_tests tag_values_tests
  tonalyx_cli cli_tests
)
if grep -q '^TONALYX_BUILD_LAUNCHER:BOOL=ON' build-sanitize/CMakeCache.txt; then
  sanitized+=(launcher_runner_tests launcher_startup_tests launcher_ui_tests)
fi
# The launcher's platform libraries keep some memory until exit; only those
# leaks are suppressed (also while the build runs its packer and lists tests).
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-platform.supp:print_suppressions=0"
cmake --build build-sanitize -j"$jobs" --target "${sanitized[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error \
  -E 'NOT_BUILT|PythonOrvelUi|python_tonalyx|^tag_(command|workflow|safety_command|in_place|format)_tests$|installed_|shared_object_|analysis_library_exports|analysis_documented|analysis_header|App(ExitStatus|Exit|PrivateFiles|UnderXvfb)Test|ConcurrentStartTest|PlantedProgramTest'
unset LSAN_OPTIONS

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONALYX_SANITIZE_THREAD=ON \
  -DTONALYX_BUILD_LAUNCHER=OFF -DTONALYX_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs" \
  --target concurrency_tests decode_tests detect_key_test loudness_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure --no-tests=error \
  -R 'AllExports|Concurrent|Overlapping'

fuzz/run-smoke.sh 25
