"""Itemsets from _core's flat arrays as DataFrames."""

import numpy as np
import pandas as pd

from . import _core

COLUMNS = ["support", "itemsets", "count"]


def itemset_frame(arrays, num_transactions, labels):
    """A DataFrame of itemsets (offsets, items, counts) with their supports
    over num_transactions, items named by labels (None: the numbers)."""
    offsets, items, counts = arrays
    sets = np.empty(len(counts), dtype=object)
    _core.fill_frozensets(sets, offsets, items, labels)
    counts = np.asarray(counts, dtype=np.int64)
    support = (counts / num_transactions if num_transactions > 0 else
               np.zeros(len(counts)))
    return pd.DataFrame({"support": support, "itemsets": sets,
                         "count": counts}, columns=COLUMNS)
