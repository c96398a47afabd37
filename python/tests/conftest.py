"""Shared helpers of the package's tests: where the programs and the public
datasets are, running the programs, reading their itemset files, and seeded
random transactions."""

import os
import pathlib
import struct
import subprocess

import numpy as np
import pandas as pd
import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
PROGRAMS = pathlib.Path(os.environ.get("BLOCKMINER_PROGRAMS",
                                       REPO / "build" / "release"))
DATA = pathlib.Path(os.environ.get("BLOCKMINER_DATA",
                                   REPO.parent / "shared" / "data"))


def program(name):
    path = PROGRAMS / name
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return str(path)


def dataset(name):
    path = DATA / name
    if not path.exists():
        pytest.skip(f"{path} is absent")
    return path


def run(*args, ok=True):
    done = subprocess.run([str(a) for a in args], capture_output=True,
                          text=True)
    if ok:
        assert done.returncode == 0, done.stderr
    return done


def read_itemset_file(path):
    """{frozenset of ints: count} from a file in mine -o's format."""
    out = {}
    for line in pathlib.Path(path).read_text().splitlines():
        items, count = line.rsplit(" (", 1)
        out[frozenset(map(int, items.split()))] = int(count.rstrip(")"))
    return out


def as_dict(frame):
    """{itemset: count} of an itemset DataFrame."""
    return dict(zip(frame["itemsets"], frame["count"]))


def mine_program(path, num_items, count, tmp_path):
    out = tmp_path / "mine.frequent"
    run(program("mine"), "-i", path, "-n", num_items, "-m", count, "-o", out)
    return read_itemset_file(out)


def write_text(path, xacts):
    path.write_text("".join(" ".join(map(str, t)) + "\n" for t in xacts))
    return path


def write_binary(path, xacts):
    with open(path, "wb") as f:
        for tid, t in enumerate(xacts):
            items = sorted(set(t))
            f.write(struct.pack(f"={len(items) + 3}i", tid, len(items), *items,
                                -1))
    return path


def random_xacts(seed, num_xacts=400, num_items=24, patterns=4):
    """Baskets that hold a few planted patterns and some noise, so that
    itemsets of three and four items are frequent."""
    rng = np.random.default_rng(seed)
    planted = [rng.choice(num_items, size=rng.integers(2, 5), replace=False)
               for _ in range(patterns)]
    xacts = []
    for _ in range(num_xacts):
        items = set(rng.choice(num_items, size=rng.integers(0, 5)).tolist())
        for p in planted:
            if rng.random() < 0.3:
                items.update(p.tolist())
        xacts.append(sorted(items))
    return xacts


def one_hot(xacts, columns):
    return pd.DataFrame([[c in set(t) for c in columns] for t in xacts],
                        columns=columns)


def csr(xacts):
    indptr = np.cumsum([0] + [len(t) for t in xacts]).astype(np.int64)
    indices = np.array([i for t in xacts for i in t], dtype=np.int64)
    return indptr, indices
