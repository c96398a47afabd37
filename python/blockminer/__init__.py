"""blockminer: frequent itemsets, deviations and streams from Python.

    import blockminer
    model = blockminer.mine(baskets, 0.01)   # baskets: lists, a one-hot
    model.frequent                           #   DataFrame, CSR arrays or a file
    model.border

The work is done by the toolkit's C++ libraries (blockminer._core), on the
same paths as the programs: mine() gives what ``mine -o`` writes. Items are
ints (item numbers) or any hashable labels; labels are numbered in order of
first appearance and every result names items as the caller did.
"""

from ._deviation import deviation
from ._mine import Model, mine
from ._stream import Step, Stream

__all__ = ["Model", "Step", "Stream", "deviation", "mine"]
