#!/usr/bin/env bash
# Builds the recognition benchmarks as a release build and runs them; each prints its figures
# against its baseline and the ratio. Arguments go to every benchmark program, e.g.
#   bench/run_recognize_bench.sh --benchmark_filter=/10000
#   BUILD_DIR=build-bench bench/run_recognize_bench.sh
#   PREBUILT=1 BUILD_DIR=build bench/run_recognize_bench.sh   (use programs already built there)
# Then `dovetrace recognize` over about 1 MB of letters with 10,000 names, beside
# `grep -F -i -f names` in the C locale on the same files (target: at most 1.2 times grep's time), and
# the matcher's build time and memory for 100,000 names beside grep's for the same names.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
benches=(recognize_bench)

if [ -z "${PREBUILT:-}" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVETRACE_BENCHMARKS=ON >/dev/null
  cmake --build "$build_dir" --target "${benches[@]}" dovetrace
fi
for bench in "${benches[@]}"; do
  "$build_dir/bin/$bench" "$@"
done

# The command line against grep. Private settings and cache; the first run compiles the dictionary
# and caches it, the timed runs start warm as a user's would.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOVETRACE_REGISTRY_DIR="$work/settings" XDG_CACHE_HOME="$work/cache"
names=10000
"$build_dir/bin/recognize_bench" --write-command-line-corpus "$work/corpus" "$names"
dovetrace="$build_dir/bin/dovetrace"
"$dovetrace" settings set 'Dovetrace\Bluemarrow' SmartTagMenuLevel 2
"$dovetrace" settings set Dovetrace CommonPath "$work/corpus"
"$dovetrace" recognize "$work/corpus/text.txt" >"$work/tags.txt"

runs=5
best() {  # the best wall time of $runs runs of the command, in seconds
  local best_ns="" start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    if [ -z "$best_ns" ] || ((end - start < best_ns)); then best_ns=$((end - start)); fi
  done
  awk -v ns="$best_ns" 'BEGIN { printf "%.3f", ns / 1e9 }'
}
recognize_s=$(best "$dovetrace" recognize "$work/corpus/text.txt")
grep_s=$(best env LC_ALL=C grep -F -i -f "$work/corpus/names.txt" "$work/corpus/text.txt")
ratio=$(awk -v a="$recognize_s" -v b="$grep_s" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? 1 : 0 }')
echo
echo "Command line over $(wc -c <"$work/corpus/text.txt") bytes of letters ($(wc -l <"$work/corpus/text.txt") lines), $names names, best of $runs, warm cache:"
echo "  dovetrace recognize:                 ${recognize_s} s ($(wc -l <"$work/tags.txt") tags)"
echo "  LC_ALL=C grep -F -i -f names:        ${grep_s} s"
echo "Target: dovetrace recognize at most 1.2x grep: ${ratio}x: $([ "$verdict" = 1 ] && echo met || echo MISSED)"

# Building for 100,000 names, and the memory of one recognition with them cached, beside grep with
# the same names (which builds its own automaton for them every time it starts).
bench="$build_dir/bin/recognize_bench"
big=100000
"$bench" --write-command-line-corpus "$work/big" "$big"
"$dovetrace" settings set Dovetrace CommonPath "$work/big"
read -r build_ms before_kb after_kb < <("$bench" --build-matcher "$big")
printf 'Dovetrace Avery 555-1234\n' >"$work/line.txt"
read -r grep_ms grep_kb < <("$bench" --peak-of env LC_ALL=C grep -F -i -f "$work/big/names.txt" "$work/line.txt")
"$dovetrace" recognize "$work/line.txt" >/dev/null  # compiles and caches the dictionary
read -r line_ms line_kb < <("$bench" --peak-of "$dovetrace" recognize "$work/line.txt")
read -r bare_ms bare_kb < <("$bench" --peak-of "$dovetrace" --version)
echo
echo "$big names:"
echo "  matcher build (no cache):            ${build_ms} ms; peak memory $((after_kb / 1024)) MB ($((before_kb / 1024)) MB before it, with the names)"
echo "  grep -F -i -f names, one line:       ${grep_ms} ms; peak memory $((grep_kb / 1024)) MB"
echo "  dovetrace recognize, one line, warm: ${line_ms} ms; peak memory $((line_kb / 1024)) MB"
echo "  dovetrace --version (the program and its libraries alone): ${bare_ms} ms; peak memory $((bare_kb / 1024)) MB"
met() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "met" : "MISSED" }'; }
echo "Target: matcher build at most 400 ms: ${build_ms} ms: $(met "$build_ms" 400)"
echo "Target: peak memory of the build at most 150 MB: $((after_kb / 1024)) MB: $(met "$after_kb" $((150 * 1024)))"
echo "Target: dovetrace recognize on one line, warm, at most 30 MB: $((line_kb / 1024)) MB: $(met "$line_kb" $((30 * 1024)))"
