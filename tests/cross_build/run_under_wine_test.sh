#!/usr/bin/env bash
# Checks how run_under_wine judges a program's end: a run killed by SIGKILL
# counts as a success only when its output holds the done line (with the
# CR LF endings of a Windows program, or plain ones); any other failure keeps
# its status.
set -uo pipefail
source "$(dirname "$0")/../../scripts/wine-display.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

failures=0
# name | what the program prints | how it ends | expected status
while IFS='|' read -r name output ending expected; do
  status=0
  run_under_wine "$log" "PASSED: 0 failed check(s)" \
    bash -c "printf '$output'; $ending" >/dev/null 2>&1 || status=$?
  if ((status != expected)); then
    echo "$name: status $status, expected $expected"
    failures=$((failures + 1))
  fi
done <<'CASES'
killed after the done line, CR LF|checks\r\nPASSED: 0 failed check(s)\r\n|kill -9 $$|0
killed after the done line, LF|checks\nPASSED: 0 failed check(s)\n|kill -9 $$|0
killed before the done line|checks\r\n|kill -9 $$|137
killed after another verdict|PASSED: 0 failed check(s) and more\r\n|kill -9 $$|137
failed after the done line|PASSED: 0 failed check(s)\r\n|exit 3|3
ended well|PASSED: 0 failed check(s)\n|exit 0|0
CASES
echo "run_under_wine: $failures failed case(s)"
((failures == 0))
