# Shared by the project's scripts: package installation and the build.
BUILD_DIR=${BUILD_DIR:-build}
YK_PACKAGES=(g++ cmake ninja-build lld pkg-config libgtest-dev libgmock-dev
  libbenchmark-dev libsqlite3-dev libsodium-dev nettle-dev
  qt6-base-dev qt6-svg-dev fonts-dejavu-core)

# YK_JOBS caps build parallelism (default: every core). Tests mostly wait
# for the programs they start, so more run at once than there are cores
# (YK_TEST_JOBS): twice as many, and at least 6 (on two cores the tests keep
# them less than half busy at 4).
yk_jobs() { echo "${YK_JOBS:-$(nproc)}"; }
yk_test_jobs() {
  local jobs=$(($(yk_jobs) * 2))
  echo "${YK_TEST_JOBS:-$((jobs < 6 ? 6 : jobs))}"
}

yk_install_packages() {
  local missing=()
  for p in "${YK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

# The product is built optimised, as it ships, with line tables for its
# debug information (-g1: backtraces and profiles name functions and lines)
# rather than full variable information, which took a sixth of its compile
# time. A full-debug build: cmake -DCMAKE_BUILD_TYPE=Debug.
yk_build() {
  cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  cmake --build "$BUILD_DIR" -j "$(yk_jobs)"
}
