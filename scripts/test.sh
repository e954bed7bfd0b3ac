#!/usr/bin/env bash
# Builds the tests of a build folder (build/ unless one is named), with the programs they run, then runs
# every test beside a private, throw-away PostgreSQL server on loopback, which the database tests use.
#   scripts/test.sh [BUILD_DIR] [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  echo "test: $build_dir is not a configured build folder; run ./setup.sh first" >&2
  exit 2
fi
cmake --build "$build_dir" --target all dovetrace_tests
exec scripts/with-postgres.sh ctest --test-dir "$build_dir" --output-on-failure -j2 "$@"
