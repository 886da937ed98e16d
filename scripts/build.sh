#!/usr/bin/env bash
# Builds daytag and tagsetup into build/ (build/daytag, build/tagsetup).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
