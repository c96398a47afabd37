#!/usr/bin/env python3
"""The Python package against the mine program on the public datasets.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py \
        [--build build/release] [--data ../shared/data] [--repeat 3]

For each case the program runs as `mine -i FILE -n N -m COUNT -o OUT` (its
tree printout to /dev/null) and the package as blockminer.mine() on the
same transactions, given in the case's form and held in memory before the
clock starts, followed by building the frequent itemsets' DataFrame. Each
side runs in a fresh process, `--repeat` times, alternating; the table gives
the fastest wall time and its peak resident memory. For the package, "peak
MB" is the process's peak during the call (the interpreter, numpy, pandas and
the data included, its peak reset first through /proc/self/clear_refs) and
"call MB" what the call added to what the process held before it. Prints a
Markdown table. Not a test.
"""

import argparse
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[1]

# (case, file, num_items, count, form)
CASES = [
    ("T10I4D100K 0.5 %", "T10I4D100K.dat", 1000, 500, "list of lists"),
    ("T10I4D100K 0.5 %", "T10I4D100K.dat", 1000, 500, "(indptr, indices)"),
    ("T10I4D100K 0.5 %", "T10I4D100K.dat", 1000, 500, "file path"),
    ("mushroom 10 %", "mushroom.dat", 120, 812, "one-hot DataFrame"),
    ("mushroom 10 %", "mushroom.dat", 120, 812, "file path"),
    ("chess 70 %", "chess.dat", 76, 2237, "list of lists"),
]

# Runs in a fresh interpreter: loads the data in the case's form, then
# times the call. Prints "seconds peak_kb call_kb itemsets".
CHILD = r"""
import sys, time
import numpy as np
import pandas as pd
import blockminer

path, num_items, count, form = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
xacts = [list(map(int, line.split())) for line in open(path)]
if form == "list of lists":
    data = xacts
elif form == "(indptr, indices)":
    data = (np.cumsum([0] + [len(t) for t in xacts]).astype(np.int64),
            np.array([i for t in xacts for i in t], dtype=np.int64))
elif form == "one-hot DataFrame":
    items = sorted({i for t in xacts for i in t})
    column = {item: k for k, item in enumerate(items)}
    cells = np.zeros((len(xacts), len(items)), dtype=bool)
    for r, t in enumerate(xacts):
        cells[r, [column[i] for i in t]] = True
    data = pd.DataFrame(cells, columns=items)
else:
    data = path
del xacts

def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1])

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = status("VmRSS:")
start = time.perf_counter()
frequent = blockminer.mine(data, count).frequent
seconds = time.perf_counter() - start
peak = status("VmHWM:")
print(seconds, peak, peak - before, len(frequent))
"""


def run_program(mine, path, num_items, count):
    with tempfile.TemporaryDirectory() as tmp:
        start = time.perf_counter()
        with open(os.devnull, "w") as null:
            child = subprocess.Popen(
                [mine, "-i", path, "-n", str(num_items), "-m", str(count),
                 "-o", os.path.join(tmp, "out")], stdout=null)
            _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{mine} failed on {path}")
        itemsets = sum(1 for _ in open(os.path.join(tmp, "out")))
    return seconds, usage.ru_maxrss, itemsets


def run_package(path, num_items, count, form):
    done = subprocess.run(
        [sys.executable, "-c", CHILD, path, str(num_items), str(count), form],
        capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(done.stderr)
    seconds, peak, call, itemsets = done.stdout.split()
    return float(seconds), int(peak), int(call), int(itemsets)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build" / "release"))
    parser.add_argument("--data", default=str(REPO.parent / "shared" / "data"))
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    mine = os.path.join(args.build, "mine")
    print("| case | package input | itemsets | program s | package s | ratio "
          "| program peak MB | package peak MB | call MB |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for case, name, num_items, count, form in CASES:
        path = os.path.join(args.data, name)
        program, package = [], []
        for _ in range(args.repeat):
            program.append(run_program(mine, path, num_items, count))
            package.append(run_package(path, num_items, count, form))
        p, q = min(program), min(package)
        if p[2] != q[3]:
            sys.exit(f"{case}: the program found {p[2]} itemsets, the "
                     f"package {q[3]}")
        print(f"| {case} | {form} | {p[2]} | {p[0]:.2f} | {q[0]:.2f} | "
              f"{q[0] / p[0]:.2f} | {p[1] / 1024:.0f} | {q[1] / 1024:.0f} | "
              f"{q[2] / 1024:.0f} |", flush=True)


if __name__ == "__main__":
    main()
