"""Bad input: each case raises the right exception with a message that says
what is wrong (naming the file where there is one), and the interpreter goes
on: the next call on good data gives the right result."""

import ast
import pathlib
import struct

import numpy as np
import pandas as pd
import pytest

import blockminer
from conftest import as_dict, write_binary

GOOD = [[1, 2], [1, 2, 3], [2, 3]]
GOOD_RESULT = {frozenset([1]): 2, frozenset([2]): 3, frozenset([3]): 2,
               frozenset([1, 2]): 2, frozenset([2, 3]): 2}


def damaged_file(tmp_path):
    path = write_binary(tmp_path / "damaged.bin", GOOD)
    path.write_bytes(path.read_bytes()[:-6])
    return path


def unordered_file(tmp_path):
    path = tmp_path / "unordered.bin"
    path.write_bytes(struct.pack("=6i", 0, 3, 5, 2, 7, -1))
    return path


def bad_text_file(tmp_path):
    path = tmp_path / "bad.txt"
    path.write_text("1 2\n3 x4\n")
    return path


def empty_file(tmp_path):
    path = tmp_path / "empty.txt"
    path.write_text("")
    return path


CASES = [
    # (name, data (or a maker of it), min_support, exception, words in message)
    ("negative item", [[1, -2]], 1, ValueError, "-2 in transaction 0 is negative"),
    ("negative numpy item", [[1], [np.int64(-1)]], 1, ValueError,
     "-1 in transaction 1 is negative"),
    ("non-integer item", [[1, 2.5]], 1, ValueError, "2.5 in transaction 0 is not an integer"),
    ("NaN item", [[1], [float("nan")]], 1, ValueError, "NaN in transaction 1"),
    ("item too large", [[2**40]], 1, ValueError, "too large"),
    ("string as a transaction", ["abc"], 1, ValueError, "is a string"),
    ("number as a transaction", [[1], 7], 1, ValueError,
     "transaction 1 is not a collection"),
    ("not iterable", 5, 1, TypeError, "not int"),
    ("unhashable label", [["a", ["b"]]], 1, TypeError, "unhashable"),
    ("NaN in a DataFrame", pd.DataFrame({"a": [1.0, np.nan]}), 1, ValueError,
     "column 'a' holds NaN in row 1"),
    ("None in a DataFrame", pd.DataFrame({"a": [True, None]}), 1, TypeError,
     "column 'a' has dtype object"),
    ("2 in a DataFrame", pd.DataFrame({"a": [1, 0], "b": [0, 2]}), 1,
     ValueError, "column 'b' holds 2 in row 1"),
    ("text in a DataFrame", pd.DataFrame({"a": ["yes", "no"]}), 1,
     TypeError, "column 'a' has dtype object"),
    ("a text column beside a good one",
     pd.DataFrame({"b": [True, False], "a": ["x", "y"]}), 1, TypeError,
     "column 'a' has dtype object"),
    ("a column name twice",
     pd.DataFrame([[True, False]], columns=["a", "a"]), 1, ValueError,
     "column 'a' appears more than once"),
    ("2 in a 2-D array", np.array([[1, 0], [0, 2]]), 1, ValueError,
     "column 1 holds 2 in row 1"),
    ("indptr not ending at the indices",
     (np.array([0, 1, 5]), np.array([1, 2])), 1, ValueError, "indptr must"),
    ("indptr decreasing", (np.array([0, 2, 1, 2]), np.array([1, 2])), 1,
     ValueError, "decreases at row 1"),
    ("fractional indices", (np.array([0, 1]), np.array([1.5])), 1, TypeError,
     "indices as a one-dimensional numpy integer array, not 1-D float64"),
    ("indptr past the indices", (np.array([0, 5, 4]), np.array([1, 2, 3, 4])),
     1, ValueError, "indptr decreases at row 0"),
    ("negative indices", (np.array([0, 1]), np.array([-3])), 1, ValueError,
     "negative"),
    ("an unsigned index past int64",
     (np.array([0, 1], dtype=np.uint64), np.array([2**63 + 5], dtype=np.uint64)),
     1, ValueError, "indices holds 9223372036854775813, too large"),
    ("support 0", GOOD, 0, ValueError, "at least 1"),
    ("support 0.0", GOOD, 0.0, ValueError, "greater than 0 and at most 1"),
    ("support 1.5", GOOD, 1.5, ValueError, "greater than 0 and at most 1"),
    ("support NaN", GOOD, float("nan"), ValueError, "greater than 0"),
    ("support True", GOOD, True, TypeError, "not True"),
    ("support a string", GOOD, "0.1", TypeError, "not '0.1'"),
    ("support None", GOOD, None, TypeError, "not None"),
    ("empty list", [], 1, ValueError, "holds no transaction"),
    ("empty DataFrame", pd.DataFrame({"a": []}, dtype=bool), 1, ValueError,
     "holds no transaction"),
    ("empty file", empty_file, 1, ValueError, "holds no transaction"),
    ("damaged file", damaged_file, 1, ValueError,
     "damaged.bin: damaged transaction file"),
    ("unordered file", unordered_file, 1, ValueError, "unordered.bin"),
    ("bad token in a text file", bad_text_file, 1, ValueError,
     "bad.txt:2:3: bad item 'x4'"),
    ("missing file", lambda p: p / "missing.dat", 1, FileNotFoundError,
     "missing.dat"),
    # A file is mined over every number below its largest item, as the
    # program mines it (numbers given in memory are renumbered densely).
    ("tables too large", lambda p: write_binary(p / "wide.bin", [[2**31 - 2]]),
     1, MemoryError, "cannot allocate the tables"),
]


