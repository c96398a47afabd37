"""mine()'s input layer on generated data (hypothesis): the same transactions
in every form give the itemsets a brute-force count finds; a fraction means
a support of at least it, exactly; bad (indptr, indices) pairs are refused
before anything is read; labels give the itemsets of their numbers.

The data is small (at most 8 items, 30 transactions) so that every itemset
can be counted by enumeration, and the examples are few and fixed, so that
the file runs in seconds, also under the sanitizers."""

import collections
import fractions
import itertools
import math
import pathlib
import tempfile

import numpy as np
import pandas as pd
import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import blockminer
from conftest import as_dict, write_binary, write_text

# Reproducible in CI: the same examples every run, nothing remembered.
FIXED = settings(database=None, derandomize=True, deadline=None)

ITEMS = 8
# Transactions as a caller may give them: item numbers in any order, with
# repeats, some transactions empty.
transactions = st.lists(st.lists(st.integers(0, ITEMS - 1), max_size=10),
                        min_size=1, max_size=30)


def brute_counts(xacts):
    """{itemset: count} of every non-empty set of the items that occur."""
    sets = collections.Counter(frozenset(t) for t in xacts)
    items = sorted(set().union(*sets))
    return {frozenset(s): sum(n for t, n in sets.items() if t.issuperset(s))
            for size in range(1, len(items) + 1)
            for s in itertools.combinations(items, size)}


def brute_model(xacts, least):
    """The frequent itemsets at count `least` and their negative border: the
    itemsets below it all of whose subsets reach it."""
    counts = brute_counts(xacts)
    frequent = {s: c for s, c in counts.items() if c >= least}
    border = {s: c for s, c in counts.items() if c < least and all(
        len(s) == 1 or s - {x} in frequent for x in s)}
    return frequent, border


def one_hot_cells(sets, dtype):
    cells = np.zeros((len(sets), ITEMS), dtype=dtype)
    for r, t in enumerate(sets):
        cells[r, sorted(t)] = 1
    return cells


def forms(xacts, data, directory):
    """xacts in every form mine() takes, with the details a form leaves
    open (dtypes, layouts, column order, explicit zeros) drawn."""
    sets = [set(t) for t in xacts]
    ordered = [sorted(t) for t in sets]
    cells = one_hot_cells(sets, data.draw(
        st.sampled_from([np.int8, np.uint8, np.int64, np.float64]),
        label="0/1 dtype"))
    columns = data.draw(st.permutations(range(ITEMS)), label="column order")
    ptr_type, index_type = data.draw(st.tuples(*[st.sampled_from(
        [np.int16, np.uint16, np.int32, np.uint32, np.int64])] * 2),
        label="indptr, indices dtypes")
    indptr = np.cumsum([0] + [len(t) for t in xacts]).astype(ptr_type)
    # Every other element of a larger array: a strided view.
    indices = np.repeat(np.array([i for t in xacts for i in t],
                                 dtype=index_type), 2)[::2]
    return {
        "lists": xacts,
        "one-hot DataFrame, columns shuffled": pd.DataFrame(
            cells[:, columns].astype(bool), columns=columns),
        "2-D bool array": np.asfortranarray(cells.astype(bool)),
        "2-D 0/1 array": cells,
        "(indptr, indices)": (indptr, indices),
        "text file": str(write_text(directory / "x.txt", ordered)),
        "binary file": write_binary(directory / "x.bin", ordered),
        **scipy_forms(sets, cells, data),
    }


