#!/usr/bin/env bash
# Runs the Windows backend's self-check (built by the mingw-w64 configuration)
# under wine on a private Xvfb with Mesa's software renderer.
#   wine-platform-check.sh <kolvark_platform_wine_check.exe> <work dir>
# Exits 77 (skipped) when wine or Xvfb is missing.
set -euo pipefail
check=$(realpath "$1")
mkdir -p "$2"
work_dir=$(cd "$2" && pwd)

for tool in wine Xvfb; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

# A display of our own: wine's windows neither disturb nor depend on tests
# that share the caller's display. The screen is larger than the framed
# 1920x1080 window so that its client area is not cut to the screen.
display_file="$work_dir/xvfb-display"
rm -f "$display_file"
exec 3>"$display_file"
Xvfb -displayfd 3 -screen 0 2560x1440x24 +extension GLX -nolisten tcp -noreset >"$work_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
export WINEPREFIX="$work_dir/wineprefix"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  [[ -s "$display_file" ]] && break
  sleep 0.1
done
if [[ ! -s "$display_file" ]]; then
  echo "Xvfb did not start:"
  cat "$work_dir/xvfb.log"
  exit 1
fi
export DISPLAY=":$(head -n1 "$display_file")"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="  # no Mono or Gecko install prompts
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe

# Set the prefix up completely before the first program runs: a program
# started while wine is still filling a new prefix can find its system
# libraries missing. NOTE: a first set-up that fails that way is tried once more
# from an empty prefix.
for attempt in 1 2; do
  if timeout 300 wineboot --init >"$work_dir/wineboot.log" 2>&1 && timeout 300 wineserver -w; then
    break
  fi
  if ((attempt == 2)); then
    echo "wine could not set up its prefix:"
    cat "$work_dir/wineboot.log"
    exit 1
  fi
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
done

timeout 600 wine "$check"
# Once more with Mesa limited below 4.3: the refusal must become the message.
MESA_GL_VERSION_OVERRIDE=4.2 timeout 600 wine "$check" --refused-context
