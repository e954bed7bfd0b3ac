#!/usr/bin/env bash
# Builds the answer-reading benchmark as a release build and runs it: records per second of
# ReadListings against a bare libxml2 parse of the same answers, and the ratio. Arguments go to
# the benchmark program (after five repetitions, which later arguments may override), e.g.
#   bench/run_results_bench.sh --benchmark_filter=/10000
#   BUILD_DIR=build-bench bench/run_results_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVETRACE_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --target results_bench
# Repetitions: the summary keeps each side's best run, which a busy machine disturbs least.
"$build_dir/bin/results_bench" --benchmark_repetitions=5 "$@"
