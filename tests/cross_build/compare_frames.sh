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
# wine's server kills a process that is slow to end once it has begun to
# exit (seen on a loaded machine); a run ended by SIGKILL (status 137) after
# it wrote its frame goes on to the comparison, which reads every byte.
status=0
(cd "$work" && wine "$windows" "${args[@]}" --output windows.ppm >windows.log 2>&1) || status=$?
if ((status == 137)) && grep -qx "Screenshot written to windows.ppm" "$work/windows.log"; then
  echo "(wine killed the Windows look_at on its way out, after it wrote its frame)"
  status=0
fi
if ((status != 0)); then
  echo "Windows look_at failed:"; cat "$work/windows.log"; exit 1
fi
if ! cmp "$work/linux.ppm" "$work/windows.ppm"; then
  echo "the Windows frame differs from the native one in $(cmp -l "$work/linux.ppm" "$work/windows.ppm" | wc -l) bytes"
  exit 1
fi
echo "both builds wrote the same $(stat -c %s "$work/linux.ppm")-byte frame"
