#!/usr/bin/env bash
# Builds daytag and tagsetup into build/ (build/daytag, build/tagsetup) with
# the "default" preset of CMakePresets.json, showing the build's progress.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default
cmake --build --preset default -j"$(nproc)"
