#!/usr/bin/env bash
# Prints one table of timings (a benchmark, not a test):
#  - mine on the public datasets in ../shared/data (when present) and on a
#    generated T10I4D100K-like file: seconds and peak memory;
#  - retail with its items spread over 197640 ids: mine, and the
#    maintenance in 4 blocks, eager and lazy;
#  - a sliding window of 10 blocks over T10I4D100K in 20 blocks: a step
#    against mining the window from scratch;
#  - pmine over 1 and 2 MPI ranks (when built): T10I4D100K and a generated
#    1000000-transaction sequence in 10 blocks; the window and the
#    maintenance over that sequence with windowminer and pwindowminer;
#  - a 10-block split of a generated 200000-transaction file: the time to
#    assimilate the last block against mining all blocks from scratch, for
#    the eager and the lazy strategy, measured in the same run;
#  - one FindDeviation between two blocks against building their two models;
#  - 20 drifting blocks of 200000 transactions at 0.5%: the CPU time of
#    assimilating the last block against mining all 4000000 transactions
#    from scratch (blockminer -k 1), eager and lazy;
#  - the same 20 blocks kept in a streamminer store: adding the last block
#    (one process from start to exit) against mining all of them, and the
#    store's size against the block files;
#  - the demo's block sequence: the last block of the eager run.
# Usage: bench/run_benchmarks.sh [build-dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release}
for prog in mine blockminer windowminer xact; do
  [ -x "$bin/$prog" ] || { echo "missing $bin/$prog: build first" >&2; exit 1; }
