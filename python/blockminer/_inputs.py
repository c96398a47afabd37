"""The forms transactions come in, gathered into a _core.Encoder.

A dataset is one of:

- an iterable of transactions, each an iterable of items: ints (item numbers,
  >= 0) or any hashable labels;
- a pandas DataFrame, one row per transaction and one column per item,
  holding booleans (or 0/1, a numeric dtype); the column names are the
  items, each once;
- a 2-D numpy array of booleans (or 0/1), one-hot as a DataFrame whose
  column k is item k;
- sparse rows ``(indptr, indices)``: one-dimensional numpy integer arrays
  in CSR layout (row r holds ``indices[indptr[r]:indptr[r + 1]]``), or any
  scipy sparse matrix or array (any layout, read row by row; a stored value
  is present when it is not 0);
- the path (str or os.PathLike) of a text or binary transaction file.

Every form but the file is written into a private temporary binary
transaction file, which the libraries read as the programs read theirs.
"""

import contextlib
import fractions
import math
import numbers
import os

import numpy as np
import pandas as pd

from . import _core
from ._core import DataError


class Source:
    """One gathered dataset: a file of the caller's, or rows of the encoder."""

    def __init__(self, path=None, rows=None, num_transactions=0):
        self.path = path  # the caller's file, or None
        self.rows = rows  # (first, end) rows of the encoder, or None
        self.num_transactions = num_transactions


def is_path(data):
    return isinstance(data, (str, bytes, os.PathLike))


def gather(encoder, data):
    """Adds data to encoder; returns its Source."""
    if is_path(data):
        path = os.fsdecode(os.fspath(data))
        num_transactions, num_items = _core.scan_file(path)
        if num_items > 0:
            encoder.note_file_items(num_items - 1)
        return Source(path=path, num_transactions=num_transactions)
    if isinstance(data, pd.DataFrame):
        rows = _gather_frame(encoder, data)
    elif isinstance(data, np.ndarray) and data.ndim == 2:
        # One-hot rows: column k is item k.
        rows = _gather_frame(encoder, pd.DataFrame(data))
    elif _is_sparse(data):
        rows = encoder.add_csr(*_sparse_arrays(data))
    else:
        try:
            iter(data)
        except TypeError:
            raise TypeError(
                "transactions must be an iterable of transactions, a "
                "DataFrame, (indptr, indices) arrays or a file path, not "
                f"{type(data).__name__}") from None
        rows = encoder.add_iterable(data)
    return Source(rows=rows, num_transactions=rows[1] - rows[0])


@contextlib.contextmanager
def file_of(encoder, source, what="the transactions"):
    """The path of a transaction file holding source, while in the block.
    A message about a temporary file names `what` instead."""
    if source.path is not None:
        yield source.path
        return
    with _core.TempXactFile(encoder, *source.rows) as temp:
        try:
            yield temp.path
        except (ValueError, OSError) as failure:
            message = str(failure)
            if temp.path not in message:
                raise
            raise type(failure)(message.replace(temp.path, what)) from None


def min_count(min_support, num_transactions):
    """The least count an itemset needs at min_support over num_transactions
    transactions: an int is that count; a fraction f in (0, 1] means a
    support of at least f, that is the count ceil(f * N), with f taken as the
    decimal it is written as (0.29 of 100 is 29, where the float product
    28.999999999999996 would give 28)."""
    if isinstance(min_support, (bool, np.bool_)) or not isinstance(
            min_support, numbers.Real):
        raise TypeError("min_support must be a fraction in (0, 1] or a count "
                        f">= 1, not {min_support!r}")
    if isinstance(min_support, numbers.Integral):
        count = int(min_support)
        if count < 1:
            raise DataError(f"min_support {count} as a count must be at least "
                            "1")
        if count > 2**31 - 1:
            raise DataError(f"min_support {count} is too large for a count")
        return count
    fraction = support_fraction(min_support)
    return math.ceil(fractions.Fraction(repr(fraction)) * num_transactions)


def truncating_support(count, num_transactions):
    """A fraction whose product with num_transactions, truncated, is count:
    halfway between count and count + 1 (at most 1), for the library's
    models, which keep the itemsets counted at least f x N truncated."""
    return min(1.0, (count + 0.5) / num_transactions)


