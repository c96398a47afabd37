"""The deviation between two datasets, as ``blockminer -d 3`` computes it."""

from . import _core
from ._core import DataError
from ._inputs import (file_of, gather, require_transactions,
                      support_fraction)

DIFFERENCES = {"absolute": False, "relative": True}
AGGREGATES = {"sum": False, "max": True}


def deviation(a, b, min_support, difference="absolute", aggregate="sum"):
    """How far apart datasets a and b are, judged by their itemset models.

    Both are mined at min_support, a fraction in (0, 1] of each one's
    transactions (as blockminer's -m); over the itemsets frequent in either,
    the differences of their supports in a and b are summed (aggregate
    "sum", blockminer's -g 0) or the largest is taken ("max", -g 1). A
    difference is |sa - sb| ("absolute", -f 0) or 2 |sa - sb| / (sa + sb)
    ("relative", -f 1). a and b take any form mine() takes; labels are
    shared between them.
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
        return _core.deviation_files(path_a, path_b,
                                     max(1, encoder.num_items), fraction,
                                     DIFFERENCES[difference],
                                     AGGREGATES[aggregate])
