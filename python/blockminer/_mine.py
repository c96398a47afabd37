"""Mining a dataset as the mine program does."""

import numbers

import numpy as np

from . import _core
from ._core import DataError
from ._frames import itemset_frame
from ._inputs import file_of, gather, min_count, require_transactions
from ._rules import rules_frame


class Model:
    """The frequent itemsets of a dataset and their negative border.

    Attributes
    ----------
    frequent : pandas.DataFrame
        (support, itemsets, count) of every itemset whose count reaches
        threshold, by size and then by items.
    border : pandas.DataFrame
        The same for the negative border: the itemsets below the threshold
        all of whose subsets reach it, over the items that occur (item
        numbers that never occur are not items of the dataset; a file given
        by path is mined as the program mines it, over every number below
        its largest, and those appear with count 0).
    num_transactions : int
        The dataset's transactions.
    threshold : int
        The least count of a frequent itemset.
    max_len : int or None
        The longest itemsets mined (None: no limit); under a limit the
        border holds the negative border's itemsets of at most max_len
        items.
    """

    def __init__(self, frequent, border, num_transactions, threshold, labels):
        self._arrays = {"frequent": frequent, "border": border}
        self._frames = {}
        self._labels = labels
        self.num_transactions = num_transactions
        self.threshold = threshold
        self.max_len = None

    def _frame(self, which):
        if which not in self._frames:
            self._frames[which] = itemset_frame(
                self._arrays[which], self.num_transactions, self._labels)
        return self._frames[which]

    @property
    def frequent(self):
        return self._frame("frequent")

    @property
    def border(self):
        return self._frame("border")

    def rules(self, min_confidence=0.8, min_lift=None):
        """The association rules X -> Y of the frequent itemsets.

        Parameters
        ----------
        min_confidence : float
            Rules with confidence at least this (0 to 1).
        min_lift : float or None
            Rules with lift at least this; None: any lift.

        Returns
        -------
        DataFrame
            Columns antecedents, consequents (frozensets), antecedent
            support, consequent support, support, confidence, lift, leverage
            and conviction (inf at confidence 1).
        """
        return rules_frame(self._arrays["frequent"], self.num_transactions,
                           self._labels, min_confidence, min_lift)

    def __repr__(self):
        return (f"<blockminer.Model: {len(self._arrays['frequent'][2])} "
                f"frequent itemsets over {self.num_transactions} transactions "
                f"at count {self.threshold}>")


def mine(transactions, min_support, max_len=None):
    """Mines every itemset that at least min_support transactions hold.

    Parameters
    ----------
    transactions : iterable of transactions, DataFrame, 2-D array, sparse
        matrix, ``(indptr, indices)`` or path
        Any form the package reads (see the package's README).
    min_support : int or float
        A count (int >= 1), or a fraction f in (0, 1] of the N transactions,
        which means a support of at least f: the count ceil(f * N), f taken
        as the decimal it is written as (0.29 of 100 is 29).
    max_len : int or None
        Itemsets of at most this many items (>= 1); None: of any length.

    Returns
    -------
    Model
        ``frequent`` equals what ``mine -m COUNT -o FILE`` writes for the
        same transactions (those of at most max_len items); ``border`` is
        the negative border (its itemsets of at most max_len items).

    Raises
    ------
    TypeError
        min_support, max_len or the transactions of a wrong type.
    DataError
        Bad data, named by its file, or its transaction and item.
    FileError
        A file that cannot be read.
    """
    limit = _max_len(max_len)
    encoder = _core.Encoder()
    source = gather(encoder, transactions)
    require_transactions(source)
    count = min_count(min_support, source.num_transactions)
    if source.path is None:
        # Item numbers renumbered densely: memory follows what occurs.
        encoder.compact_numbers()
    if encoder.num_items == 0:
        # No item occurs (every transaction empty): nothing to mine.
        frequent = border = (np.zeros(1, np.int64), np.zeros(0, np.int32),
                             np.zeros(0, np.int64))
    else:
        with file_of(encoder, source) as path:
            frequent, border = _core.mine_file(path, encoder.num_items,
                                               count, limit)
    model = Model(frequent, border, source.num_transactions, count,
                  encoder.labels)
    model.max_len = max_len
    return model


def _max_len(max_len):
    """max_len checked, as the library takes it (0: no limit)."""
    if max_len is None:
        return 0
    if isinstance(max_len, (bool, np.bool_)) or not isinstance(
            max_len, numbers.Integral):
        raise TypeError(f"max_len must be an int >= 1 or None, not "
                        f"{max_len!r}")
    if max_len < 1:
        raise DataError(f"max_len must be at least 1, not {max_len!r}")
    return int(min(max_len, 2**31 - 1))