def as_written(value):
    """A float as the decimal it is written as: a numpy float of fewer bits
    (np.float32(0.1)) is the float of its own shortest text (0.1), not of
    its binary value (0.10000000149011612)."""
    if isinstance(value, np.floating) and not isinstance(value, np.float64):
        return float(str(value))
    return float(value)


def support_fraction(min_support):
    """min_support as a fraction in (0, 1], as blockminer's -m."""
    if isinstance(min_support, (bool, np.bool_)) or not isinstance(
            min_support, numbers.Real):
        raise TypeError("min_support must be a fraction in (0, 1], not "
                        f"{min_support!r}")
    fraction = as_written(min_support)
    if not 0 < fraction <= 1:
        raise DataError("min_support must be greater than 0 and at most 1, "
                        f"not {min_support!r}")
    return fraction


def require_transactions(source, what="the dataset"):
    if source.num_transactions == 0:
        raise DataError(f"{what} holds no transaction")


def _is_sparse(data):
    if isinstance(data, tuple) and len(data) == 2:
        return all(isinstance(a, np.ndarray) for a in data)
    return _is_scipy_sparse(data)


def _is_scipy_sparse(data):
    # Any scipy sparse matrix or array, without importing scipy.
    return hasattr(data, "tocsr") and hasattr(data, "nnz") and hasattr(
        data, "shape")


def _sparse_arrays(data):
    if not isinstance(data, tuple):
        # Whatever its layout (CSC, COO, ...), row by row; a stored value
        # is present when it is not 0, so explicit zeros are absent.
        csr = data.tocsr(copy=True)
        csr.sum_duplicates()
        csr.data = csr.data != 0
        csr.eliminate_zeros()
        return (csr.indptr.astype(np.int64), csr.indices.astype(np.int64))
    indptr, indices = data
    return (_integer_array(indptr, "indptr"),
            _integer_array(indices, "indices"))


def _integer_array(values, name):
    if values.dtype.kind in "iu" and values.ndim == 1:
        if (values.dtype.kind == "u" and values.size
                and int(values.max()) > np.iinfo(np.int64).max):
            # Refused here, before the cast would make it negative.
            raise DataError(f"{name} holds {int(values.max())}, too large "
                            "for an index")
        return values.astype(np.int64, copy=False)
    raise TypeError(f"sparse rows need {name} as a one-dimensional numpy "
                    f"integer array, not {values.ndim}-D {values.dtype}")


def _gather_frame(encoder, frame):
    columns = list(frame.columns)
    if len(set(columns)) != len(columns):
        seen = set()
        twice = next(c for c in columns if c in seen or seen.add(c))
        raise DataError(f"column {twice!r} appears more than once; each "
                        "column of a one-hot DataFrame is one item")
    for k, dtype in enumerate(frame.dtypes):
        if dtype.kind not in "biuf":
            raise TypeError(f"column {columns[k]!r} has dtype {dtype}; a "
                            "one-hot DataFrame holds booleans (or 0/1)")
    values = frame.to_numpy()
    if values.dtype != np.bool_:
        values = _one_hot_values(frame, values.astype(np.float64))
    items = encoder.item_ids(columns)
    return encoder.add_dense(np.ascontiguousarray(values), items)


def _one_hot_values(frame, numeric):
    """The cells of a numeric one-hot DataFrame, as bools."""
    missing = np.isnan(numeric)
    if missing.any():
        row, col = np.argwhere(missing)[0]
        raise DataError(f"column {frame.columns[col]!r} holds NaN in row "
                        f"{frame.index[row]!r}; a one-hot DataFrame holds "
                        "booleans (or 0/1)")
    bad = (numeric != 0) & (numeric != 1)
    if bad.any():
        row, col = np.argwhere(bad)[0]
        value = frame.iloc[row, col]
        raise DataError(f"column {frame.columns[col]!r} holds "
                        f"{value!r} in row {frame.index[row]!r}; "
                        "a one-hot DataFrame holds booleans (or 0/1)")
    return numeric != 0
