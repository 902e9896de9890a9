#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Exits non-zero when any build or test fails. KOLVARK_JOBS limits the
# parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KOLVARK_JOBS:-$(nproc 2>/dev/null || echo 4)}
# Each step's start, with the seconds since the script began.
step() { echo "== $1 (at ${SECONDS} s)"; }

step "installing what is missing"
bash scripts/install-deps.sh

# Every C++ file laid out as .clang-format says.
bash scripts/check-format.sh

step "building"
# The program from three more builds, for the determinism tests: every one
# must print the same benchmark digest as the main build.
cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKOLVARK_BUILD_TESTS=OFF -DKOLVARK_BUILD_BENCHMARKS=OFF
cmake --build build/clang -j "$jobs" --target kolvark
cmake -S . -B build/gcc-O0 -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" \
  -DKOLVARK_BUILD_TESTS=OFF -DKOLVARK_BUILD_BENCHMARKS=OFF
cmake --build build/gcc-O0 -j "$jobs" --target kolvark
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build/win -j "$jobs" --target kolvark kolvark_platform_wine_check look_at

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOLVARK_CLANG_PROGRAM="$PWD/build/clang/runtime/kolvark" \
  -DKOLVARK_GCC_O0_PROGRAM="$PWD/build/gcc-O0/runtime/kolvark" \
  -DKOLVARK_WINDOWS_PROGRAM="$PWD/build/win/runtime/kolvark.exe" \
  -DKOLVARK_WINDOWS_PLATFORM_CHECK="$PWD/build/win/platform/kolvark_platform_wine_check.exe" \
  -DKOLVARK_WINDOWS_LOOK_AT="$PWD/build/win/tools/look_at.exe"
cmake --build build/test -j "$jobs" --target all look_at

# wine sets up its prefix on first start (about ten seconds); do it once here,
# and wait until it is complete, rather than in several tests at the same time.
# No Mono or Gecko: the programs need neither, and their installers would ask.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
wineboot --init >/dev/null 2>&1 || true
wineserver -w || true

# Tests that open a window need an X display; start a virtual one with Mesa's
# software renderer when none is given.
xvfb_pid=""
if [[ -z "${DISPLAY:-}" ]]; then
  export DISPLAY=:97
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset +extension GLX >/tmp/kolvark-xvfb.log 2>&1 &
  xvfb_pid=$!
  trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X${DISPLAY#:} ]] && break
    sleep 0.1
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe

step "testing"
ctest --test-dir build/test -j "$jobs" --output-on-failure --no-tests=error

step "ThreadSanitizer"
# The worker pool, world steps shared with it and the demo part preparation
# under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOLVARK_SANITIZE=thread -DKOLVARK_BUILD_BENCHMARKS=OFF
cmake --build build/tsan -j "$jobs" --target runtime_thread_pool_test runtime_pool_step_workers_test \
  runtime_part_preparation_test
# The programs run side by side, split into shards of their cases (the
# shared steps of each level take minutes under the sanitizer); a shard that
# fails shows what it printed.
mkdir -p build/tsan/logs
tsan_pids=()
tsan_runs=()
for run in runtime_thread_pool_test:1 runtime_pool_step_workers_test:11 runtime_part_preparation_test:1; do
  test=${run%:*}
  shards=${run#*:}
  for ((shard = 0; shard < shards; ++shard)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard TSAN_OPTIONS=halt_on_error=1 \
      build/tsan/tests/$test >"build/tsan/logs/$test.$shard" 2>&1 &
    tsan_pids+=($!)
    tsan_runs+=("$test.$shard")
  done
done
tsan_failures=0
for i in "${!tsan_pids[@]}"; do
  if ! wait "${tsan_pids[$i]}"; then
    tsan_failures=$((tsan_failures + 1))
    echo "ThreadSanitizer run ${tsan_runs[$i]} failed:"
    cat "build/tsan/logs/${tsan_runs[$i]}"
  fi
done
echo "ThreadSanitizer: ${#tsan_runs[@]} runs, $tsan_failures failed"
((tsan_failures == 0))

step "AddressSanitizer and UndefinedBehaviorSanitizer"
# The unit tests once more, built with AddressSanitizer (leak checking
# included) and UndefinedBehaviorSanitizer, the GL tests on the same display.
# No cross builds and no benchmarks here. The 10000-step long run of every
# level and the replay of the demo parts' choreography (up to 7740 steps a
# part) are left out: under the sanitizers they take many minutes each, and
# the same code runs in the shorter level, vehicle and benchmark tests.
# Mesa unloads its software driver when the display closes, before the leak
# check at exit, whose report then shows the driver's last allocations from an
# unknown module: the GL tests run with the driver preloaded, so that it stays
# resident (what it still holds then stays reachable, and tests/lsan.supp can
# name it). They also run with a small quarantine of freed memory: with the
# default one a test that paints the material textures twice holds over 13 GB,
# as the driver frees and allocates texture storage. The runs of the whole
# program are left out here: each prepares all six demo parts before its first
# frame, thousands of physics steps that take many minutes under the
# sanitizers, while the preparation, the loop, the renderer and the window run
# sanitized in their own tests.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOLVARK_SANITIZE=address,undefined -DKOLVARK_BUILD_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mesa_driver=$(ls /usr/lib/*/dri/swrast_dri.so | head -n 1)
LD_PRELOAD=$mesa_driver ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0:quarantine_size_mb=16 \
  ctest --test-dir build/asan -L gl -E '^RunProgram[.]' -j 4 --output-on-failure --no-tests=error
ASAN_OPTIONS=detect_leaks=1 \
  ctest --test-dir build/asan -L unit -LE gl -E '^(Levels/EveryLevelLongRun|DemoChoreography)[.]' -j "$jobs" \
    --output-on-failure --no-tests=error
step "done"
