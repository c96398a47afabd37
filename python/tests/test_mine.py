"""mine() against the mine program: every input form gives exactly the
itemsets and counts that ``mine -o`` writes, on seeded random data and on
the public datasets; labels give the itemsets of their numbers; the
negative border is the one a brute-force reference finds; rows come by size
and then by items."""

import fractions
import itertools
import warnings

import numpy as np
import pandas as pd
import pytest

import blockminer
from conftest import (as_dict, csr, dataset, mine_program, one_hot,
                      random_xacts, write_binary, write_text)


def forms(xacts, tmp_path):
    """The same transactions in every form mine() takes."""
    items = sorted({i for t in xacts for i in t})
    shuffled = [list(reversed(t)) + t[:1] for t in xacts]  # unordered, repeats
    # One-hot rows over items 0 .. largest: column k is item k.
    dense = np.zeros((len(xacts), max(items) + 1), dtype=np.int64)
    for r, t in enumerate(xacts):
        dense[r, t] = 1
    return {
        "lists": xacts,
        "unordered tuples with repeats": [tuple(t) for t in shuffled],
        "generator of sets": (set(t) for t in xacts),
        "numpy int items": [np.array(t, dtype=np.int32) for t in xacts],
        "one-hot DataFrame": one_hot(xacts, items),
        "0/1 DataFrame": one_hot(xacts, items).astype(int),
        "(indptr, indices)": csr(shuffled),
        "2-D bool array": dense.astype(bool),
        "2-D 0/1 array": dense,
        "text file": str(write_text(tmp_path / "x.txt", xacts)),
        "binary file": write_binary(tmp_path / "x.bin", xacts),
        **scipy_forms(xacts, dense),
    }


def scipy_forms(xacts, dense):
    """The transactions as scipy sparse matrices of three layouts, the COO
    one with explicit zeros (absent items) and duplicates (summed)."""
    try:
        import scipy.sparse as sp
    except ImportError:
        return {}
    rows, cols, data = [], [], []
    for r, t in enumerate(xacts):
        for i in t:
            rows += [r, r]
            cols += [i, i]
            data += [1, 2]
        rows.append(r)
        cols.append(dense.shape[1] - 1)  # an explicit zero
        data.append(0 if dense[r, -1] == 0 else 3)
    coo = sp.coo_matrix((data, (rows, cols)), shape=dense.shape)
    return {"scipy CSR": sp.csr_matrix(dense), "scipy CSC": sp.csc_matrix(dense),
            "scipy COO with zeros and repeats": coo}


FORM_NAMES = ["lists", "unordered tuples with repeats", "generator of sets",
              "numpy int items", "one-hot DataFrame", "0/1 DataFrame",
              "(indptr, indices)", "2-D bool array", "2-D 0/1 array",
              "scipy CSR", "scipy CSC", "scipy COO with zeros and repeats",
              "text file", "binary file"]


@pytest.mark.parametrize("seed,count", [(1, 20), (2, 40), (3, 3)])
@pytest.mark.parametrize("form", FORM_NAMES)
def test_every_form_equals_the_program(seed, count, form, tmp_path):
    xacts = random_xacts(seed)
    want = mine_program(write_text(tmp_path / "ref.txt", xacts),
                        max(i for t in xacts for i in t) + 1, count, tmp_path)
    data = forms(xacts, tmp_path)
    if form not in data:
        pytest.skip("scipy is not installed")
    model = blockminer.mine(data[form], count)
    assert as_dict(model.frequent) == want
    assert model.num_transactions == len(xacts)
    assert model.threshold == count


