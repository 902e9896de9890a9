#!/usr/bin/env bash
# Runs a default capture (31 frames) with --save-music from the native build
# and from the Windows build under wine, each on a private Xvfb with Mesa's
# software renderer, and checks that both write the same picture and the
# same music file: the same simulation drawn by the same driver.
# Usage: windows_capture.sh NATIVE_EXECUTABLE WINDOWS_EXECUTABLE WORK_DIR
# Exits 77 (skipped) when wine or Xvfb is missing.
set -uo pipefail
native=$(realpath "$1")
windows=$(realpath "$2")
mkdir -p "$3"
work=$(cd "$3" && pwd)
for tool in wine Xvfb; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

rm -f "$work/xvfb-display"
exec 3>"$work/xvfb-display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension GLX -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
export WINEPREFIX="$work/wineprefix"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  [[ -s "$work/xvfb-display" ]] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/xvfb-display")"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
timeout 300 wineboot --init >"$work/wineboot.log" 2>&1 && timeout 300 wineserver -w

failures=0
# The Windows build runs from a folder on wine's drive Z: (the root of the
# file system), so an absolute path names the same file for both builds.
"$native" --screenshot "$work/native.ppm" --save-music "$work/native.wav" >"$work/native.out" 2>&1 ||
  { echo "native run failed:"; cat "$work/native.out"; exit 1; }
timeout 1200 wine "$windows" --screenshot "$work/windows.ppm" --save-music "$work/windows.wav" \
  >"$work/windows.out" 2>&1 || { echo "windows run failed:"; cat "$work/windows.out"; exit 1; }
for file in ppm wav; do
  if cmp -s "$work/native.$file" "$work/windows.$file"; then
    echo "$file: identical ($(stat -c %s "$work/native.$file") bytes)"
  else
    failures=$((failures + 1))
    echo "$file: differs in $(cmp -l "$work/native.$file" "$work/windows.$file" 2>/dev/null | wc -l) bytes" \
      "(sizes $(stat -c %s "$work/native.$file") and $(stat -c %s "$work/windows.$file"))"
  fi
done
((failures == 0))
