#!/bin/sh
# The benchmarks' ratios in one run: each benchmark RUNS times (default 3), each ratio's min/median/max against its
# target, with the machine's load when each run started and ended. Run from the source tree after building the
# benchmarks (bench/NOTES.md says what each ratio measures):
#
#   cmake --build build/default --target command_bench dob_com_remote_bench sales_bench
#   bench/ratios.sh [--build DIR] [--runs R] [--goods "N ..."] [--lines L] [--documents D]
#
# Defaults: build/default, 3 runs, goods "1000 10000" (short; "10000 99999" for the full road), 100 receipt lines, a
# sales folder of 1000000 documents.
# What is timed is the whole command a user runs (dobhost send, dobhost print), less the protocol's named pauses only.
set -eu
build=build/default
runs=3
goods="1000 10000"
lines=100
documents=1000000
usage() {
  echo "usage: bench/ratios.sh [--build DIR] [--runs R] [--goods \"N ...\"] [--lines L] [--documents D]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --build) build=$2 ;;
    --runs) runs=$2 ;;
    --goods) goods=$2 ;;
    --lines) lines=$2 ;;
    --documents) documents=$2 ;;
    *) usage ;;
  esac
  shift 2
done
case "$runs" in '' | *[!0-9]* | 0) usage ;; esac
for program in bench/command/command_bench platform/com/remote/bench/dob_com_remote_bench bench/sales/sales_bench; do
  [ -x "$build/$program" ] || {
    echo "ratios.sh: $build/$program is not built (cmake --build $build --target command_bench dob_com_remote_bench sales_bench)" >&2
    exit 1
  }
done

lines_file=$(mktemp)
log=$(mktemp)
trap 'rm -f "$lines_file" "$log"' EXIT
load() { cut -d' ' -f1 /proc/loadavg; }

# bench NAME ARGS...: runs one benchmark; its RATIO lines go to the lines file, each after the load its run began
# with (the load average over the last minute).
bench() {
  program=$1
  shift
  started=$(load)
  "$build/$program" "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  grep '^RATIO ' "$log" | sed "s/^/$started /" >>"$lines_file"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
run=1
while [ "$run" -le "$runs" ]; do
  echo "run $run of $runs ..."
  # shellcheck disable=SC2086  # the goods counts are separate arguments
  bench bench/command/command_bench send $goods
  bench bench/command/command_bench print "$lines"
  bench platform/com/remote/bench/dob_com_remote_bench
  bench bench/sales/sales_bench --documents "$documents"
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  run=$((run + 1))
done

# <load> RATIO <key> <value> <target or -> <what>
printf '\n%-26s %8s %8s %8s %7s %-8s %-11s %s\n' ratio min median max target verdict load what
awk '$2 == "RATIO" { key = $3; n[key]++; v[key, n[key]] = $4; target[key] = $5;
       if (!(key in low) || $1 < low[key]) low[key] = $1; if (!(key in high) || $1 > high[key]) high[key] = $1
       what = ""; for (i = 6; i <= NF; i++) what = what (i > 6 ? " " : "") $i; text[key] = what;
       if (!(key in order)) { order[key] = ++keys; byOrder[keys] = key } }
     END {
       for (k = 1; k <= keys; k++) {
         key = byOrder[k]; m = n[key]
         for (i = 1; i <= m; i++) s[i] = v[key, i]
         for (i = 2; i <= m; i++) { x = s[i]; j = i - 1; while (j > 0 && s[j] > x) { s[j + 1] = s[j]; j-- } s[j + 1] = x }
         median = m % 2 ? s[(m + 1) / 2] : (s[m / 2] + s[m / 2 + 1]) / 2
         verdict = target[key] == "-" ? "-" : (s[m] <= target[key] ? "met" : (s[1] <= target[key] ? "partly" : "NOT met"))
         printf "%-26s %8.4f %8.4f %8.4f %7s %-8s %5.1f-%-5.1f %s\n", key, s[1], median, s[m], target[key], verdict,
                low[key], high[key], text[key]
       }
     }' "$lines_file"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg) (the load column: the one-minute load each run began with)"
