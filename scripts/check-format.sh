#!/usr/bin/env bash
# Checks that every C++ file in the repository (the GLSL is not C++ and is
# left alone) is laid out as .clang-format says. Prints each file that
# clang-format would change and exits 1 if there is any; exits 0 when all
# match. `scripts/check-format.sh --fix` rewrites those files instead.
# clang-format 14 is the reference: other versions lay some lines out
# differently.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format.sh: $formatter not found (set CLANG_FORMAT to another clang-format)" >&2
  exit 2
fi

fix=0
[[ "${1:-}" == "--fix" ]] && fix=1

offending=()
while IFS= read -r -d '' file; do
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
    offending+=("$file")
  fi
done < <(git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.c')

if ((${#offending[@]} == 0)); then
  exit 0
fi
if ((fix)); then
  "$formatter" --style=file -i "${offending[@]}"
  printf 'reformatted %s\n' "${offending[@]}"
  exit 0
fi
echo "Not laid out as .clang-format says (scripts/check-format.sh --fix rewrites them):"
printf '  %s\n' "${offending[@]}"
exit 1
