#!/usr/bin/env bash
# Benchmarks the contact directory server (not part of the test suite; some 5 to 10 minutes):
#  1. generates ROWS made-up contacts (default 1,000,000) and loads them with `kestrune load`;
#  2. kestrune_bench: GetRolvane against the sqlite3 shell on the same file and statements;
#  3. `kestrune serve` under wrk (32 connections on loopback, DURATION each, default 10s) on SQLite,
#     then on PostgreSQL (a private server from scripts/with-postgres.sh): throughput, 99th
#     percentile latency and the server's peak memory.
#   bench/run_kestrune_bench.sh            BUILD_DIR=build-x ROWS=100000 DURATION=5s bench/...
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
rows=${ROWS:-1000000}
duration=${DURATION:-10s}
kestrune=$build/bin/kestrune

# Runs `kestrune serve` on DB under wrk and prints one line of figures labelled LABEL.
serve_under_load() {
  local db=$1 label=$2 work=$3
  "$kestrune" serve --db "$db" --listen 127.0.0.1:0 --workers 4 >"$work/serve.out" 2>"$work/serve.err" &
  local pid=$!
  local address=
  for _ in $(seq 300); do
    address=$(sed -n 's/^listening on //p' "$work/serve.out")
    [[ -n $address ]] && break
    sleep 0.1
  done
  if [[ -z $address ]]; then
    cat "$work/serve.err" >&2
    kill "$pid" 2>/dev/null || true
    return 1
  fi
  local idle_kb
  idle_kb=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  wrk -t2 -c32 -d"$duration" --latency -s bench/kestrune_wrk.lua "$address/contacts" -- "$work/queries.csv" \
    >"$work/wrk-$label.out"
  local peak_kb
  peak_kb=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid"
  local rps p99 errors
  rps=$(awk '/^Requests\/sec/ {print $2}' "$work/wrk-$label.out")
  p99=$(awk '$1 == "99%" {print $2}' "$work/wrk-$label.out")
  errors=$(awk '/Non-2xx/ {print $5}' "$work/wrk-$label.out")
  printf '%-11s %12s %10s %12s %16s %16s\n' "$label" "$rps" "$p99" "${errors:-0}" "$((idle_kb / 1024)) MiB" \
    "$((peak_kb / 1024)) MiB"
}

# Under with-postgres.sh: load the same contacts into PostgreSQL and serve them.
if [[ ${1:-} == __postgres ]]; then
  work=$2
  /usr/bin/time -f "%e s" -o "$work/pg-load.time" "$kestrune" load contacts --db "$DOVETRACE_TEST_PG_URI" \
    "$work/contacts.csv" 2>"$work/pg-load.err" || { cat "$work/pg-load.err" >&2; exit 1; }
  echo "PostgreSQL load: $(cat "$work/pg-load.time")" >"$work/pg-load.summary"
  serve_under_load "$DOVETRACE_TEST_PG_URI" PostgreSQL "$work"
  exit 0
fi

cmake -S . -B "$build" -G Ninja -DDOVETRACE_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target kestrune kestrune_bench >/dev/null

work=$(mktemp -d -t kestrune-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== generating $rows contacts"
awk -v N="$rows" -v QUERIES="$work/queries.csv" -f bench/kestrune_generate.awk >"$work/contacts.csv"
echo "== kestrune load into SQLite"
/usr/bin/time -f "SQLite load: %e s, peak memory %M KiB" "$kestrune" load contacts --db "$work/Rolvane.sqlite" \
  "$work/contacts.csv" 2>&1 | grep -v 'rows read'

echo "== GetRolvane against the sqlite3 shell"
"$build/bin/kestrune_bench" --db "$work/Rolvane.sqlite" --queries "$work/queries.csv"

echo "== kestrune serve under wrk: 32 connections, $duration, LastName queries, 4 workers"
printf '%-11s %12s %10s %12s %16s %16s\n' "database" "requests/s" "p99" "non-2xx" "memory idle" "memory peak"
serve_under_load "$work/Rolvane.sqlite" SQLite "$work"
scripts/with-postgres.sh "$0" __postgres "$work"
cat "$work/pg-load.summary"
