"""A stream's model kept in a store on disk, as streamminer keeps it."""

import numbers
import os

import numpy as np

from . import _core
from ._core import DataError, FileNotFound
from ._frames import itemset_frame
from ._inputs import as_written, file_of, gather, require_transactions
from ._rules import rules_frame

# The name under which a block given from Python (not as a file) enters the
# store's history, as `streamminer info` lists it.
IN_MEMORY_NAME = "<python>"


class Step:
    """What one add changed.

    block: the block's number in the stream (0 for the first ever added);
    first, last: the oldest and newest blocks in the model now;
    num_transactions, threshold, num_frequent: of the model now (threshold
        is the least count of a frequent itemset, as Model.threshold);
    entered, left: DataFrames (support, itemsets, count) of the itemsets
        that became frequent and that stopped being frequent, with their
        counts in the model now;
    deviation: the largest difference of supports between the model before
        and after (None at the first block);
    skipped_as: None, or the number of the block this one was found to be
        (the same file with the same bytes, added before), when it was
        skipped as streamminer skips it.
    """

    def __init__(self, result, labels):
        self.skipped_as = None
        if result["skipped_as"] >= 0:
            self.skipped_as = result["skipped_as"]
            for name in ("block", "first", "last", "num_transactions",
                         "threshold", "num_frequent", "deviation", "entered",
                         "left"):
                setattr(self, name, None)
            return
        self.block = result["block"]
        self.first = result["first"]
        self.last = result["last"]
        self.num_transactions = result["num_transactions"]
        self.threshold = result["threshold"] + 1
        self.num_frequent = result["num_frequent"]
        self.deviation = (None if result["deviation"] < 0 else
                          result["deviation"])
        self.entered = itemset_frame(result["entered"], self.num_transactions,
                                     labels)
        self.left = itemset_frame(result["left"], self.num_transactions,
                                  labels)

    def __repr__(self):
        if self.skipped_as is not None:
            return f"<blockminer.Step: skipped, block {self.skipped_as}>"
        return (f"<blockminer.Step: block {self.block}, {self.num_frequent} "
                f"frequent, {len(self.entered)} entered, {len(self.left)} "
                "left>")


class Stream:
    """The model of a stream of blocks, kept in the store at path.

    Stream(path) opens the store (made by streamminer init or by Python);
    when there is nothing at path, Stream(path, num_items, min_support,
    window=None, lazy=False) creates one. The store is opened for each call
    and locked as streamminer locks it, so programs and other processes can
    use it in between.

    Parameters
    ----------
    path : str or os.PathLike
        The store's directory.
    num_items : int, optional
        Items 0 .. num_items - 1, or at most num_items labels.
    min_support : float, optional
        A fraction in (0, 1]. In a store made here an itemset is frequent
        when its support is at least min_support, as for mine(); the rule
        is kept in the store, so streamminer reads the store alike.
    window : int, optional
        The model covers the last `window` blocks; None: every block.
    lazy : bool
        Lazy or eager update, as streamminer's -l.

    Attributes
    ----------
    num_items, min_support, window, lazy
        The store's parameters.
    at_least : bool
        The store's rule: True when frequent means support at least
        min_support (a store made here, or by ``streamminer init -r
        at-least``); False for a store made by ``streamminer init`` without
        it, where frequent means a count above min_support x transactions,
        truncated.

    Notes
    -----
    Items are numbers or labels, as for mine(). A stream's labels are kept
    in the store (its `labels` file) and must be str or int; a stream whose
    first block gave numbers takes numbers only.
    """

    def __init__(self, path, num_items=None, min_support=None, window=None,
                 lazy=False):
        self.path = os.fsdecode(os.fspath(path))
        if not os.path.lexists(self.path):
            if num_items is None or min_support is None:
                raise DataError(f"{self.path}: no store there; a new stream "
                                "needs num_items and min_support")
            _core.store_create(self.path, _count(num_items, "num_items"),
                               _fraction(min_support),
                               0 if window is None else
                               _count(window, "window"), bool(lazy), True)
        info = _core.store_read(self.path, False)
        for name, given, kept in (
                ("num_items", num_items, info["num_items"]),
                ("min_support",
                 None if min_support is None else _fraction(min_support),
                 info["min_support"]),
                ("window", window, info["window"] or None)):
            if given is not None and given != kept:
                raise DataError(f"{self.path}: the stream has {name} {kept}, "
                                f"not {given}")
        self.num_items = info["num_items"]
        self.min_support = info["min_support"]
        self.window = info["window"] or None
        self.lazy = info["lazy"]
        self.at_least = info["at_least"]

    def add(self, transactions):
        """Assimilates one block as ``streamminer add`` does.

        Parameters
        ----------
        transactions : any form mine() takes
            The block. A block file added before under the same name with
            the same bytes is skipped (``Step.skipped_as``).

        Returns
        -------
        Step
            The step's line (block, first, last, num_transactions,
            threshold, num_frequent, deviation) and the itemsets that
            entered and left, as DataFrames.

        Raises
        ------
        DataError
            A bad block, or labels the stream cannot take.
        FileError
            The store or the block file cannot be read or written.
        """
        info = _core.store_read(self.path, False)
        labels = [_decode_label(b) for b in info["labels"]]
        encoder = _core.Encoder(info["num_items"])
        if labels:
            encoder.seed_labels(labels)
        elif info["history"]:
            encoder.require_numbers()
        source = gather(encoder, transactions)
        require_transactions(source, "the block")
        name = source.path if source.path is not None else IN_MEMORY_NAME
        table = ([_encode_label(x) for x in encoder.labels]
                 if encoder.labelled else None)
        with file_of(encoder, source, "the block") as path:
            result = _core.store_add(self.path, path, name,
                                     source.path is not None, table)
        return Step(result, encoder.labels)

    @classmethod
    def create(cls, path, num_items, min_support, window=None, lazy=False):
        """Creates a store.

        Parameters
        ----------
        path, num_items, min_support, window, lazy
            As for Stream().

        Returns
        -------
        Stream
            The new store's stream, with no block yet.

        Raises
        ------
        DataError
            Something is at path already, or a parameter is out of range.
        TypeError
            A parameter of the wrong type.
        """
        path = os.fsdecode(os.fspath(path))
        if os.path.lexists(path):
            raise DataError(f"{path}: exists already; a new stream "
                            "needs a new path")
        return cls(path, num_items, min_support, window, lazy)

    @classmethod
    def open(cls, path):
        """Opens a store.

        Parameters
        ----------
        path : str or os.PathLike
            The store's directory.

        Returns
        -------
        Stream

        Raises
        ------
        FileNotFound
            There is nothing at path.
        DataError
            What is at path is not a store, or is damaged.
        """
        path = os.fsdecode(os.fspath(path))
        if not os.path.lexists(path):
            raise FileNotFound(2, "no stream store there", path)
        return cls(path)

    def snapshot(self):
        """The model now, read from the store once.

        Returns
        -------
        Snapshot
            Its frequent, rules, num_transactions, threshold and blocks all
            come from the same state, whatever adds run meanwhile.
        """
        info = _core.store_read(self.path, True)
        labels = [_decode_label(b) for b in info["labels"]] or None
        return Snapshot(info, labels)

    @property
    def frequent(self):
        """DataFrame (support, itemsets, count) of the itemsets frequent in
        the model now, as `streamminer frequent` lists them. Each property
        reads the store anew; snapshot() gives several from one read."""
        return self.snapshot().frequent

    def rules(self, min_confidence=0.8, min_lift=None):
        """The association rules of the itemsets frequent in the model now.

        Parameters
        ----------
        min_confidence, min_lift
            As for Model.rules.

        Returns
        -------
        pandas.DataFrame
            As Model.rules gives it (and ``streamminer rules`` lists it).
        """
        return self.snapshot().rules(min_confidence, min_lift)

    @property
    def num_transactions(self):
        """The transactions in the model now (0 before the first block)."""
        return _core.store_read(self.path, False)["num_transactions"]

    @property
    def threshold(self):
        """The least count of a frequent itemset in the model now, as
        Model.threshold (None before the first block)."""
        return _least_count(_core.store_read(self.path, False))

    @property
    def blocks(self):
        """(number, name, transactions, seconds since the epoch when added)
        of every block in the model now."""
        return Snapshot(_core.store_read(self.path, False), None).blocks

    def __repr__(self):
        return f"<blockminer.Stream at {self.path!r}>"