def scipy_forms(sets, cells, data):
    """scipy matrices and arrays of three layouts; the COO one holds explicit
    zeros, entries that cancel and duplicates that sum to the cell."""
    try:
        import scipy.sparse as sp
    except ImportError:
        return {}
    rnd = data.draw(st.randoms(use_true_random=False), label="COO entries")
    entries = []
    for r, t in enumerate(sets):
        for i in range(ITEMS):
            value = rnd.choice([1, 2, -1]) if i in t else 0
            if value or rnd.random() < 0.3:
                split = rnd.choice([0, 0, 1, -3])
                entries += [(r, i, value - split), (r, i, split)]
    rnd.shuffle(entries)
    rows, cols, values = (list(c) for c in zip(*entries)) if entries else (
        [], [], [])
    coo = sp.coo_matrix((values, (rows, cols)), shape=cells.shape)
    return {"scipy CSR": sp.csr_matrix(cells),
            "scipy CSC array": sp.csc_array(cells.astype(bool)),
            "scipy COO, zeros and duplicates": coo}


@settings(FIXED, max_examples=30)
@given(xacts=transactions, data=st.data())
def test_every_form_gives_the_brute_force_itemsets(xacts, data):
    count = data.draw(st.integers(1, len(xacts) + 1).flatmap(
        lambda c: st.sampled_from([c, np.int64(c), np.int32(c)])),
        label="count")
    frequent, border = brute_model(xacts, count)
    occurring = {i for t in xacts for i in t}
    with tempfile.TemporaryDirectory() as directory:
        for form, given_data in forms(xacts, data,
                                      pathlib.Path(directory)).items():
            model = blockminer.mine(given_data, count)
            got_border = as_dict(model.border)
            if form.endswith("file"):
                # A file is mined over every number below its largest:
                # those that never occur are in its border, counted 0.
                got_border = {s: c for s, c in got_border.items()
                              if c or s <= occurring}
            assert as_dict(model.frequent) == frequent, form
            assert got_border == border, form
            assert (model.num_transactions, model.threshold) == (
                len(xacts), count), form


