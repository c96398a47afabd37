"""blockminer: frequent itemsets, deviations and streams from Python.

    import blockminer
    model = blockminer.mine(baskets, 0.01)   # baskets: lists, a one-hot
    model.frequent                           #   DataFrame, CSR arrays or a file
    model.border

The work is done by the toolkit's C++ libraries (blockminer._core), on the
same paths as the programs: mine() gives what ``mine -o`` writes. Items are
ints (item numbers) or any hashable labels; labels are numbered in order of
first appearance and every result names items as the caller did.

Failures the package raises for its own reasons are blockminer.Error:
DataError (also a ValueError) for bad arguments and bad data, FileError
(also an OSError; FileNotFound also a FileNotFoundError) for files; a wrong
type is a TypeError.
"""

from ._core import DataError, Error, FileError, FileNotFound
from ._deviation import deviation
from ._mine import Model, mine
from ._stream import Snapshot, Step, Stream

__version__ = "1.0.0"

__all__ = ["DataError", "Error", "FileError", "FileNotFound", "Model",
           "Snapshot", "Step", "Stream", "__version__", "deviation", "mine"]
