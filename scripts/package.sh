#!/usr/bin/env bash
# Builds the Debian package dovetrace_VERSION_ARCH.deb from a build folder (after bringing the build up
# to date), into that folder or OUT_DIR. Install it with: sudo apt install ./build/dovetrace_*.deb
#   scripts/package.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
out_dir=${2:-$build_dir}
if [ ! -f "$build_dir/CPackConfig.cmake" ]; then
  echo "package: $build_dir is not a configured build folder; run ./setup.sh first" >&2
  exit 2
fi
cmake --build "$build_dir"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out_dir"
# The staging folder cpack leaves behind is of no further use.
rm -rf "$out_dir/_CPack_Packages"
