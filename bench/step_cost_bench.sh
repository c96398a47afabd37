#!/usr/bin/env bash
# What a step of a window costs against mining its window from scratch (a
# benchmark, not a test; times depend on the machine and its load).
#
# A dataset is cut into K blocks. windowminer runs over them with a window of
# W blocks; mine then mines every step's window (the concatenation of its
# blocks) at the step's threshold (frequent means counted above
# REL_SUPPORT x transactions, truncated, so mine is given that plus 1). One
# row per step with both wall times and the peak memory of the step's mine,
# then the whole windowminer run against the sum of the mines and the bound
# 3 x sum + 1 s.
#
# usage: bench/step_cost_bench.sh DATASET K REL_SUPPORT W LAZY [BUILD_DIR]
#   DATASET      a transaction file (text or binary)
#   K            number of blocks
#   REL_SUPPORT  minimum support as a fraction
#   W            window in blocks
#   LAZY         0 eager, 1 lazy
#   BUILD_DIR    an optimised build holding windowminer, mine and xact
#                (default build/release)
#
# e.g. bench/step_cost_bench.sh ../shared/data/mushroom.dat 8 0.35 1 1
#      bench/step_cost_bench.sh ../shared/data/chess.dat 4 0.75 2 1
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 5 ]]; then
  sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
  exit 1
fi
data=$1 blocks=$2 support=$3 window=$4 lazy=$5
build=${6:-build/release}
for prog in windowminer mine xact; do
  if [[ ! -x "$build/$prog" ]]; then
    echo "step_cost_bench: no $build/$prog (build the project first)" >&2
    exit 1
  fi
done
if [[ ! -x /usr/bin/time ]]; then
  echo "step_cost_bench: /usr/bin/time is needed (Debian package time)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/step_cost_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

items=$("$build/xact" stats "$data" | awk '/num_items/ {print $2}')
"$build/xact" split "$data" "$blocks" seq "$work/d" >/dev/null

/usr/bin/time -f '%e %M' -o "$work/time" "$build/windowminer" -i "$work/d" \
  -n "$items" -m "$support" -k "$blocks" -W "$window" -l "$lazy" >"$work/steps"
read -r whole wholeKB <"$work/time"

printf '| step | window | transactions | threshold | frequent | step s | mine s | mine MB |\n'
printf '|---:|---|---:|---:|---:|---:|---:|---:|\n'
sum=0
tail -n +2 "$work/steps" | while IFS=$'\t' read -r b first last n t freq _ _ _ secs; do
  : >"$work/win"
  for ((k = first; k <= last; k++)); do cat "$work/d.blk$k" >>"$work/win"; done
  /usr/bin/time -f '%e %M' -o "$work/time" "$build/mine" -i "$work/win" \
    -n "$items" -m $((t + 1)) >/dev/null
  read -r mineS mineKB <"$work/time"
  printf '| %s | %s..%s | %s | %s | %s | %s | %s | %d |\n' "$b" "$first" "$last" \
    "$n" "$t" "$freq" "$secs" "$mineS" $((mineKB / 1024))
  echo "$mineS" >>"$work/mines"
done
sum=$(awk '{s += $1} END {printf "%.2f", s}' "$work/mines")
printf '\nwhole windowminer run: %s s, peak %d MB; mining every window: %s s; bound 3 x %s + 1 = %s s\n' \
  "$whole" $((wholeKB / 1024)) "$sum" "$sum" "$(awk -v s="$sum" 'BEGIN {printf "%.2f", 3 * s + 1}')"
