# Shared steps of ./run: package check, configure, build, test, stage.

# Debian packages the build and the tests need.
DOB_PACKAGES=(cmake ninja-build g++ pkg-config python3 ccache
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

build_preset() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs_count)" "$@"
}

run_preset_tests() {
  local preset=$1
  echo "=== $preset: build and test ==="
  build_preset "$preset"
  ctest --preset "$preset" -j "$(test_jobs)"
}

# ThreadSanitizer runs only the tests labelled "threads"; only their executables are built.
run_threads_tests() {
  local preset=$1
  echo "=== $preset: build and test (label threads) ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs_count)" --target dob_threads_tests
  if ! ctest --preset "$preset" -N | grep -q 'Total Tests: [1-9]'; then
    echo "No tests carry the label threads yet; nothing to run under $preset."
    return 0
  fi
  # A fixed address layout keeps ThreadSanitizer's shadow memory mappable on kernels with high ASLR entropy.
  setarch "$(uname -m)" -R ctest --preset "$preset" -j "$(test_jobs)"
}

stage_install() {
  local preset=$1
  local stage="build/$preset/stage"
  rm -rf "$stage"
  cmake --install "build/$preset" --prefix "$stage" >/dev/null
  echo "Installed layout staged in $stage"
}
