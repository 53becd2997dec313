#!/usr/bin/env bash
# Configures one of the test command's instrumented builds:
#   address  build-sanitize/: AddressSanitizer and UndefinedBehaviorSanitizer,
#            for the unit suites (the `unit_suites` target)
#   fuzz     build-fuzz/: clang, the same sanitizers and libFuzzer's coverage,
#            for the fuzz targets (the `fuzz_targets` target)
#   thread   build-tsan/: ThreadSanitizer, for the library's concurrency tests
# Each compiles with -O1 and line tables only: the sanitizers' reports stay
# exact, with file and line, at about 60 % of the compile time of -O2 with
# full debug information. None of them builds the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

flags="-O1 -g1 -DNDEBUG"
common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONALYX_BUILD_BENCHMARKS=OFF
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags")
case "${1:-}" in
  address)
    cmake -S . -B build-sanitize "${common[@]}" -DTONALYX_SANITIZE=ON
    ;;
  fuzz)
    cmake -S . -B build-fuzz "${common[@]}" \
      -DCMAKE_C_COMPILER="${CC_FUZZ:-clang}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" \
      -DTONALYX_FUZZ=ON -DTONALYX_BUILD_LAUNCHER=OFF
    ;;
  thread)
    cmake -S . -B build-tsan "${common[@]}" \
      -DTONALYX_SANITIZE_THREAD=ON -DTONALYX_BUILD_LAUNCHER=OFF
    ;;
  *)
    echo "usage: $0 address|fuzz|thread" >&2
    exit 2
    ;;
esac