@pytest.mark.parametrize("name,data,min_support,error,words", CASES,
                         ids=[c[0] for c in CASES])
def test_bad_input_raises_and_the_next_call_works(name, data, min_support,
                                                  error, words, tmp_path):
    if callable(data):
        data = data(tmp_path)
    with pytest.raises(error) as raised:
        blockminer.mine(data, min_support)
    assert words in str(raised.value)
    # The package's own failures are blockminer.Error of the kind that is
    # also the built-in exception; a wrong type is a plain TypeError.
    kinds = {ValueError: blockminer.DataError, OSError: blockminer.FileError,
             FileNotFoundError: blockminer.FileNotFound}
    if error in kinds:
        assert isinstance(raised.value, kinds[error])
        assert isinstance(raised.value, blockminer.Error)
    assert as_dict(blockminer.mine(GOOD, 2).frequent) == GOOD_RESULT


@pytest.mark.parametrize("max_len,error,words", [
    (0, ValueError, "max_len must be at least 1, not 0"),
    (-2, ValueError, "at least 1"),
    (2.0, TypeError, "max_len must be an int >= 1 or None, not 2.0"),
    ("3", TypeError, "not '3'"),
    (True, TypeError, "not True"),
])
def test_a_bad_max_len_is_refused(max_len, error, words):
    with pytest.raises(error, match=words):
        blockminer.mine(GOOD, 2, max_len=max_len)


def test_the_package_says_what_it_is():
    assert blockminer.__version__.count(".") == 2
    assert issubclass(blockminer.DataError, ValueError)
    assert issubclass(blockminer.FileError, OSError)
    assert issubclass(blockminer.FileNotFound, FileNotFoundError)
    # The extension's functions name their arguments.
    assert "min_count" in blockminer._core.mine_file.__doc__
    # Type information: a marker, and a stub naming every public name.
    package = pathlib.Path(blockminer.__file__).parent
    assert (package / "py.typed").exists()
    stub = ast.parse((package / "__init__.pyi").read_text())
    named = {n.name for n in stub.body
             if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    named |= {t.id for n in stub.body if isinstance(n, ast.AnnAssign)
              for t in [n.target]}
    assert set(blockminer.__all__) <= named
