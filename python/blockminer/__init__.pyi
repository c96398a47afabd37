# Types of the blockminer package's public names.
import os
from typing import Any, Hashable, Iterable, List, Optional, Tuple, Union

import numpy as np
import pandas as pd

__version__: str

Transactions = Union[
    Iterable[Iterable[Hashable]],
    pd.DataFrame,
    np.ndarray,
    Tuple[np.ndarray, np.ndarray],
    str,
    bytes,
    os.PathLike,
    Any,  # a scipy sparse matrix
]

class Error(Exception): ...
class DataError(Error, ValueError): ...
class FileError(Error, OSError): ...
class FileNotFound(FileError, FileNotFoundError): ...

class Model:
    num_transactions: int
    threshold: int
    max_len: Optional[int]
    @property
    def frequent(self) -> pd.DataFrame: ...
    @property
    def border(self) -> pd.DataFrame: ...
    def rules(self, min_confidence: float = ...,
              min_lift: Optional[float] = ...) -> pd.DataFrame: ...

def mine(transactions: Transactions, min_support: Union[int, float],
         max_len: Optional[int] = ...) -> Model: ...

def deviation(a: Transactions, b: Transactions, min_support: float,
              difference: str = ..., aggregate: str = ...) -> float: ...

class Step:
    skipped_as: Optional[int]
    block: int
    first: int
    last: int
    num_transactions: int
    threshold: int
    num_frequent: int
    deviation: Optional[float]
    entered: pd.DataFrame
    left: pd.DataFrame

class Snapshot:
    num_transactions: int
    threshold: Optional[int]
    blocks: List[Tuple[int, str, int, int]]
    @property
    def frequent(self) -> pd.DataFrame: ...
    def rules(self, min_confidence: float = ...,
              min_lift: Optional[float] = ...) -> pd.DataFrame: ...

class Stream:
    path: str
    num_items: int
    min_support: float
    window: Optional[int]
    lazy: bool
    at_least: bool
    def __init__(self, path: Union[str, os.PathLike],
                 num_items: Optional[int] = ...,
                 min_support: Optional[float] = ...,
                 window: Optional[int] = ..., lazy: bool = ...) -> None: ...
    @classmethod
    def create(cls, path: Union[str, os.PathLike], num_items: int,
               min_support: float, window: Optional[int] = ...,
               lazy: bool = ...) -> "Stream": ...
    @classmethod
    def open(cls, path: Union[str, os.PathLike]) -> "Stream": ...
    def add(self, transactions: Transactions) -> Step: ...
    def snapshot(self) -> Snapshot: ...
    @property
    def frequent(self) -> pd.DataFrame: ...
    def rules(self, min_confidence: float = ...,
              min_lift: Optional[float] = ...) -> pd.DataFrame: ...
    @property
    def num_transactions(self) -> int: ...
    @property
    def threshold(self) -> Optional[int]: ...
    @property
    def blocks(self) -> List[Tuple[int, str, int, int]]: ...
