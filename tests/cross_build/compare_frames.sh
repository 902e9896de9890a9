#!/usr/bin/env bash
# Renders one frame of a level with the look_at tool of this build and of the
# Windows build under wine, on the same display and Mesa driver, and checks
# that both PPM files hold the same bytes. The frame has no credits line: the
# two builds bake the font from different system faces.
# Usage: compare_frames.sh NATIVE_LOOK_AT WINDOWS_LOOK_AT WORK_FOLDER
set -uo pipefail
native=$(realpath "$1")
windows=$(realpath "$2")
work=$3
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$work"
rm -f "$work/linux.ppm" "$work/windows.ppm"
args=(--level 7 --ticks 90 --frames 2)
if ! "$native" "${args[@]}" --output "$work/linux.ppm" >"$work/linux.log" 2>&1; then
  echo "native look_at failed:"; cat "$work/linux.log"; exit 1
fi
source "$(dirname "$0")/../../scripts/wine-display.sh"
status=0
(cd "$work" && run_under_wine windows.log "Screenshot written to windows.ppm" \
  wine "$windows" "${args[@]}" --output windows.ppm) || status=$?
if ((status != 0)); then
  echo "Windows look_at failed:"; cat "$work/windows.log"; exit 1
fi
if ! cmp "$work/linux.ppm" "$work/windows.ppm"; then
  echo "the Windows frame differs from the native one in $(cmp -l "$work/linux.ppm" "$work/windows.ppm" | wc -l) bytes"
  exit 1
fi
echo "both builds wrote the same $(stat -c %s "$work/linux.ppm")-byte frame"
