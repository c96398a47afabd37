#!/usr/bin/env bash
# Times the mine program on the public benchmark datasets: converts the text
# datasets to binary transaction files once, then prints one row per run with
# the wall-clock seconds, the peak resident memory and the number of frequent
# itemsets written. Not a test: times depend on the machine and its load.
#
# usage: bench/mine_bench.sh [BUILD_DIR] [DATA_DIR]
#   BUILD_DIR  an optimised build holding mine and xact (default build/release,
#              configured and built here when absent)
#   DATA_DIR   folder of the .dat files (default ../shared/data)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
data=${2:-../shared/data}
if [[ ! -x "$build/mine" || ! -x "$build/xact" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target mine xact >/dev/null
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "mine_bench: /usr/bin/time is needed (Debian package time)" >&2
  exit 1
fi

work=$(mktemp -d /tmp/mine_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# dataset  num_items  threshold  label
runs=(
  "chess 76 2556 80%"
  "chess 76 2237 70%"
  "mushroom 120 1624 20%"
  "mushroom 120 812 10%"
  "T10I4D100K 1000 1000 1%"
  "T10I4D100K 1000 500 0.5%"
  "retail 16470 881 1%"
)

printf '%-11s %7s %6s %9s %11s %10s\n' dataset support min_sup seconds "peak KB" itemsets
for run in "${runs[@]}"; do
  read -r name items threshold label <<<"$run"
  if [[ ! -f "$data/$name.dat" ]]; then
    printf '%-11s %7s %6s %9s\n' "$name" "$label" "$threshold" "no data"
    continue
  fi
  if [[ ! -f "$work/$name.bin" ]]; then
    "$build/xact" fromtext "$data/$name.dat" "$work/$name.bin" >/dev/null
  fi
  /usr/bin/time -o "$work/time" -f "%e %M" \
    "$build/mine" -i "$work/$name.bin" -n "$items" -m "$threshold" \
    -o "$work/frequent.txt" >/dev/null
  read -r seconds peak <"$work/time"
  count=$(wc -l <"$work/frequent.txt")
  printf '%-11s %7s %6s %9s %11s %10s\n' "$name" "$label" "$threshold" \
    "$seconds" "$peak" "$count"
done