@pytest.mark.parametrize("name,num_items,count,form", [
    ("mushroom.dat", 120, 2031, "path"),
    ("mushroom.dat", 120, 2031, "one-hot DataFrame"),
    ("T10I4D100K.dat", 1000, 500, "lists"),
    ("T10I4D100K.dat", 1000, 500, "(indptr, indices)"),
    ("chess.dat", 76, 2557, "path"),
    ("retail.dat", 16470, 300, "path"),
])
def test_public_datasets_equal_the_program(name, num_items, count, form,
                                           tmp_path):
    path = dataset(name)
    want = mine_program(path, num_items, count, tmp_path)
    if form == "path":
        data = path
    else:
        xacts = [list(map(int, line.split()))
                 for line in path.read_text().splitlines()]
        data = (csr(xacts) if form == "(indptr, indices)" else
                one_hot(xacts, range(num_items)) if form.startswith("one-hot")
                else xacts)
    assert as_dict(blockminer.mine(data, count).frequent) == want


def test_labels_give_the_itemsets_of_their_numbers(tmp_path):
    xacts = random_xacts(4)
    numbers = blockminer.mine(xacts, 15)
    name = {i: f"item-{i}" for t in xacts for i in t}
    for data in ([[name[i] for i in t] for t in xacts],
                 one_hot(xacts, sorted(name)).rename(columns=name)):
        labels = blockminer.mine(data, 15)
        back = {frozenset(name[i] for i in s): c
                for s, c in as_dict(numbers.frequent).items()}
        assert as_dict(labels.frequent) == back
        assert (as_dict(labels.border) ==
                {frozenset(name[i] for i in s): c
                 for s, c in as_dict(numbers.border).items()})


def test_numpy_bools_are_labels_as_python_bools_are():
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no deprecation warning per cell
        model = blockminer.mine([[np.True_, "a"], [True, "a"], [np.False_]], 2)
    assert as_dict(model.frequent) == {frozenset([True]): 2,
                                       frozenset(["a"]): 2,
                                       frozenset([True, "a"]): 2}


def test_numbers_among_labels_are_labels_and_first_seen_come_first():
    model = blockminer.mine([[10, "b"], ["b", 10, 3], [3.0, np.int64(10)]], 2)
    frame = model.frequent
    assert as_dict(frame) == {frozenset([10]): 3, frozenset(["b"]): 2,
                              frozenset([3]): 2, frozenset([10, "b"]): 2,
                              frozenset([10, 3]): 2}
    # 10 was seen first, then "b", then 3: the order of single items.
    assert [next(iter(s)) for s in frame["itemsets"][:3]] == [10, "b", 3]


def reference(xacts, count):
    """Frequent itemsets and negative border by brute force."""
    items = sorted({i for t in xacts for i in t})
    sets = [frozenset(t) for t in xacts]
    support = lambda s: sum(s <= t for t in sets)
    frequent, border = {}, {}
    level = [frozenset([i]) for i in items]
    while level:
        for s in level:
            (frequent if support(s) >= count else border)[s] = support(s)
        keys = [s for s in level if s in frequent]
        level = {a | b for a, b in itertools.combinations(keys, 2)
                 if len(a | b) == len(a) + 1}
        level = [s for s in level
                 if all(s - {x} in frequent for x in s)]
    return frequent, border


@pytest.mark.parametrize("seed,count", [(5, 30), (6, 8)])
def test_frequent_and_border_equal_brute_force(seed, count):
    xacts = random_xacts(seed, num_xacts=150, num_items=12)
    model = blockminer.mine(xacts, count)
    frequent, border = reference(xacts, count)
    assert as_dict(model.frequent) == frequent
    assert as_dict(model.border) == border
    assert (model.frequent["support"] == model.frequent["count"] / 150).all()


@pytest.mark.parametrize("max_len", [1, 2, 3, 50])
@pytest.mark.parametrize("seed,count", [(5, 30), (6, 8)])
def test_max_len_keeps_the_itemsets_up_to_it(seed, count, max_len, tmp_path):
    # The frequent itemsets and the border's itemsets of at most max_len
    # items, from memory and from a file (over every number below the
    # file's largest, as the program mines it).
    xacts = random_xacts(seed, num_xacts=150, num_items=12)
    frequent, border = reference(xacts, count)
    up_to = lambda d: {s: c for s, c in d.items() if len(s) <= max_len}
    for data in (xacts, write_text(tmp_path / "x.txt", xacts)):
        model = blockminer.mine(data, count, max_len=max_len)
        assert model.max_len == max_len
        assert as_dict(model.frequent) == up_to(frequent)
        assert as_dict(model.border) == {
            s: c for s, c in as_dict(blockminer.mine(data, count).border).items()
            if len(s) <= max_len}
    assert as_dict(blockminer.mine(xacts, count, max_len=max_len).border) == \
        up_to(border)


