#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the demo; extra
# arguments go to the program (--level N, --frames N, --benchmark, ...).
# Without an X display the demo cannot open its window: a capture runs on a
# virtual display instead and its picture is written next to the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --no-test-tools
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKOLVARK_BUILD_TESTS=OFF -DKOLVARK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target kolvark
program=build/release/runtime/kolvark

if [[ -n "${DISPLAY:-}" ]] || [[ " $* " == *" --benchmark "* ]]; then
  exec "$program" "$@"
fi

echo "No X display: running a capture on a virtual display instead of the interactive demo."
if ! command -v Xvfb >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xvfb xauth libgl1-mesa-dri
fi
picture=$PWD/build/release/kolvark-capture.ppm
# Xvfb picks a free display number and writes it to descriptor 3.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension GLX 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
  [[ -s "$display_file" ]] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$display_file")"
LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe "$program" --screenshot "$picture" "$@"
echo "Picture: $picture"
