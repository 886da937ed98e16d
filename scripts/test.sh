#!/usr/bin/env bash
# Builds and runs every test, with warnings as errors (DAYTAG_WERROR): a
# normal build in build/, one with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, and a Release build (-O3) in
# build-release/, which is then installed into a scratch prefix and packed
# into the .deb that tests/package_check.sh checks; a clang Release build in
# build-release-clang/ shows that clang has no warning either; then every
# fuzz target briefly (DAYTAG_FUZZ_SECONDS each, default 5) in build-fuzz/.
# The presets are in CMakePresets.json. scripts/lint.sh checks the format
# and runs clang-tidy over the compile database of build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Configures PRESET with warnings as errors and builds it.
build() {
  cmake --preset "$1" -DDAYTAG_WERROR=ON
  cmake --build --preset "$1" -j"$jobs"
}

build default
scripts/lint.sh build
ctest --preset default -j"$jobs"
build asan
ctest --preset asan -j"$jobs"
build release
ctest --preset release -j"$jobs"
bash tests/package_check.sh build-release
build release-clang
scripts/fuzz.sh "${DAYTAG_FUZZ_SECONDS:-5}"
