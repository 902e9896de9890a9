#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it. The interactive
# mode is not built yet, so this runs the headless benchmark of the default
# level (extra arguments go to the program, e.g. --level 2).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --no-test-tools
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKOLVARK_BUILD_TESTS=OFF -DKOLVARK_BUILD_BENCHMARKS=OFF
cmake --build build/release --target kolvark
exec build/release/runtime/kolvark --benchmark "$@"
