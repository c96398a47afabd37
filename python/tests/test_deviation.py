"""deviation() against ``blockminer -d 3`` on the same two datasets, under
every difference and aggregate, from lists, labels, DataFrames and files;
and its refusals."""

import pytest

import blockminer
from conftest import (dataset, one_hot, program, random_xacts, run,
                      write_text)

MEASURES = [("absolute", "sum", 0, 0), ("absolute", "max", 0, 1),
            ("relative", "sum", 1, 0), ("relative", "max", 1, 1)]


def program_deviation(a, b, num_items, fraction, f, g, tmp_path):
    """What blockminer -d 3 appends to NAME/devns/deviations.actual."""
    name = tmp_path / "pair"
    (name / "devns").mkdir(parents=True)
    (name / "d.blk0").write_bytes(a.read_bytes())
    (name / "d.blk1").write_bytes(b.read_bytes())
    run(program("blockminer"), "-i", name, "-n", num_items, "-m", fraction,
        "-d", 3, "-f", f, "-g", g)
    first_line = (name / "devns" / "deviations.actual").read_text()
    return float(first_line.split()[2])


def drifted(seed):
    """Two datasets whose planted patterns partly differ."""
    a = random_xacts(seed, num_xacts=500, patterns=5)
    b = random_xacts(seed + 100, num_xacts=300, patterns=5)
    return a, b


@pytest.mark.parametrize("difference,aggregate,f,g", MEASURES)
@pytest.mark.parametrize("form", ["lists", "labels", "one-hot DataFrames",
                                  "files"])
def test_generated_pairs_equal_the_program(difference, aggregate, f, g, form,
                                           tmp_path):
    a, b = drifted(11)
    fa = write_text(tmp_path / "a.txt", a)
    fb = write_text(tmp_path / "b.txt", b)
    if form == "labels":
        # The deviation depends on the items' numbers: the program gets the
        # numbers the labels are given, in order of first appearance.
        number = {}
        for t in a + b:
            for i in t:
                number.setdefault(i, len(number))
        want = program_deviation(
            write_text(tmp_path / "la.txt", [[number[i] for i in t] for t in a]),
            write_text(tmp_path / "lb.txt", [[number[i] for i in t] for t in b]),
            24, 0.05, f, g, tmp_path)
    else:
        want = program_deviation(fa, fb, 24, 0.05, f, g, tmp_path)
    data = {"lists": (a, b),
            "labels": ([[f"x{i}" for i in t] for t in a],
                       [[f"x{i}" for i in t] for t in b]),
            "one-hot DataFrames": (one_hot(a, range(24)),
                                   one_hot(b, range(24))),
            "files": (fa, fb)}[form]
    got = blockminer.deviation(*data, 0.05, difference, aggregate)
    assert got == pytest.approx(want, rel=1e-5)


@pytest.mark.parametrize("difference,aggregate,f,g", MEASURES)
def test_halves_of_mushroom_equal_the_program(difference, aggregate, f, g,
                                              tmp_path):
    lines = dataset("mushroom.dat").read_text().splitlines(keepends=True)
    a, b = tmp_path / "a.dat", tmp_path / "b.dat"
    a.write_text("".join(lines[:3000]))
    b.write_text("".join(lines[3000:]))
    # At 0.2 the models keep counts of at least 600 of 3000 and
    # ceil(1024.8) = 1025 of 5124; blockminer -m keeps trunc(f x N), which
    # at 0.2002 is 600 and 1025.
    want = program_deviation(a, b, 120, 0.2002, f, g, tmp_path)
    assert blockminer.deviation(a, b, 0.2, difference,
                                aggregate) == pytest.approx(want, rel=1e-5)


@pytest.mark.parametrize("fraction,program_fraction", [
    (0.05, 0.05),    # 25 of 500 and 15 of 300: whole, the rules agree
    (0.043, 0.045),  # ceil(21.5) = 22 and ceil(12.9) = 13
    (0.29, 0.2901),  # 145 of 500 and 87 of 300, whole
])
def test_each_model_keeps_support_at_least_the_fraction(
        fraction, program_fraction, tmp_path):
    a, b = drifted(21)
    fa = write_text(tmp_path / "a.txt", a)
    fb = write_text(tmp_path / "b.txt", b)
    want = program_deviation(fa, fb, 24, program_fraction, 0, 0, tmp_path)
    assert blockminer.deviation(a, b, fraction) == pytest.approx(want,
                                                                 rel=1e-5)


def test_a_dataset_is_at_no_deviation_from_itself():
    a = random_xacts(12)
    assert blockminer.deviation(a, list(a), 0.05) == 0


@pytest.mark.parametrize("args,words", [
    ((0.05, "squared", "sum"), "difference must be"),
    ((0.05, "absolute", "mean"), "aggregate must be"),
    ((0, "absolute", "sum"), "greater than 0"),
    ((1.5, "absolute", "sum"), "greater than 0"),
])
def test_bad_arguments_are_refused(args, words):
    with pytest.raises(ValueError, match=words):
        blockminer.deviation(random_xacts(13), random_xacts(14), *args)


def test_an_empty_dataset_is_refused():
    with pytest.raises(ValueError, match="the second dataset holds no"):
        blockminer.deviation(random_xacts(15), [], 0.1)


def test_nothing_is_written_to_the_standard_output(capfd):
    # Both models' maximal-itemset counts and whatever else the libraries
    # report stay out of the caller's output, at the descriptor too.
    blockminer.deviation(random_xacts(3), random_xacts(4), 0.1)
    blockminer.mine(random_xacts(5), 0.1)
    out, err = capfd.readouterr()
    assert out == ""
    assert err == ""