class Snapshot:
    """A stream's model as one read of its store found it.

    Attributes
    ----------
    num_transactions : int
        The transactions in the model (0 before the first block).
    threshold : int or None
        The least count of a frequent itemset, as Model.threshold (None
        before the first block).
    blocks : list of (int, str, int, int)
        (number, name, transactions, seconds since the epoch when added) of
        every block in the model.
    """

    def __init__(self, info, labels):
        self._info = info
        self._labels = labels
        self.num_transactions = info["num_transactions"]
        self.threshold = _least_count(info)
        self.blocks = [info["history"][b] for b in info["in_model"]]

    @property
    def frequent(self):
        """DataFrame (support, itemsets, count) of the frequent itemsets, by
        size and then by items."""
        return itemset_frame(self._info["frequent"], self.num_transactions,
                             self._labels)

    def rules(self, min_confidence=0.8, min_lift=None):
        """The association rules of the frequent itemsets, as Model.rules
        gives them."""
        return rules_frame(self._info["frequent"], self.num_transactions,
                           self._labels, min_confidence, min_lift)

    def __repr__(self):
        return (f"<blockminer.Snapshot: {len(self.blocks)} blocks, "
                f"{self.num_transactions} transactions, threshold "
                f"{self.threshold}>")


def _least_count(info):
    """The least count of a frequent itemset: one above the count the
    store's model must pass, whichever its rule."""
    if not info["in_model"]:
        return None
    return info["threshold"] + 1


def _count(value, name):
    if isinstance(value, (bool, np.bool_)) or not isinstance(
            value, numbers.Integral):
        raise TypeError(f"{name} must be an int >= 1, not {value!r}")
    if value < 1 or value > 2**31 - 1:
        raise DataError(f"{name} must be an int from 1 to 2**31 - 1, "
                        f"not {value!r}")
    return int(value)


def _fraction(value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(
            value, numbers.Real):
        raise TypeError("min_support must be a fraction in (0, 1], not "
                        f"{value!r}")
    if not 0 < value <= 1:
        raise DataError("min_support must be greater than 0 and at most 1, "
                        f"not {value!r}")
    return as_written(value)


def _encode_label(label):
    """A label as the store keeps it: a kind byte and the text."""
    if isinstance(label, str):
        return b"s" + label.encode("utf-8", "surrogatepass")
    if isinstance(label, int) and not isinstance(label, bool):
        return b"i" + str(label).encode()
    raise DataError("a stream keeps labels that are str or int, not "
                    f"{type(label).__name__} ({label!r})")


def _decode_label(raw):
    kind, text = raw[:1], raw[1:]
    if kind == b"s":
        return text.decode("utf-8", "surrogatepass")
    if kind == b"i":
        return int(text)
    raise DataError(f"a label of kind {kind!r} in the store")
