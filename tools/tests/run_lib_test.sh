#!/usr/bin/env bash
# ./run's processor counts: the build uses every processor unless DOB_BUILD_JOBS says fewer, the tests run two a
# build processor unless DOB_TEST_JOBS says another number, and a count that is no whole number above 0 ends ./run
# with status 2 before anything is built.
#
#   run_lib_test.sh SOURCE_TREE
set -uo pipefail
tree=$1
failed=0

# expect WHAT GOT WANTED
expect() {
  if [ "$2" != "$3" ]; then
    echo "run_lib_test: $1: got '$2', wanted '$3'" >&2
    failed=1
  fi
}

# counts [VAR=VALUE ...]: "build-jobs test-jobs" as run-lib.sh works them out with these variables.
counts() {
  env -u DOB_BUILD_JOBS -u DOB_TEST_JOBS "$@" bash -c \
    'cd "$0" && source tools/run-lib.sh && check_job_counts && echo "$(jobs_count) $(test_jobs)"' "$tree"
}

processors=$(nproc)
expect "every processor" "$(counts)" "$processors $((processors * 2))"
expect "DOB_BUILD_JOBS=3" "$(counts DOB_BUILD_JOBS=3)" "3 6"
expect "DOB_BUILD_JOBS=3 DOB_TEST_JOBS=4" "$(counts DOB_BUILD_JOBS=3 DOB_TEST_JOBS=4)" "3 4"
expect "DOB_TEST_JOBS=5" "$(counts DOB_TEST_JOBS=5)" "$processors 5"

for bad in DOB_BUILD_JOBS=0 DOB_BUILD_JOBS=x DOB_BUILD_JOBS=-2 DOB_BUILD_JOBS=2.5 DOB_TEST_JOBS=a; do
  said=$(counts "$bad" 2>&1)
  expect "$bad: status" "$?" 2
  expect "$bad: message" "$said" "${bad%%=*} must be a whole number above 0 (it is '${bad#*=}')"
  # ./run itself refuses it before anything is built or installed.
  said=$(env "$bad" "$tree/run" demo 2>&1)
  expect "./run demo with $bad: status" "$?" 2
  expect "./run demo with $bad: message" "$said" "${bad%%=*} must be a whole number above 0 (it is '${bad#*=}')"
done
exit "$failed"
