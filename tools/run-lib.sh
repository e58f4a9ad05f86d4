# Shared steps of ./run: package check, configure, build, test, stage.

# Debian packages the build and the tests need.
DOB_PACKAGES=(cmake ninja-build g++ lld pkg-config python3 ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libexpat1-dev libsqlite3-dev
  qt6-base-dev qt6-qpa-plugins poppler-utils
  openssh-client openssh-server)

# ccache hits across clones of the tree: paths are hashed relative to the tree, not by the folder it lies in.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# The counts DOB_BUILD_JOBS and DOB_TEST_JOBS give, when given, are whole numbers above 0; otherwise ./run says so
# and ends before anything is built.
check_job_counts() {
  local name
  for name in DOB_BUILD_JOBS DOB_TEST_JOBS; do
    if [ -n "${!name:-}" ] && [[ ! ${!name} =~ ^[1-9][0-9]*$ ]]; then
      echo "$name must be a whole number above 0 (it is '${!name}')" >&2
      exit 2
    fi
  done
}

# Processors the build uses: every one, or as many as DOB_BUILD_JOBS says (on a machine shared with others).
jobs_count() {
  echo "${DOB_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# Tests at once: two a processor the build uses. Most of a test's time is spent waiting (on a simulated line, a
# spawned server, a shortened time-out), not computing: the sales fault tables, the longest tests, use about a fifth of
# their time in CPU. DOB_TEST_JOBS sets another number.
test_jobs() {
  echo "${DOB_TEST_JOBS:-$(( $(jobs_count) * 2 ))}"
}

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "${DOB_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this command again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# Minutes and seconds since ./run started ("12:05"), for the lines that close each phase.
elapsed() {
  printf '%d:%02d' $((SECONDS / 60)) $((SECONDS % 60))
}

build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs_count)" "$@"
}

# The tests of the three presets; each sanitizer preset builds only the programs of the tests it runs (its build
# preset's target). A test spends most of its time waiting on a simulated line, a spawned server or a
# shortened time-out, so each preset's tests run while the next preset builds at a lower priority (nice 10: the
# tests take the processors whenever they need them, the build takes what they leave). The build's output goes to
# build/<preset>/build.log and is shown when it fails.
run_all_tests() {
  echo "=== default: build ==="
  build_preset default
  echo "--- default: built at $(elapsed)"
  start_background_build asan
  echo "=== default: test (asan builds meanwhile, build/asan/build.log) ==="
  run_preset_tests default
  echo "--- default: tested at $(elapsed)"
  finish_background_build asan
  start_background_build tsan
  echo "=== asan: test (tsan builds meanwhile, build/tsan/build.log) ==="
  run_preset_tests asan
  echo "--- asan: tested at $(elapsed)"
  finish_background_build tsan
  run_threads_tests tsan
  echo "--- tsan: tested at $(elapsed)"
}

# start_background_build PRESET [BUILD ARGUMENT...]: configures the preset, then builds it in the background in a
# process group of its own (so that it can be stopped whole), at nice 10.
background_build=
start_background_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  setsid nice -n 10 cmake --build --preset "$preset" -j "$(jobs_count)" "$@" >"build/$preset/build.log" 2>&1 &
  background_build=$!
  trap stop_background_build EXIT
}

# finish_background_build PRESET: waits for the preset's build; a failed build shows the end of its log and ends ./run.
finish_background_build() {
  local preset=$1
  local status=0
  echo "=== $preset: waiting for its build ==="
  wait "$background_build" || status=$?
  background_build=
  if [ "$status" -ne 0 ]; then
    tail -n 80 "build/$preset/build.log"
    echo "The $preset build failed (status $status); its whole output is in build/$preset/build.log." >&2
    exit 1
  fi
  echo "--- $preset: built at $(elapsed)"
}

# A build still running when ./run ends (a failed test, an interrupt) is stopped with everything it started.
stop_background_build() {
  if [ -n "$background_build" ]; then
    kill -TERM -- "-$background_build" 2>/dev/null || true
    wait "$background_build" 2>/dev/null || true
    background_build=
  fi
}

# ThreadSanitizer runs the tests labelled "threads" that are no road (its build: the target dob_threads_tests, their
# programs; cmake/Dob.cmake says what each preset runs).
run_threads_tests() {
  local preset=$1
  echo "=== $preset: test (label threads) ==="
  if ! ctest --preset "$preset" -N | grep -q 'Total Tests: [1-9]'; then
    echo "No tests carry the label threads yet; nothing to run under $preset."
    return 0
  fi
  # A fixed address layout keeps ThreadSanitizer's shadow memory mappable on kernels with high ASLR entropy.
  run_preset_tests "$preset" setarch "$(uname -m)" -R
}

# run_preset_tests PRESET [COMMAND PREFIX...]: the preset's tests (under the prefix, if given). When some fail, the
# output of each failed test is shown again at the end, where the tail of a long log has it, and ./run ends with
# ctest's status.
run_preset_tests() {
  local preset=$1
  shift
  local status=0
  "$@" ctest --preset "$preset" -j "$(test_jobs)" || status=$?
  [ "$status" -eq 0 ] && return 0
  show_failed_tests "build/$preset"
  exit "$status"
}

# show_failed_tests BUILD_DIR: the last 60 lines of output of each test the last ctest run there failed.
show_failed_tests() {
  local testing="$1/Testing/Temporary"
  [ -f "$testing/LastTestsFailed.log" ] || return 0
  local name
  while IFS= read -r name; do
    name=${name#*:}
    echo "=== failed: $name ==="
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Test: / { on = (substr($0, index($0, "Test: ") + 6) == name) }
      on { print }
      on && /^<end of output>/ { exit }' "$testing/LastTest.log" | tail -n 60
  done <"$testing/LastTestsFailed.log"
}

stage_install() {
  local preset=$1
  local stage="build/$preset/stage"
  rm -rf "$stage"
  cmake --install "build/$preset" --prefix "$stage" >/dev/null
  echo "Installed layout staged in $stage"
}
