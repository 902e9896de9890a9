#!/usr/bin/env bash
# Checks that the Windows build, run under wine, sees the same command-line
# words as the native build: for each argument list both must print the same
# bytes on standard output and standard error and exit with the same code.
# The words reach the Windows program as one command line, which it must split
# and convert to UTF-8 itself.
# Usage: windows_command_line.sh NATIVE_EXECUTABLE WINDOWS_EXECUTABLE
set -uo pipefail
native=$1
windows=$2
export WINEDEBUG=-all

# Every case ends before the level is built: a refused --level value or the
# --save-font refusal.
cases=(
  '--level|1 2'
  '--level=é'
  '--level|日本語 ✓'
  '--level|a"b'
  '--level|a\b'
  '--level|a\"b'
  '--level|a\\"b c'
  '--level|trailing\'
  '--level|'
  '--level|	tab'
  '--save-font|x y'
  '--level=+007|--save-font|"quoted"'
  '--level|"3"'
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r -a words <<<"$case"
  [[ "$case" == *'|' ]] && words+=('')
  "$native" "${words[@]}" >"$work/native.out" 2>"$work/native.err"
  native_rc=$?
  wine "$windows" "${words[@]}" >"$work/windows.out" 2>"$work/windows.err"
  windows_rc=$?
  if [[ $native_rc != "$windows_rc" ]] || ! cmp -s "$work/native.out" "$work/windows.out" ||
     ! cmp -s "$work/native.err" "$work/windows.err"; then
    failures=$((failures + 1))
    printf 'words: %q\n' "${words[@]}"
    echo "native  (exit $native_rc): $(cat "$work/native.out" "$work/native.err")"
    echo "windows (exit $windows_rc): $(cat "$work/windows.out" "$work/windows.err")"
  fi
done
echo "${#cases[@]} argument lists, $failures differ"
((failures == 0))
