#!/usr/bin/env bash
# Runs every test of a build folder (build/ unless one is named) beside a private, throw-away
# PostgreSQL server on loopback, which the database tests use.
#   scripts/test.sh [BUILD_DIR] [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
shift || true
exec scripts/with-postgres.sh ctest --test-dir "$build_dir" --output-on-failure -j2 "$@"
