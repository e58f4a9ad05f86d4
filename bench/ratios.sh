#!/bin/sh
# The ratios in one run: each benchmark RUNS times (default 3), each ratio's min/median/max against its
# target, and the machine's load. Run from the source tree after building the benchmarks:
#
#   cmake --build build/default --target road_bench printer_bench thermal_bench dob_com_remote_bench sales_bench
#   bench/ratios.sh [--build DIR] [--runs R] [--goods "N ..."] [--lines L] [--documents D]
#
# Defaults: build/default, 3 runs, goods "1000 10000" (short; "10000 99999" for the full road), 100 lines, a sales
# folder of 1000000 documents.
set -eu
build=build/default
runs=3
goods="1000 10000"
lines=100
documents=1000000
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --goods) goods=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --documents) documents=$2; shift 2 ;;
    *) echo "usage: bench/ratios.sh [--build DIR] [--runs R] [--goods \"N ...\"] [--lines L] [--documents D]" >&2
       exit 2 ;;
  esac
done
for program in bench/road/road_bench bench/printer/printer_bench bench/thermal/thermal_bench \
               platform/com/remote/bench/dob_com_remote_bench bench/sales/sales_bench; do
  [ -x "$build/$program" ] || { echo "ratios.sh: $build/$program is not built" >&2; exit 1; }
done

lines_file=$(mktemp)
log=$(mktemp)
trap 'rm -f "$lines_file" "$log"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
run=1
while [ "$run" -le "$runs" ]; do
  echo "run $run of $runs ..."
  # shellcheck disable=SC2086  # the goods counts are separate arguments
  "$build/bench/road/road_bench" --novitus $goods >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  grep '^RATIO ' "$log" >>"$lines_file"
  "$build/platform/com/remote/bench/dob_com_remote_bench" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  grep '^RATIO ' "$log" >>"$lines_file"
  "$build/bench/printer/printer_bench" "$lines" 1 >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  grep '^RATIO ' "$log" >>"$lines_file"
  "$build/bench/thermal/thermal_bench" "$lines" 1 >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  grep '^RATIO ' "$log" >>"$lines_file"
  "$build/bench/sales/sales_bench" --documents "$documents" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  grep '^RATIO ' "$log" >>"$lines_file"
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  run=$((run + 1))
done

# RATIO <key> <value> <target or -> <what>
printf '\n%-24s %8s %8s %8s %7s %-8s %s\n' ratio min median max target verdict what
awk '$1 == "RATIO" { key = $2; n[key]++; v[key, n[key]] = $3; target[key] = $4;
       what = ""; for (i = 5; i <= NF; i++) what = what (i > 5 ? " " : "") $i; text[key] = what;
       if (!(key in order)) { order[key] = ++keys; byOrder[keys] = key } }
     END {
       for (k = 1; k <= keys; k++) {
         key = byOrder[k]; m = n[key]
         for (i = 1; i <= m; i++) s[i] = v[key, i]
         for (i = 2; i <= m; i++) { x = s[i]; j = i - 1; while (j > 0 && s[j] > x) { s[j + 1] = s[j]; j-- } s[j + 1] = x }
         median = m % 2 ? s[(m + 1) / 2] : (s[m / 2] + s[m / 2 + 1]) / 2
         verdict = target[key] == "-" ? "-" : (s[m] <= target[key] ? "met" : (s[1] <= target[key] ? "partly" : "NOT met"))
         printf "%-24s %8.4f %8.4f %8.4f %7s %-8s %s\n", key, s[1], median, s[m], target[key], verdict, text[key]
       }
     }' "$lines_file"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
