#!/usr/bin/env bash
# Runs the Windows backend's self-check (built by the mingw-w64 configuration)
# under wine on a private Xvfb with Mesa's software renderer.
#   wine-platform-check.sh <kolvark_platform_wine_check.exe> <work dir>
# Exits 77 (skipped) when wine or Xvfb is missing.
set -euo pipefail
check=$(realpath "$1")
mkdir -p "$2"
work_dir=$(cd "$2" && pwd)

# The screen is larger than the framed 1920x1080 window so that its client
# area is not cut to the screen.
source "$(dirname "$0")/wine-display.sh"
start_wine_display "$work_dir" 2560x1440

# Runs the check, shows what it printed and passes on its verdict.
run_check() {
  local status=0
  run_under_wine "$work_dir/check.log" "PASSED: 0 failed check(s)" "$@" || status=$?
  cat "$work_dir/check.log"
  return "$status"
}

run_check timeout 600 wine "$check"
# Once more with Mesa limited below 4.3: the refusal must become the message.
MESA_GL_VERSION_OVERRIDE=4.2 run_check timeout 600 wine "$check" --refused-context
