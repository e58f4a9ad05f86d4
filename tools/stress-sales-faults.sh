#!/usr/bin/env bash
# Runs the sales fault tables many at once on few processors beside the rest of the suite and a load of busy,
# forking and syncing loops, for a while, and counts what failed. Not a CI step: a tool for a fault that comes only
# under such a mix (plugins/skeleton/NOTES.md, "Stress").
#
#   tools/stress-sales-faults.sh [--build build/default] [--minutes 30] [--cpus 0,1] [--tables 3] [--suite 1]
#                                [--busy 2] [--forks 1] [--syncs 1] [--pattern REGEX] [--out FOLDER]
#
#   --tables N   loops each running the tables (ctest -R PATTERN, one test at a time), over and over
#   --suite N    loops each running every other test of the build (ctest -E PATTERN, one at a time)
#   --busy N     busy loops; --forks N loops starting short programs; --syncs N loops writing and syncing a file
#   --cpus LIST  the processors all of it shares (taskset)
# A run of a loop is one pass of ctest; each test's outcome is noted (tests.log), and a pass with a failed test has
# its output kept in the out folder.
# At the end (or on Ctrl-C) every loop is stopped, the passes under way with it, and the summary printed: runs and
# failures of each kind of loop, the tests that failed and how often, and the lines of their output that tell why
# (port, time-out, exit code).
set -uo pipefail

build=build/default
minutes=30
cpus=0,1
tables=3
suite=1
busy=2
forks=1
syncs=1
pattern='SalesFault|FastReadFaults'
out=

while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --tables) tables=$2; shift 2 ;;
    --suite) suite=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --forks) forks=$2; shift 2 ;;
    --syncs) syncs=$2; shift 2 ;;
    --pattern) pattern=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done

if ! command -v taskset >/dev/null || ! command -v ctest >/dev/null; then
  echo "stress: taskset and ctest are needed" >&2
  exit 2
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "stress: no test tree in $build (build it first)" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/stress-sales-faults.XXXXXX")
mkdir -p "$out"
end=$(( $(date +%s) + minutes * 60 ))
pids=()

# One kind of loop: runs ctest with the given selection until the end; each pass appends "<kind> <status>" to
# runs.log, and the output of a failed pass is kept as <kind>-<loop>-<pass>.log.
test_loop() {
  local kind=$1 loop=$2
  shift 2
  local pass=0
  while [ "$(date +%s)" -lt "$end" ]; do
    pass=$((pass + 1))
    local log="$out/$kind-$loop-$pass"
    taskset -c "$cpus" ctest --test-dir "$build" -j1 --output-on-failure "$@" >"$log.running" 2>&1
    local status=$?
    echo "$kind $status" >>"$out/runs.log"
    test_outcomes "$kind" "$log.running" >>"$out/tests.log"
    if [ "$status" -eq 0 ]; then rm -f "$log.running"; else mv "$log.running" "$log.log"; fi
  done
}

# Every loop is a job of its own (job control on): its process group is stopped as a whole, the tests it runs with it.
set -m

start_job() {
  "$@" &
  pids+=($!)
}

stop_all() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null; done
  wait 2>/dev/null
}

# "<kind> <test> <outcome>" of each test a pass ran to its end ("Passed", "Failed", "Timeout", ...).
test_outcomes() {
  grep -a -E 'Test +#[0-9]+: ' "$2" |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*(Passed|\*\*\*[A-Za-z]+).*/\1 \2/; s/\*\*\*//' | sed "s/^/$1 /"
}

# A pass cut off at the end is not counted; its output is kept (as <kind>-<loop>-<pass>.cut.log) when a test of it
# had failed already.
keep_cut_passes() {
  for log in "$out"/*.running; do
    [ -e "$log" ] || continue
    test_outcomes "$(basename "$log" | cut -d- -f1)" "$log" >>"$out/tests.log"
    if grep -q -a -E 'Test +#[0-9]+: .*\*\*\*' "$log"; then mv "$log" "${log%.running}.cut.log"; else rm -f "$log"; fi
  done
}

summary() {
  echo
  echo "stress: $(date '+%F %T'), results in $out"
  if [ -f "$out/runs.log" ]; then
    awk '{ runs[$1]++; if ($2 != 0) failed[$1]++ }
         END { for (k in runs) printf "  %-7s passes %d, failed %d\n", k, runs[k], failed[k] + 0 }' "$out/runs.log"
  fi
  if [ -f "$out/tests.log" ]; then
    awk '{ runs[$1]++; if ($3 != "Passed") failed[$1]++ }
         END { for (k in runs) printf "  %-7s tests run %d, failed %d\n", k, runs[k], failed[k] + 0 }' "$out/tests.log"
  fi
  local failed_logs
  failed_logs=$(ls "$out"/*-*-*.log 2>/dev/null)
  if [ -z "$failed_logs" ]; then
    echo "  no test failed"
    return
  fi
  echo "  tests that failed:"
  # ctest's line of each test: " 5/16 Test #123: Part/NovitusSalesFaults.Every.../1 ....***Failed  41.2 sec".
  grep -h -a -E 'Test +#[0-9]+: .*\*\*\*' $failed_logs |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*\*\*\*([A-Za-z]+).*/\1 (\2)/' | sort | uniq -c | sort -rn | sed 's/^/    /'
  echo "  why (lines of their output):"
  grep -h -a -E 'portu|port |EAGAIN|EBUSY|zajmuje|Timeout|exit code|Failure|Expected|Which is' $failed_logs |
    sed -E 's/[0-9]{2,}/N/g' | sort | uniq -c | sort -rn | head -40 | sed 's/^/    /'
}

trap 'stop_all; keep_cut_passes; summary; exit 130' INT TERM

sync_file=$(mktemp "$out/sync.XXXXXX")
for ((k = 1; k <= busy; k++)); do start_job taskset -c "$cpus" bash -c 'while :; do :; done'; done
for ((k = 1; k <= forks; k++)); do start_job taskset -c "$cpus" bash -c 'while :; do /bin/true; done'; done
for ((k = 1; k <= syncs; k++)); do
  start_job taskset -c "$cpus" bash -c \
    'while :; do dd if=/dev/zero of="$1" bs=64k count=64 conv=fsync status=none; done' sync "$sync_file"
done
for ((k = 1; k <= tables; k++)); do start_job test_loop tables "$k" -R "$pattern"; done
for ((k = 1; k <= suite; k++)); do start_job test_loop suite "$k" -E "$pattern"; done

echo "stress: $tables table loops, $suite suite loops, load $busy/$forks/$syncs on processors $cpus for $minutes min;" \
  "results in $out"
while [ "$(date +%s)" -lt "$end" ]; do sleep 10; done
stop_all
keep_cut_passes
rm -f "$sync_file"
summary
