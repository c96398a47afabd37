"""The deviation between two datasets, as ``blockminer -d 3`` computes it."""

from . import _core
from ._core import DataError
from ._inputs import (file_of, gather, min_count, require_transactions,
                      support_fraction, truncating_support)

DIFFERENCES = {"absolute": False, "relative": True}
AGGREGATES = {"sum": False, "max": True}


def deviation(a, b, min_support, difference="absolute", aggregate="sum"):
    """How far apart datasets a and b are, judged by their itemset models.

    Both are mined at min_support, as mine() mines them; over the itemsets
    frequent in either, the differences of their supports in a and b are
    summed or the largest is taken.

    Parameters
    ----------
    a, b : any form mine() takes
        The two datasets; labels are shared between them.
    min_support : float
        A fraction in (0, 1] of each dataset's transactions: an itemset is
        frequent in a dataset of N transactions when its support is at
        least f, that is its count at least ceil(f * N), as for mine().
        (``blockminer -m`` keeps the counts of at least trunc(f * N); the
        two agree wherever f * N is whole.)
    difference : {"absolute", "relative"}
        |sa - sb| (``-f 0``) or 2 |sa - sb| / (sa + sb) (``-f 1``).
    aggregate : {"sum", "max"}
        The sum of the differences (``-g 0``) or the largest (``-g 1``).

    Returns
    -------
    float
        The deviation ``blockminer -d 3`` computes for the same data and
        the same two models.
    """
    if difference not in DIFFERENCES:
        raise DataError("difference must be 'absolute' or 'relative', not "
                        f"{difference!r}")
    if aggregate not in AGGREGATES:
        raise DataError(f"aggregate must be 'sum' or 'max', not "
                        f"{aggregate!r}")
    fraction = support_fraction(min_support)
    encoder = _core.Encoder()
    first = gather(encoder, a)
    second = gather(encoder, b)
    require_transactions(first, "the first dataset")
    require_transactions(second, "the second dataset")
    # The rows of a dataset gathered before a label switched the encoder to
    # labels were renumbered in place: the files are written only now.
    with file_of(encoder, first, "the first dataset") as path_a, \
            file_of(encoder, second, "the second dataset") as path_b:
        supports = [truncating_support(min_count(fraction, n), n)
                    for n in (first.num_transactions,
                              second.num_transactions)]
        return _core.deviation_files(path_a, path_b,
                                     max(1, encoder.num_items), *supports,
                                     DIFFERENCES[difference],
                                     AGGREGATES[aggregate])
