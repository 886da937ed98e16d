#!/usr/bin/env bash
# Builds daytag and tagsetup, and nothing else, into build/ (build/daytag,
# build/tagsetup) with the "default" preset of CMakePresets.json, showing
# the build's progress. scripts/test.sh builds the tests as well.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default
cmake --build --preset default -j"$(nproc)" --target daytag tagsetup
