#!/usr/bin/env bash
# Builds the results-tree benchmark as a release build and runs it offscreen: CPU time to build the
# viewer's tree for 1,000, 10,000 and 100,000 records against a bare QTreeWidget filled with the
# same nodes, and the ratio. Arguments go to the benchmark program (after three repetitions, which
# later arguments may override), e.g.
#   bench/run_viewer_bench.sh --benchmark_filter=/100000
#   BUILD_DIR=build-bench bench/run_viewer_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVETRACE_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --target viewer_tree_bench
# Repetitions: the summary keeps each side's best run, which a busy machine disturbs least.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/bin/viewer_tree_bench" --benchmark_repetitions=3 "$@"
