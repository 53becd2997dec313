#!/usr/bin/env bash
# The bench command: builds the benchmarks into build/ (a release build, with
# everything else) and runs the named ones, or every compiled benchmark when
# none is named, each pinned to one core. Arguments after `--` go to each
# benchmark run. The test command compiles the benchmarks but runs none.
#   scripts/bench.sh [NAME...] [-- ARGS...]     e.g. scripts/bench.sh key_bench
# The Python benchmarks (bench/analyze, bench/python, ...) are run on their
# own; docs/benchmarks.md gives their commands.
set -euo pipefail
cd "$(dirname "$0")/.."

names=()
while [[ $# -gt 0 && "$1" != "--" ]]; do
  names+=("$1")
  shift
done
[[ "${1:-}" == "--" ]] && shift

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTONALYX_BUILD_BENCHMARKS=ON
cmake --build build -j"$(nproc)" --target benchmarks
if [[ ${#names[@]} -eq 0 ]]; then
  mapfile -t names < build/bench/benchmarks.txt
fi

# Every run on one and the same core, so that the CPU ratios compare like with like.
core=$(($(nproc) - 1))
for name in "${names[@]}"; do
  program="$(find build/bench -type f -perm -u+x -name "$name" -print -quit)"
  if [[ -z "$program" ]]; then
    echo "no benchmark named $name; these are built: $(tr '\n' ' ' <build/bench/benchmarks.txt)" >&2
    exit 2
  fi
  echo "== $name"
  taskset -c "$core" "$program" "$@"
done
