"""Association rules of frequent itemsets, as DataFrames."""

import math
import numbers

import numpy as np
import pandas as pd

from . import _core
from ._core import DataError

MEASURES = ["antecedent support", "consequent support", "support",
            "confidence", "lift", "leverage", "conviction"]
COLUMNS = ["antecedents", "consequents"] + MEASURES


def rules_frame(frequent, num_transactions, labels, min_confidence,
                min_lift):
    """The rules X -> Y of the frequent itemsets (offsets, items, counts)
    over num_transactions transactions with confidence >= min_confidence
    and lift >= min_lift (None: any), items named by labels."""
    confidence = _measure(min_confidence, "min_confidence")
    if not 0 <= confidence <= 1:
        raise DataError("min_confidence must be in [0, 1], not "
                        f"{min_confidence!r}")
    lift = 0.0 if min_lift is None else _measure(min_lift, "min_lift")
    if not (lift >= 0 and math.isfinite(lift)):
        raise DataError(f"min_lift must be finite and >= 0, not {min_lift!r}")
    found = _core.rules(*frequent, num_transactions, confidence, lift)
    columns = {}
    for side in ("antecedents", "consequents"):
        offsets, items = found[side]
        sets = np.empty(len(offsets) - 1, dtype=object)
        _core.fill_frozensets(sets, offsets, items, labels)
        columns[side] = sets
    for name in MEASURES:
        columns[name] = found[name]
    return pd.DataFrame(columns, columns=COLUMNS)


def _measure(value, name):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value,
                                                             numbers.Real):
        raise DataError(f"{name} must be a number, not {value!r}")
    return float(value)
