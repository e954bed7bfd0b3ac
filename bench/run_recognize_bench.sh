#!/usr/bin/env bash
# Builds the recognition benchmarks as a release build and runs them; each prints its figures
# against its baseline and the ratio. Arguments go to every benchmark program, e.g.
#   bench/run_recognize_bench.sh --benchmark_filter=/10000
#   BUILD_DIR=build-bench bench/run_recognize_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
benches=(recognize_bench)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVETRACE_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --target "${benches[@]}"
for bench in "${benches[@]}"; do
  "$build_dir/bin/$bench" "$@"
done