done
shared=../shared/data
work=$(mktemp -d /tmp/blockminer_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

row() { printf '| %-46s | %-28s | %10s | %10s | %10s |\n' "$1" "$2" "$3" "$4" "$5"; }

# Wall seconds, peak KB and CPU seconds (user + system) of one command
# (output discarded): the fastest of three runs, since a shared virtual
# machine slows single runs by up to half. CPU seconds are the steadier
# figure on a busy machine.
measure() {
  local best="" run
  for run in 1 2 3; do
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
      cat "$work/err" >&2; return 1; }
    run=$(awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time")
    if [ -z "$best" ] || awk -v a="$run" -v b="$best" \
        'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[1] < y[1]) }'; then
      best=$run
    fi
  done
  echo "$best"
}

# Wall seconds of a timer line printed by blockminer.
timer_wall() { grep -m1 "^$1" | sed 's/.*Wall: //'; }
# CPU seconds (user + system) of such a line.
timer_cpu() { grep -m1 "^$1" | sed 's/.*Total: \([0-9.]*\).*/\1/'; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(free -g | awk '/Mem:/ {print $2}') GiB"
echo
row "case" "setting" "seconds" "CPU s" "peak MB"
row "---" "---" "---" "---" "---"

mine_case() {  # name file num_items threshold label
  local t m c
  read -r t m c < <(measure "$bin/mine" -i "$2" -n "$3" -m "$4")
  row "mine $1" "$5 (t = $4)" "$t" "$c" "$((m / 1024))"
}

if [ -d "$shared" ]; then
  for run in "chess 76 2556 80%" "chess 76 2237 70%" "chess 76 1917 60%" \
              "mushroom 120 1624 20%" "mushroom 120 812 10%" \
              "T10I4D100K 1000 1000 1%" "T10I4D100K 1000 500 0.5%" \
              "retail 16470 881 1%" "retail 16470 88 0.1%"; do
    set -- $run
    [ -f "$work/$1.bin" ] || "$bin/xact" fromtext "$shared/$1.dat" "$work/$1.bin" >/dev/null
    mine_case "$1" "$work/$1.bin" "$2" "$3" "$4"
  done
fi

# A catalogue of 197640 ids: retail with item i renamed 12 i + 5. mine, and
# the maintenance in 4 blocks at 0.1 % (whole runs: seconds, CPU, peak).
if [ -d "$shared" ]; then
  awk '{ for (i = 1; i <= NF; i++) $i = 12 * $i + 5; print }' "$shared/retail.dat" >"$work/wide.dat"
  "$bin/xact" fromtext "$work/wide.dat" "$work/wide.bin" >/dev/null
  "$bin/xact" split "$work/wide.bin" 4 seq "$work/wide" >/dev/null
  mine_case "retail, ids 12 i + 5 (197640)" "$work/wide.bin" 197640 88 "0.1%"
  for lazy in 0 1; do
    name=$([ $lazy = 0 ] && echo eager || echo lazy)
    read -r t m c < <(measure "$bin/blockminer" -i "$work/wide" -n 197640 \
      -m 0.001 -k 4 -l $lazy -w 0 -d 0)
    row "maintenance, retail ids 12 i + 5, 4 blocks, $name" "0.1%, whole run" "$t" "$c" "$((m / 1024))"
  done
fi

# Sliding window: T10I4D100K in 20 blocks of 5000 at 0.5 %, window 10. A
# step once the window is full (one block in, one out), mean and largest
# wall time, against mine on the last window's 50000 transactions (frequent:
# above 250, so mine's threshold is 251).
if [ -d "$shared" ]; then
  [ -f "$work/T10I4D100K.bin" ] || "$bin/xact" fromtext "$shared/T10I4D100K.dat" "$work/T10I4D100K.bin" >/dev/null
  "$bin/xact" split "$work/T10I4D100K.bin" 20 seq "$work/win" >/dev/null
  for k in $(seq 10 19); do cat "$work/win.blk$k"; done >"$work/win50k.bin"
  read -r scratch _ < <(measure "$bin/mine" -i "$work/win50k.bin" -n 1000 -m 251)
  "$bin/windowminer" -i "$work/win" -n 1000 -m 0.005 -k 20 -W 10 >"$work/out"
  read -r mean most < <(awk -F'\t' 'NR > 1 && $1 >= 10 { s += $10; n++; if ($10 > m) m = $10 }
                                   END { printf "%.3f %.3f\n", s / n, m }' "$work/out")
  ratio=$(awk -v a="$mean" -v b="$scratch" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  row "window step, T10I4D100K 20 x 5000, W = 10" "0.5%, mining the window: ${scratch}s" "$mean (max $most)" "-" "${ratio} of it"
fi

# Count distribution over MPI ranks (when pmine is built): T10I4D100K in 10
# blocks at 0.5 %, and a generated 1000000-transaction sequence of 10 blocks
# at 0.5 %, with 1 and 2 ranks: the counting wall time (reading, counting,
# summing) and the whole run, against mine on the concatenation.
if [ -x "$bin/pmine" ] && command -v mpirun >/dev/null; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  pmine_case() {  # label base blocks num_items min_sup all-file
    local t m c
    read -r t m c < <(measure "$bin/mine" -i "$6" -n "$4" -m "$5")
    row "mine $1" "t = $5" "$t" "$c" "$((m / 1024))"
    for ranks in 1 2; do
      PMINE_TIMES=1 /usr/bin/time -f '%e' -o "$work/time" mpirun --oversubscribe \
        -np $ranks "$bin/pmine" -i "$2" -k "$3" -n "$4" -m "$5" >/dev/null 2>"$work/err"
      counting=$(sed -n 's/.*counting \([0-9.]*\) s.*/\1/p' "$work/err")
      row "pmine $1, $ranks rank(s)" "counting ${counting}s" "$(cat "$work/time")" "-" "-"
    done
  }
  if [ -d "$shared" ]; then
    [ -f "$work/T10I4D100K.bin" ] || "$bin/xact" fromtext "$shared/T10I4D100K.dat" "$work/T10I4D100K.bin" >/dev/null
    "$bin/xact" split "$work/T10I4D100K.bin" 10 seq "$work/pt10" >/dev/null
    pmine_case "T10I4D100K, 10 blocks" "$work/pt10" 10 1000 500 "$work/T10I4D100K.bin"
  fi
  "$bin/xact" gen -D 100000 -T 10 -I 4 -L 2000 -N 1000 -seed 9 -name "$work/pm" \
    -blocks 10 -layout seq >/dev/null 2>&1
  for k in $(seq 0 9); do cat "$work/pm.blk$k"; done >"$work/pm.all"
  pmine_case "generated 10 x 100000" "$work/pm" 10 1000 5000 "$work/pm.all"
  # The window (W = 4) and the maintenance (W = 10: nothing leaves) over the
  # same blocks at 0.5 %: windowminer in one process, pwindowminer over 1
  # and 2 ranks; the run's wall time, the mean step and the largest
  # process's peak memory.
  if [ -x "$bin/pwindowminer" ]; then
    for W in 4 10; do
      /usr/bin/time -f '%e %M' -o "$work/time" "$bin/windowminer" -i "$work/pm" \
        -n 1000 -m 0.005 -k 10 -W $W >"$work/out"
      step=$(awk -F'\t' 'NR > 1 { s += $10; n++ } END { printf "%.3f", s / n }' "$work/out")
      read -r t m <"$work/time"
      row "windowminer 10 x 100000, W = $W" "mean step ${step}s" "$t" "-" "$((m / 1024))"
      for ranks in 1 2; do
        /usr/bin/time -f '%e %M' -o "$work/time" mpirun --oversubscribe -np $ranks \
          "$bin/pwindowminer" -i "$work/pm" -n 1000 -m 0.005 -k 10 -W $W >"$work/out"
        step=$(awk -F'\t' 'NR > 1 { s += $10; n++ } END { printf "%.3f", s / n }' "$work/out")
        read -r t m <"$work/time"
        row "pwindowminer 10 x 100000, W = $W, $ranks rank(s)" "mean step ${step}s" "$t" "-" "$((m / 1024))"
      done
    done
  fi
  rm -f "$work"/pm.*
fi

"$bin/xact" gen -D 100000 -T 10 -I 4 -L 2000 -N 1000 -seed 1 -o "$work/t10.bin" >/dev/null
mine_case "generated T10I4D100K" "$work/t10.bin" 1000 1000 "1%"
mine_case "generated T10I4D100K" "$work/t10.bin" 1000 500 "0.5%"

# Maintenance: 10 blocks of 20000; mining from scratch is mine on all
# 200000 transactions at the same relative support (0.5%).
"$bin/xact" gen -D 200000 -T 10 -I 4 -L 2000 -N 1000 -seed 2 -o "$work/all.bin" >/dev/null
"$bin/xact" split "$work/all.bin" 10 seq "$work/blk" >/dev/null
read -r scratch _ < <(measure "$bin/mine" -i "$work/all.bin" -n 1000 -m 1000)
for lazy in 0 1; do
  name=$([ $lazy = 0 ] && echo eager || echo lazy)
  "$bin/blockminer" -i "$work/blk" -n 1000 -m 0.005 -k 10 -l $lazy -w 0 -d 0 \
    >"$work/out"
  last=$(timer_wall "Time for assimilating the last block" <"$work/out")
  cpu=$(timer_cpu "Time for assimilating the last block" <"$work/out")
  ratio=$(awk -v a="$scratch" -v b="$last" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
  row "assimilate block 10 of 10, $name" "0.5%, mining all: ${scratch}s" "$last" "$cpu" "x$ratio"
done

# Deviation between two blocks against building their models.
mkdir -p "$work/dev/devns"
cp "$work/blk.blk0" "$work/dev/d.blk0"
cp "$work/blk.blk1" "$work/dev/d.blk1"
read -r total _ < <(measure "$bin/blockminer" -i "$work/dev" -n 1000 -m 0.005 -k 2 -d 3)
devn=$(timer_wall "Time for computing Deviations" < "$work/dev/devns/deviations.actual")
build=$(awk -v a="$total" -v b="$devn" 'BEGIN { printf "%.2f", a - b }')
devcpu=$(timer_cpu "Time for computing Deviations" < "$work/dev/devns/deviations.actual")
row "FindDeviation of blocks 0 and 1" "0.5%, building both: ${build}s" "$devn" "$devcpu" "-"


# Maintenance at scale: 20 blocks of 200000 whose patterns drift, so that new
# itemsets keep becoming frequent; mining from scratch is blockminer -k 1 on
# the concatenation of all blocks.
"$bin/xact" gen -D 200000 -T 10 -I 4 -L 2000 -N 1000 -seed 5 -name "$work/big" \
  -blocks 20 -layout seq -drift-every 4 -drift-frac 0.2 >/dev/null 2>&1
for k in $(seq 0 19); do cat "$work/big.blk$k"; done >"$work/bigall.blk0"
/usr/bin/time -f '%U %S' -o "$work/time" "$bin/blockminer" -i "$work/bigall" \
  -n 1000 -m 0.005 -k 1 -l 0 -w 0 -d 0 >/dev/null
scratch=$(awk '{ printf "%.2f", $1 + $2 }' "$work/time")
rm -f "$work/bigall.blk0"
for lazy in 0 1; do
  name=$([ $lazy = 0 ] && echo eager || echo lazy)
  "$bin/blockminer" -i "$work/big" -n 1000 -m 0.005 -k 20 -l $lazy -w 0 -d 0 \
    >"$work/out"
  last=$(timer_wall "Time for assimilating the last block" <"$work/out")
  cpu=$(timer_cpu "Time for assimilating the last block" <"$work/out")
  ratio=$(awk -v a="$scratch" -v b="$cpu" 'BEGIN { printf "%.3f", (a > 0 ? b / a : 0) }')
  row "assimilate block 20 of 20 (200000 each), $name" "0.5%, all from scratch: ${scratch} CPU s" "$last" "$cpu" "${ratio} of it"
done

# The same stream kept in a store: blocks 0 .. 18 added, then the last block
# added by one streamminer process from start to exit (loading what it
# needs, assimilating, writing safely), the fastest of three runs on copies
# of the store; and the store's size against the binary block files.
if [ -x "$bin/streamminer" ]; then
  blocks=$(du -cb "$work"/big.blk* | tail -1 | cut -f1)
  for lazy in 0 1; do
    name=$([ $lazy = 0 ] && echo eager || echo lazy)
    "$bin/streamminer" init "$work/store" -n 1000 -m 0.005 -l $lazy
    "$bin/streamminer" add "$work/store" $(for k in $(seq 0 18); do echo "$work/big.blk$k"; done) >/dev/null
    best=""
    for run in 1 2 3; do
      rm -rf "$work/store.copy"
      cp -a "$work/store" "$work/store.copy"
      /usr/bin/time -f '%e %M %U %S' -o "$work/time" \
        "$bin/streamminer" add "$work/store.copy" "$work/big.blk19" >/dev/null
      run=$(awk '{ printf "%.2f %s %.2f\n", $1, $2, $3 + $4 }' "$work/time")
      if [ -z "$best" ] || awk -v a="$run" -v b="$best" \
          'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[3] < y[3]) }'; then
        best=$run
      fi
    done
    read -r wall kb cpu <<<"$best"
    ratio=$(awk -v a="$scratch" -v b="$cpu" 'BEGIN { printf "%.3f", (a > 0 ? b / a : 0) }')
    row "streamminer add block 20 of 20, $name" "0.5%, all from scratch: ${scratch} CPU s" "$wall" "$cpu" "${ratio} of it, $((kb / 1024)) MB"
    size=$(du -cb "$work/store.copy"/* | tail -1 | cut -f1)
    row "store of 20 blocks (no window), $name" "binary blocks: $((blocks / 1048576)) MB" "-" "-" "$((size / 1048576)) ($(awk -v a="$size" -v b="$blocks" 'BEGIN { printf "%.2f", a / b }')x)"
    rm -rf "$work/store" "$work/store.copy"
  done
fi

# The demo's sequence: 6 blocks of 20000 over 300 items, most patterns
# replaced at block 3; the eager run's last block.
"$bin/xact" gen -D 20000 -T 10 -I 4 -L 300 -N 300 -seed 7 -name "$work/demo" \
  -blocks 6 -layout seq -drift-every 3 -drift-frac 0.9 >/dev/null
"$bin/blockminer" -i "$work/demo" -n 300 -m 0.01 -k 6 -l 0 -w 0 -d 0 >"$work/out"
last=$(timer_wall "Time for assimilating the last block" <"$work/out")
cpu=$(timer_cpu "Time for assimilating the last block" <"$work/out")
row "demo sequence, last block, eager" "1%" "$last" "$cpu" "-"