@st.composite
def fraction_and_size(draw):
    """A short decimal k/10, k/100 or k/1000 in (0, 1], and a number of
    transactions, often one whose exact product with it is whole, where the
    float product may land just above or below (0.07 x 100 is
    7.000000000000001)."""
    denominator = draw(st.sampled_from([10, 100, 1000]))
    k = draw(st.integers(1, denominator))
    step = denominator // math.gcd(k, denominator)
    size = draw(st.one_of(st.integers(1, 1000), st.integers(
        1, 1000 // step).map(lambda m: m * step)))
    return k / denominator, size


@settings(FIXED, max_examples=80)
@given(base=transactions, fraction_size=fraction_and_size(),
       kind=st.sampled_from([float, np.float64]))
@example(base=[[0, 1], [1]], fraction_size=(0.07, 100), kind=float)
def test_a_fraction_is_the_least_count_reaching_it(base, fraction_size, kind):
    fraction, size = fraction_size
    xacts = [base[r % len(base)] for r in range(size)]
    exact = fractions.Fraction(repr(fraction))
    least = math.ceil(exact * size)
    model = blockminer.mine(xacts, kind(fraction))
    assert model.threshold == least
    got = as_dict(model.frequent)
    # No itemset below the fraction, none reaching it missing.
    assert got == {s: c for s, c in brute_counts(xacts).items()
                   if fractions.Fraction(c, size) >= exact}
    assert (model.frequent["support"] >= fraction).all()
    # The count as an int is the same threshold.
    assert as_dict(blockminer.mine(xacts, least).frequent) == got


def sparse_rows(xacts):
    indptr = np.cumsum([0] + [len(t) for t in xacts]).astype(np.int64)
    return indptr, np.array([i for t in xacts for i in t], dtype=np.int64)


def set_at(array, position, value):
    array = array.copy()
    array[position] = value
    return array


def decreasing(indptr, indices, data):
    r = data.draw(st.integers(0, len(indptr) - 2))
    drop = data.draw(st.integers(1, 2**40))
    return set_at(indptr, r + 1, indptr[r] - drop), indices


def past_the_indices(indptr, indices, data):
    r = data.draw(st.integers(1, len(indptr) - 1))
    return set_at(indptr, r, len(indices) + data.draw(st.integers(1, 2**40))
                  ), indices


def negative_indptr(indptr, indices, data):
    r = data.draw(st.integers(0, len(indptr) - 1))
    return set_at(indptr, r, -data.draw(st.integers(1, 2**62))), indices


def first_not_zero(indptr, indices, data):
    first = data.draw(st.integers(-2**40, 2**40).filter(bool))
    return set_at(indptr, 0, first), indices


def beyond_int64(indptr, indices, data):
    # Unsigned values that are negative as int64.
    r = data.draw(st.integers(0, len(indptr) - 1))
    return set_at(indptr.astype(np.uint64), r,
                  2**63 + data.draw(st.integers(0, 2**63 - 1))), indices


def item_out_of_range(indptr, indices, data):
    k = data.draw(st.integers(0, len(indices) - 1))
    item = data.draw(st.one_of(st.integers(-2**62, -1),
                               st.integers(2**31 - 1, 2**62)))
    return indptr, set_at(indices, k, item)


def empty_indptr(indptr, indices, data):
    return indptr[:0], indices


def two_dimensional(indptr, indices, data):
    shape = data.draw(st.sampled_from([(1, -1), (-1, 1)]))
    if data.draw(st.booleans()):
        return indptr.reshape(shape), indices
    return indptr, indices.reshape(shape)


def not_integers(indptr, indices, data):
    dtype = data.draw(st.sampled_from([np.float64, np.float32, bool, object]))
    if data.draw(st.booleans()):
        return indptr.astype(dtype), indices
    return indptr, indices.astype(dtype)


BAD_PAIRS = [
    # (maker of a bad pair from a good one, exception, words in message)
    (decreasing, ValueError, "indptr"),
    (past_the_indices, ValueError, "indptr"),
    (negative_indptr, ValueError, "indptr"),
    (first_not_zero, ValueError, "indptr must start at 0"),
    (beyond_int64, ValueError, "indptr"),
    (item_out_of_range, ValueError, "in transaction"),
    (empty_indptr, ValueError, "one-dimensional"),
    (two_dimensional, TypeError, "one-dimensional numpy integer array"),
    (not_integers, TypeError, "one-dimensional numpy integer array"),
]


@pytest.mark.parametrize("make,error,words", BAD_PAIRS,
                         ids=[c[0].__name__ for c in BAD_PAIRS])
@settings(FIXED, max_examples=25)
@given(xacts=transactions.filter(any), data=st.data())
def test_bad_sparse_rows_are_refused_before_reading(make, error, words, xacts,
                                                    data):
    # Exact-size arrays: a read past them is a heap overflow that the
    # sanitizer build reports.
    indptr, indices = make(*sparse_rows(xacts), data)
    with pytest.raises(error) as raised:
        blockminer.mine((indptr, indices), 1)
    assert words in str(raised.value)
    if error is ValueError:
        assert isinstance(raised.value, blockminer.DataError)


labels = st.lists(st.one_of(st.text(max_size=4), st.integers(0, 10**9)),
                  min_size=ITEMS, max_size=ITEMS, unique=True)


@settings(FIXED, max_examples=40)
@given(xacts=transactions, names=labels, data=st.data())
def test_labels_give_the_itemsets_of_their_numbers(xacts, names, data):
    count = data.draw(st.integers(1, len(xacts)), label="count")
    frequent, border = brute_model(xacts, count)
    named = lambda found: {frozenset(names[i] for i in s): c
                           for s, c in found.items()}
    model = blockminer.mine([[names[i] for i in t] for t in xacts], count)
    assert as_dict(model.frequent) == named(frequent)
    assert as_dict(model.border) == named(border)
    frame = pd.DataFrame(one_hot_cells([set(t) for t in xacts], bool),
                         columns=names)
    assert as_dict(blockminer.mine(frame, count).frequent) == named(frequent)
