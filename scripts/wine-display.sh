# Sourced by the scripts that run Windows builds under wine:
#   start_wine_display WORK_DIR SCREEN_SIZE
# starts a private Xvfb (a free display number) with Mesa's software
# renderer, points DISPLAY and a fresh WINEPREFIX in WORK_DIR at it, sets the
# prefix up, and stops wine and the display when the sourcing script exits.
# Exits 77 (skipped) when wine or Xvfb is missing.

start_wine_display() {
  local work_dir=$1 screen=$2
  local tool
  for tool in wine Xvfb; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done

  # A display of our own: wine's windows neither disturb nor depend on tests
  # that share the caller's display.
  local display_file="$work_dir/xvfb-display"
  rm -f "$display_file"
  exec 3>"$display_file"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" +extension GLX -nolisten tcp -noreset >"$work_dir/xvfb.log" 2>&1 &
  WINE_DISPLAY_XVFB_PID=$!
  exec 3>&-
  export WINEPREFIX="$work_dir/wineprefix"
  trap 'wineserver -k >/dev/null 2>&1 || true; kill "$WINE_DISPLAY_XVFB_PID" 2>/dev/null || true' EXIT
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
  # libraries missing. A first set-up that fails that way is tried once more
  # from an empty prefix.
  local attempt
  for attempt in 1 2; do
    if timeout 300 wineboot --init >"$work_dir/wineboot.log" 2>&1 && timeout 300 wineserver -w; then
      return 0
    fi
    if ((attempt == 2)); then
      echo "wine could not set up its prefix:"
      cat "$work_dir/wineboot.log"
      exit 1
    fi
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  done
}

# Runs COMMAND (a program under wine) with its output in LOG and passes on its
# status. wine's server kills a process that is slow to end once it has begun
# to exit (seen on a loaded machine, after the program had done its work): a
# run ended by SIGKILL (status 137) whose output holds the line DONE_LINE, which
# the program prints once its work is done, counts as a success. What the
# program wrote is still judged by the caller.
#   run_under_wine LOG DONE_LINE COMMAND...
run_under_wine() {
  local log=$1 done_line=$2 status=0
  shift 2
  "$@" >"$log" 2>&1 || status=$?
  # Windows programs end their lines with CR LF.
  if ((status == 137)) && grep -qxF -e "$done_line" -e "$done_line"$'\r' "$log"; then
    echo "(wine killed the process on its way out, after it printed \"$done_line\")"
    status=0
  fi
  return "$status"
}