def test_max_len_one_counts_no_pair():
    # One transaction of 100 000 items at count 1: its pairs alone would be
    # five billion.
    model = blockminer.mine([range(100_000)], 1, max_len=1)
    assert len(model.frequent) == 100_000
    assert model.border.empty


def test_item_numbers_cost_what_occurs():
    # Two items numbered far apart: the tables follow the two, and the
    # border holds no item that never occurs.
    model = blockminer.mine([[1, 10**8], [1], [10**8, 5]], 2)
    assert as_dict(model.frequent) == {frozenset([1]): 2,
                                       frozenset([10**8]): 2}
    assert as_dict(model.border) == {frozenset([5]): 1,
                                     frozenset([1, 10**8]): 1}


def test_rows_come_by_size_then_by_items():
    model = blockminer.mine(random_xacts(7), 10)
    for frame in (model.frequent, model.border):
        keys = [(len(s), sorted(s)) for s in frame["itemsets"]]
        assert keys == sorted(keys)
        assert list(frame.columns) == ["support", "itemsets", "count"]
        assert frame["support"].dtype == np.float64
        assert frame["count"].dtype == np.int64


@pytest.mark.parametrize("min_support,count", [
    (0.1, 40), (0.0999, 40), (1.0, 400), (1, 1), (np.int64(17), 17),
    (0.29, 116),  # 0.29 * 400 is 115.99999999999999 in floats
    (0.2875, 115), (0.0001, 1), (np.float64(0.29), 116),
    # A narrower numpy float is the decimal it prints as, not its binary
    # value (np.float32(0.1) is 0.10000000149011612).
    (np.float32(0.1), 40), (np.float16(0.29), 116),
])
def test_a_fraction_means_a_support_of_at_least_it(min_support, count):
    model = blockminer.mine(random_xacts(8), min_support)
    assert model.threshold == count
    assert as_dict(model.frequent) == as_dict(
        blockminer.mine(random_xacts(8), count).frequent)


@pytest.mark.parametrize("rows", [100, 400, 1000])
@pytest.mark.parametrize("min_support", [0.29, 0.57, 0.69, 0.1, 0.3, 0.7,
                                         0.35, 0.125])
def test_no_itemset_below_the_fraction_and_none_missing(rows, min_support):
    # Brute force: every itemset with its count, mined at count 1, kept when
    # count / N >= min_support exactly (the fraction as the decimal it is).
    xacts = random_xacts(rows, num_xacts=rows)
    n = len(xacts)
    everything = as_dict(blockminer.mine(xacts, 1).frequent)
    exact = fractions.Fraction(repr(min_support))
    want = {s: c for s, c in everything.items()
            if fractions.Fraction(c, n) >= exact}
    assert as_dict(blockminer.mine(xacts, min_support).frequent) == want


def test_empty_transactions_count_and_nothing_else_changes():
    xacts = random_xacts(9)
    with_empty = xacts + [[]] * 100
    model = blockminer.mine(with_empty, 10)
    assert model.num_transactions == 500
    assert as_dict(model.frequent) == as_dict(blockminer.mine(xacts,
                                                              10).frequent)
    assert blockminer.mine(pd.DataFrame({"a": [False, False]}),
                           1).frequent.empty
    # No item at all: an empty model, not an item without a name.
    for nothing in ([[]], np.zeros((2, 3), dtype=bool),
                    (np.array([0, 0]), np.array([], dtype=np.int64))):
        model = blockminer.mine(nothing, 1)
        assert model.frequent.empty and model.border.empty
