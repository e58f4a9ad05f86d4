#!/bin/sh
# testgroup_test.sh RUNNER PROBE
# cmake/test-group.sh (RUNNER) passes a group whose every case ran and passed, and fails a group with a failed case,
# a group whose process ended with status 0 before its last case ran (the program alone says 0 there), and a group
# that ran fewer cases than it was given.
set -u
runner=$1
probe=$2
log="${TMPDIR:-/tmp}/testgroup_test.$$.log"
failed=0

# check WHAT WANTED COMMAND...: the command's status is WANTED; its output is shown when it is not.
check() {
  what=$1
  wanted=$2
  shift 2
  "$@" >"$log" 2>&1
  got=$?
  if [ "$got" -ne "$wanted" ]; then
    echo "testgroup_test: $what: status $got, wanted $wanted" >&2
    cat "$log" >&2
    failed=1
  fi
}

check "every case passes" 0 "$runner" 3 "$probe" --gtest_filter='Probe.*'
check "a case fails" 1 env DOB_PROBE_FAIL=1 "$runner" 3 "$probe" --gtest_filter='Probe.*'
check "the program alone, its process ended early" 0 env DOB_PROBE_EXIT=1 "$probe" --gtest_filter='Probe.*'
check "its process ended early with status 0" 1 env DOB_PROBE_EXIT=1 "$runner" 3 "$probe" --gtest_filter='Probe.*'
check "fewer cases than the group's" 1 "$runner" 3 "$probe" --gtest_filter='Probe.First:Probe.Third'
rm -f "$log"
exit "$failed"
