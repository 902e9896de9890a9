#!/usr/bin/env bash
# Runs the benchmark of one level with several builds at once and checks that
# all of them print the same state digest and the same contact count, and that
# these are the golden values of the level.
# Usage: compare_benchmarks.sh GOLDEN_FILE LEVEL NAME=EXECUTABLE...
# GOLDEN_FILE has lines "LEVEL DIGEST CONTACTS" ('#' starts a comment). An
# executable ending in .exe runs under wine. The first build is the
# reference. Exits 1 on any failure or difference, else 0.
set -uo pipefail
golden_file=$1
level=$2
shift 2
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=()
pids=()
for build in "$@"; do
  name=${build%%=*}
  exe=${build#*=}
  names+=("$name")
  runner=()
  [[ "$exe" == *.exe ]] && runner=(wine)
  "${runner[@]}" "$exe" --benchmark --level "$level" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"
  echo $? >"$work/${names[$i]}.rc"
done

# The text that a build's "Benchmark: " line leaves after removing `pattern`
# (a sed expression that captures the value), carriage returns ignored.
value() {
  tr -d '\r' <"$work/$1.out" | sed -n "s/^Benchmark: $2\$/\1/p" | head -n 1
}
digest_of() { value "$1" 'state digest \(0x[0-9a-f]\{16\}\)'; }
contacts_of() { value "$1" '\([0-9]\{1,\}\) contact points processed'; }

reference=${names[0]}

status=0
for name in "${names[@]}"; do
  rc=$(cat "$work/$name.rc")
  digest=$(digest_of "$name")
  contacts=$(contacts_of "$name")
  printf 'level %s  %-8s exit %s  digest %-18s  contacts %s\n' \
    "$level" "$name" "$rc" "${digest:-?}" "${contacts:-?}"
  if [[ $rc != 0 || -z "$digest" || -z "$contacts" ]]; then
    echo "level $level: the $name build did not finish its benchmark:"
    tr -d '\r' <"$work/$name.err" | tail -n 5
    status=1
  fi
done
((status == 0)) || exit 1

for name in "${names[@]:1}"; do
  if [[ $(digest_of "$name") != $(digest_of "$reference") ]]; then
    echo "level $level: the $name build's state digest differs from the $reference build's"
    status=1
  fi
  if [[ $(contacts_of "$name") != $(contacts_of "$reference") ]]; then
    echo "level $level: the $name build's contact count differs from the $reference build's"
    status=1
  fi
done
read -r golden_digest golden_contacts < <(awk -v level="$level" '$1 == level { print $2, $3 }' "$golden_file")
if [[ -z "${golden_digest:-}" ]]; then
  echo "level $level: no golden values in $golden_file"
  status=1
elif [[ $(digest_of "$reference") != "$golden_digest" || $(contacts_of "$reference") != "$golden_contacts" ]]; then
  echo "level $level: expected the golden digest $golden_digest and $golden_contacts contact points ($golden_file)"
  status=1
fi
exit $status
