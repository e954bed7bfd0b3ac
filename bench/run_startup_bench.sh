#!/usr/bin/env bash
# Builds the programs as a release build and measures how fast the command line starts: the wall
# time and peak memory of `dovetrace --version` (the program and its libraries alone) and of
# `dovetrace settings get` (a command's own work besides), each beside `grep --version` in the same
# run, A B A B ..., so a machine that slows down slows both. Goal: `dovetrace --version` in at most
# 5 ms and 10 MB. The window program's start-up (Qt, before a window shows) is printed for scale.
#   bench/run_startup_bench.sh [RUNS]
#   BUILD_DIR=build-bench bench/run_startup_bench.sh
#   PREBUILT=1 BUILD_DIR=build bench/run_startup_bench.sh   (use programs already built there)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
runs=${1:-31}
if [ -z "${PREBUILT:-}" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVETRACE_BENCHMARKS=ON >/dev/null
  cmake --build "$build_dir" --target dovetrace dovetrace-viewer
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOVETRACE_REGISTRY_DIR="$work/settings" XDG_CACHE_HOME="$work/cache"

# Runs the commands in turn, each runs times after one unmeasured run, and prints per command its median
# wall time in ms and its median peak resident memory in MB. The peak is GNU time's (a child of a small
# process: a child of this script's Python would count the Python's own memory as its peak).
measure() {
  python3 - "$runs" "$@" <<'PY'
import os, statistics, sys, time
runs = int(sys.argv[1])
commands = [c.split('\x1f') for c in sys.argv[2:]]
null = os.open(os.devnull, os.O_RDWR)
def spawn(argv, out=null):
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, out, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status, _ = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0: sys.exit(f"{' '.join(argv)} failed")
def once(argv):
    start = time.perf_counter_ns()
    spawn(argv)
    wall = time.perf_counter_ns() - start
    read, write = os.pipe()
    spawn(["/usr/bin/time", "-f", "%M", "-o", "/dev/fd/1"] + argv, write)
    os.close(write)
    with os.fdopen(read) as peak:
        return wall / 1e6, int(peak.read().split()[-1]) / 1024
figures = [[] for _ in commands]
for argv in commands: once(argv)
for _ in range(runs):
    for i, argv in enumerate(commands): figures[i].append(once(argv))
for runs_of in figures:
    print(f"{statistics.median(w for w, _ in runs_of):.2f} {statistics.median(m for _, m in runs_of):.1f}")
PY
}
dovetrace="$build_dir/bin/dovetrace"
# The floor of any program linked with the C++ library: one that prints a line and ends.
printf '#include <iostream>\nint main() { std::cout << "x\\n"; }\n' | c++ -O2 -x c++ - -o "$work/hello"
sep=$'\x1f'
mapfile -t figures < <(measure "$dovetrace${sep}--version" "grep${sep}--version" \
  "$dovetrace${sep}settings${sep}get${sep}Dovetrace${sep}DisplayBy" \
  "$build_dir/bin/dovetrace-viewer${sep}--version" "$work/hello")
read -r version_ms version_mb <<<"${figures[0]}"
read -r grep_ms grep_mb <<<"${figures[1]}"
read -r get_ms get_mb <<<"${figures[2]}"
read -r window_ms window_mb <<<"${figures[3]}"
read -r hello_ms hello_mb <<<"${figures[4]}"
ratio=$(awk -v a="$version_ms" -v b="$grep_ms" 'BEGIN { printf "%.1f", a / b }')
echo "Start-up, median of $runs runs in turn (wall ms, peak MB):"
echo "  dovetrace --version:                 $version_ms ms, $version_mb MB (${ratio}x grep's time)"
echo "  grep --version (baseline):           $grep_ms ms, $grep_mb MB"
echo "  a C++ program that prints a line:    $hello_ms ms, $hello_mb MB (the floor of a program on the C++ library)"
echo "  dovetrace settings get:              $get_ms ms, $get_mb MB"
echo "  dovetrace-viewer --version (windows): $window_ms ms, $window_mb MB"
met() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "met" : "MISSED" }'; }
# Instructions are the machine's load-independent measure, where valgrind is installed.
if command -v valgrind >/dev/null; then
  instructions() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
                   awk '/Collected/ { printf "%.1f", $NF / 1e6 }'; }
  echo "  instructions, dovetrace --version:   $(instructions "$dovetrace" --version) million" \
       "(grep --version: $(instructions grep --version) million)"
fi
echo "Goal: dovetrace --version in at most 5 ms: $version_ms ms: $(met "$version_ms" 5)"
echo "Goal: dovetrace --version in at most 10 MB: $version_mb MB: $(met "$version_mb" 10)"
