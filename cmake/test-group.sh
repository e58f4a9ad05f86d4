#!/bin/sh
# test-group.sh CASES PROGRAM [ARGUMENT...]
# Runs a group of CASES GoogleTest cases in one process (cmake/DobTestGroups.cmake, under test-root.sh) and fails it
# when the program ended with status 0 before every case reported its result: a case that ends its process early
# with status 0 would otherwise make the group pass while the cases after it never ran. The program writes its report
# (--gtest_output=xml) only as it ends normally; with status 0, a missing report or one that names fewer cases run
# than CASES makes the status 1. Any other status is the program's (a program ended by a signal gives 128 + its
# number, which test-root.sh turns back into the signal).
set -u

cases=$1
shift
report="${TMPDIR:-/tmp}/test-group.$$.xml"
rm -f "$report"

"$@" "--gtest_output=xml:$report"
status=$?

if [ "$status" -eq 0 ]; then
  ran=0
  if [ -f "$report" ]; then
    ran=$(grep -c '<testcase .*status="run"' "$report")
  fi
  if [ "$ran" -ne "$cases" ]; then
    echo "test-group.sh: $1 ended with status 0 after $ran of its $cases cases reported a result" >&2
    status=1
  fi
fi
rm -f "$report"
exit "$status"
