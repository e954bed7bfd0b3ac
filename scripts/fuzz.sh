#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang++ into build-fuzz/ and runs each for a while,
# starting from its seed corpus in fuzz/corpus/NAME/. New inputs go to build-fuzz/corpus/NAME/ and
# findings to build-fuzz/artifacts/NAME/; the committed seeds are never touched.
#   scripts/fuzz.sh [--seconds N] [TARGET...]   (all targets unless some are named; N=60)
# Prints, per target, libFuzzer's last figures: executions, coverage (cov) and features (ft).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
targets=()
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi
for name in "${targets[@]}"; do
  [ -f "fuzz/${name}_fuzz.cpp" ] || { echo "fuzz.sh: no target '$name' (fuzz/${name}_fuzz.cpp)" >&2; exit 2; }
done

build_dir=build-fuzz
compiler=${CXX_FUZZ:-clang++-14}
command -v "$compiler" >/dev/null || { echo "fuzz.sh: $compiler not found: run ./setup.sh (clang-14, libclang-rt-14-dev)" >&2; exit 2; }
nice cmake -S . -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDOVETRACE_FUZZ=ON -DDOVETRACE_WERROR=OFF -DDOVETRACE_BENCHMARKS=OFF >/dev/null
build_targets=()
for name in "${targets[@]}"; do build_targets+=("${name}_fuzz"); done
nice cmake --build "$build_dir" --target "${build_targets[@]}"

export DOVETRACE_REGISTRY_DIR=${DOVETRACE_REGISTRY_DIR:-$PWD/$build_dir/fuzz-registry}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$DOVETRACE_REGISTRY_DIR"

status=0
summary=()
for name in "${targets[@]}"; do
  corpus=$build_dir/corpus/$name
  artifacts=$build_dir/artifacts/$name
  log=$build_dir/logs/$name.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "== $name: ${seconds}s =="
  rc=0
  nice "$build_dir/fuzz/${name}_fuzz" -max_total_time="$seconds" \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  done_line=$(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1 || true)
  echo "  ${last:-no progress line}"
  echo "  ${done_line:-no 'Done' line}"
  if ((rc != 0)); then
    status=1
    echo "  FAILED (exit $rc): see $log and $artifacts/" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 5 >&2 || true
    summary+=("$name: FAILED")
  else
    summary+=("$name: ${done_line:-?} | ${last:-?}")
  fi
done
echo "== summary =="
printf '%s\n' "${summary[@]}"
exit $status
