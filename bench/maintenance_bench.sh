#!/usr/bin/env bash
# Times the incremental maintenance against mining from scratch (a benchmark,
# not a test; times depend on the machine and its load).
#
# A generated basket file of D transactions is cut into K blocks. blockminer
# builds the model from block 0 and assimilates blocks 1 .. K-1; its line
# "Time for assimilating the last block" gives the time to bring the model up
# to date with the last block. mine then mines the whole file at the same
# absolute threshold. One row per strategy (blockminer -l 0 eager, -l 1 lazy)
# with the ratio of the two times.
#
# usage: bench/maintenance_bench.sh [BUILD_DIR] [REL_SUPPORT] [D] [K]
#   BUILD_DIR    an optimised build holding blockminer, mine and xact
#                (default build/release, configured and built when absent)
#   REL_SUPPORT  minimum support as a fraction (default 0.01)
#   D, K         transactions in all and number of blocks (default 200000, 10)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
support=${2:-0.01}
total=${3:-200000}
blocks=${4:-10}
items=1000
if [[ ! -x "$build/mine" || ! -x "$build/xact" || ! -x "$build/blockminer" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target mine xact blockminer >/dev/null
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "maintenance_bench: /usr/bin/time is needed (Debian package time)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/maintenance_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$build/xact" gen -D "$total" -T 10 -I 4 -N "$items" -seed 7 \
  -o "$work/all" >/dev/null
"$build/xact" split "$work/all" "$blocks" seq "$work/d" >/dev/null
threshold=$(awk -v s="$support" -v n="$total" 'BEGIN { printf "%d", s * n }')

# Wall seconds of mine over the whole file.
/usr/bin/time -o "$work/time" -f "%e" \
  "$build/mine" -i "$work/all" -n "$items" -m "$threshold" >/dev/null
scratch=$(cat "$work/time")

printf 'D = %s transactions in %s blocks, %s items, support %s (%s transactions)\n' \
  "$total" "$blocks" "$items" "$support" "$threshold"
printf '%-9s %12s %12s %12s %9s %13s\n' strategy "last block" "update part" \
  "from scratch" ratio "whole run"
for lazy in 0 1; do
  name=$([[ $lazy == 0 ]] && echo eager || echo lazy)
  /usr/bin/time -o "$work/time" -f "%e" \
    "$build/blockminer" -i "$work/d" -n "$items" -m "$support" -k "$blocks" \
    -l "$lazy" -w 0 -d 0 >"$work/out"
  run=$(cat "$work/time")
  last=$(grep -m1 '^Time for assimilating the last block' "$work/out" |
         sed 's/.*Wall: //')
  update=$(grep -m1 '^Counting time using TID-lists' "$work/out" |
           sed 's/.*Wall: //')
  ratio=$(awk -v a="$last" -v b="$scratch" \
          'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }')
  printf '%-9s %11ss %11ss %11ss %9s %12ss\n' "$name" "$last" "$update" \
    "$scratch" "$ratio" "$run"
done
