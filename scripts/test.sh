#!/usr/bin/env bash
# Runs the tests. The presets are in CMakePresets.json; warnings are errors
# in every build here (DAYTAG_WERROR).
#
# What each form needs is installed first, as the README and .ci/run do
# it: scripts/install_deps.sh --test for the first, --all for the second.
#
#   scripts/test.sh        builds the default preset in build/ and runs every
#                          test of it (CTest): the quick check while working.
#   scripts/test.sh --folder LABEL
#                          builds the two programs and the test programs
#                          labelled LABEL (target check_LABEL) and runs
#                          those tests (ctest -L): one folder's tests after
#                          a change there. The labels are the folders
#                          (host common cli names core transfer records
#                          undo preview watch run setup), e2e for the tests
#                          that run the built programs, docs for the manual
#                          pages and the completion.
#   scripts/test.sh --all  the full matrix that CI runs, each step timed:
#     - the default build and its tests, then scripts/lint.sh (clang-format
#       and clang-tidy over build/'s compile database);
#     - a build with AddressSanitizer and UndefinedBehaviorSanitizer in
#       build-asan/ and its tests;
#     - the Release build in build-release/ (-O3, Debian's hardening flags)
#       and its tests; tests/package_check.sh installs it into a scratch
#       prefix, builds the .deb and checks it (contents, dependencies,
#       lintian, an edit of the defaults under an install by dpkg --root);
#       tests/clean_root_check.sh installs the .deb into a
#       minimal Debian root (debootstrap, cached in build-release/) and
#       runs it there;
#     - a clang Release build in build-release-clang/, free of warnings;
#     - every fuzz target briefly (DAYTAG_FUZZ_SECONDS each, default 5) in
#       build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Most tests wait (for a process, a terminal, a mount): ctest runs more of
# them at once than there are cores.
test_jobs=$((2 * jobs + 2))

all=0
folder=""
case ${1:-} in
  "") ;;
  --all) all=1 ;;
  --folder)
    folder=${2:-}
    [ -n "$folder" ] || { echo "usage: scripts/test.sh --folder LABEL" >&2; exit 2; }
    ;;
  *)
    echo "usage: scripts/test.sh [--all | --folder LABEL]" >&2
    exit 2
    ;;
esac

# Configures PRESET with warnings as errors and the tests required.
configure() {
  cmake --preset "$1" -DDAYTAG_WERROR=ON -DDAYTAG_TESTS=ON
}

# Configures PRESET and builds it.
build() {
  configure "$1"
  cmake --build --preset "$1" -j"$jobs"
}

# Builds PRESET and runs its tests.
build_and_test() {
  build "$1"
  ctest --preset "$1" -j"$test_jobs"
}

start=$SECONDS
if [ -n "$folder" ]; then
  # A build/ configured so already is only built: Ninja runs CMake again
  # where a CMakeLists.txt changed.
  grep -qx 'DAYTAG_TESTS:STRING=ON' build/CMakeCache.txt 2>/dev/null &&
    grep -qx 'DAYTAG_WERROR:BOOL=ON' build/CMakeCache.txt ||
    configure default
  cmake --build --preset default -j"$jobs" --target "check_$folder"
  ctest --preset default -j"$test_jobs" -L "^$folder\$"
  echo "scripts/test.sh: the tests of $folder passed in $((SECONDS - start)) s"
  exit 0
fi
if [ "$all" -eq 0 ]; then
  build_and_test default
  echo "scripts/test.sh: every test passed in $((SECONDS - start)) s"
  exit 0
fi

# Runs one step of the matrix (NAME, then a command) and shows its time.
times=()
step() {
  local name=$1 begun=$SECONDS
  shift
  echo "==== $name"
  "$@"
  times+=("$(printf '%-14s %5d s' "$name" $((SECONDS - begun)))")
  echo "==== $name: done in $((SECONDS - begun)) s"
}

step default build_and_test default
step lint scripts/lint.sh build
step asan build_and_test asan
step release build_and_test release
step package bash tests/package_check.sh build-release
step clean-root bash tests/clean_root_check.sh build-release
step release-clang build release-clang
step fuzz scripts/fuzz.sh "${DAYTAG_FUZZ_SECONDS:-5}"
echo "==== the full matrix passed in $((SECONDS - start)) s:"
printf '  %s\n' "${times[@]}"
