#!/usr/bin/env bash
# Builds the directory benchmark as a release build and runs it: name look-ups through
# dovetrace-directory against a bare libldap client on a real slapd (started in a temporary folder on
# loopback), concurrent look-ups with errors and memory, and a vCard folder's index, each printed with
# its goal and "met" or "missed". Sizes (kept modest: the machine is shared) come from
#   DIRECTORY_BENCH_LDAP_ENTRIES (20000)  DIRECTORY_BENCH_CARDS (10000)
#   DIRECTORY_BENCH_SECONDS (30)          DIRECTORY_BENCH_CLIENTS (32)
#   BUILD_DIR=build-bench bench/run_directory_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVETRACE_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --target directory_bench
"$build_dir/bin/directory_bench"
