#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --no-test-tools
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKOLVARK_BUILD_TESTS=OFF -DKOLVARK_BUILD_BENCHMARKS=OFF
cmake --build build/release --target kolvark
echo "Built build/release/runtime/kolvark. This build has nothing to run yet."
