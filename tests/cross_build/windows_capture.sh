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
source "$(dirname "$0")/../../scripts/wine-display.sh"
start_wine_display "$work" 1920x1080

failures=0
# The Windows build runs from a folder on wine's drive Z: (the root of the
# file system), so an absolute path names the same file for both builds.
"$native" --screenshot "$work/native.ppm" --save-music "$work/native.wav" >"$work/native.out" 2>&1 ||
  { echo "native run failed:"; cat "$work/native.out"; exit 1; }
run_under_wine "$work/windows.out" "Screenshot written to $work/windows.ppm" \
  timeout 1200 wine "$windows" --screenshot "$work/windows.ppm" --save-music "$work/windows.wav" ||
  { echo "windows run failed:"; cat "$work/windows.out"; exit 1; }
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
