"""Association rules against a brute-force enumeration over small tables of
baskets (every split of every frequent itemset), with confidence 1 and its
infinite conviction, lift filters and empty results; a stream's rules
against streamminer rules; refused thresholds."""

import itertools
import math

import pytest

import blockminer
from conftest import as_dict, program, random_xacts, run

BASKETS = [["bread", "milk"],
           ["bread", "diapers", "beer", "eggs"],
           ["milk", "diapers", "beer", "cola"],
           ["bread", "milk", "diapers", "beer"],
           ["bread", "milk", "diapers", "cola"]]


def brute_force(frequent, n, min_confidence, min_lift):
    """{(X, Y): (the seven measures)} of every rule of the itemsets."""
    rules = {}
    s = lambda items: frequent[frozenset(items)] / n
    for itemset in frequent:
        for size in range(1, len(itemset)):
            for x in map(frozenset, itertools.combinations(itemset, size)):
                y = itemset - x
                confidence = s(itemset) / s(x)
                lift = confidence / s(y)
                conviction = (math.inf if confidence == 1 else
                              (1 - s(y)) / (1 - confidence))
                if confidence >= min_confidence and lift >= (min_lift or 0):
                    rules[(x, y)] = (s(x), s(y), s(itemset), confidence, lift,
                                     s(itemset) - s(x) * s(y), conviction)
    return rules


def as_rules(frame):
    assert list(frame.columns) == [
        "antecedents", "consequents", "antecedent support",
        "consequent support", "support", "confidence", "lift", "leverage",
        "conviction"]
    return {(row[0], row[1]): tuple(row[2:])
            for row in frame.itertuples(index=False)}


def expect_same(got, want):
    assert got.keys() == want.keys()
    for key in want:
        assert got[key] == pytest.approx(want[key], rel=1e-12), key


@pytest.mark.parametrize("min_confidence,min_lift,empty", [
    (0.0, None, False),  # every rule
    (0.8, None, False),
    (1.0, None, False),  # confidence 1 only, conviction inf
    (0.5, 1.2, False),
    (1.0, 10.0, True),   # nothing passes
])
def test_baskets_equal_brute_force(min_confidence, min_lift, empty):
    model = blockminer.mine(BASKETS, 2)
    want = brute_force(as_dict(model.frequent), 5, min_confidence, min_lift)
    got = as_rules(model.rules(min_confidence, min_lift))
    expect_same(got, want)
    assert (len(got) == 0) == empty


def test_confidence_one_has_infinite_conviction():
    rules = as_rules(blockminer.mine(BASKETS, 2).rules(1.0))
    assert rules[(frozenset(["beer"]), frozenset(["diapers"]))][3:] == (
        1.0, 1.25, pytest.approx(0.6 - 0.6 * 0.8), math.inf)


@pytest.mark.parametrize("seed", [1, 2])
def test_random_tables_equal_brute_force(seed):
    xacts = random_xacts(seed, num_xacts=200, num_items=10)
    model = blockminer.mine(xacts, 20)
    expect_same(as_rules(model.rules(0.6, 1.1)),
                brute_force(as_dict(model.frequent), 200, 0.6, 1.1))


def test_single_items_give_no_rule():
    frame = blockminer.mine([[1], [2], [1]], 1).rules(0.0)
    assert frame.empty and len(frame.columns) == 9


def test_a_streams_rules_equal_streamminer_rules(tmp_path):
    store = tmp_path / "store"
    stream = blockminer.Stream(store, 24, 0.05, window=2)
    for b in range(3):
        stream.add(random_xacts(60 + b, num_xacts=200))
    frame = stream.rules(0.7, 1.0)
    expect_same(as_rules(frame),
                brute_force(as_dict(stream.frequent), stream.num_transactions,
                            0.7, 1.0))
    printed = run(program("streamminer"), "rules", store, "-c", 0.7, "-L",
                  1.0).stdout.splitlines()
    assert len(printed) == len(frame) + 1
    for line, row in zip(printed[1:], frame.itertuples(index=False)):
        fields = line.split("\t")
        assert frozenset(map(int, fields[0].split())) == row[0]
        assert frozenset(map(int, fields[1].split())) == row[1]
        for text, value in zip(fields[2:], row[2:]):
            assert float(text) == pytest.approx(value, rel=1e-5)


@pytest.mark.parametrize("args,words", [
    ((1.5,), "min_confidence must be in"),
    ((-0.1,), "min_confidence must be in"),
    ((float("nan"),), "min_confidence must be in"),
    (("high",), "min_confidence must be a number"),
    ((0.5, -1), "min_lift must be finite"),
    ((0.5, math.inf), "min_lift must be finite"),
])
def test_bad_thresholds_are_refused(args, words):
    with pytest.raises(ValueError, match=words):
        blockminer.mine(BASKETS, 2).rules(*args)
