// blockminer._core: the toolkit's libraries as a Python extension. The
// pure-Python package (python/blockminer) turns the caller's data into what
// these functions take and their results into DataFrames.
//
//  - Encoder gathers transactions from Python (iterables of items, a one-hot
//    bool matrix, CSR arrays) as rows of sorted, distinct item numbers, and
//    maps labels to numbers; TempXactFile writes rows as a private binary
//    transaction file, which the libraries then read exactly as the
//    programs read theirs (core_inputs.cpp, with scan_file and
//    fill_frozensets).
//  - mine_file, deviation_files (core_results.cpp, with rules) and the
//    store_* functions (core_stream.cpp) run the programs' library paths on
//    such files without the interpreter's lock; itemsets come back as flat
//    numpy arrays (offsets, items, counts), ordered by size and then by
//    items.
//  - Failures become Python exceptions carrying the library's message:
//    ValueError for bad arguments and data, OSError for files, MemoryError
//    when tables cannot be allocated. A long mine asks Python every 100 ms
//    whether a signal arrived, so Ctrl-C ends it with KeyboardInterrupt
//    (core_common.h and core_common.cpp, shared by every part).
//
// Nothing here ends the process: every precondition of a library call that
// would assert is checked first.
//
// This file only makes the module: each part adds its own bindings.
#include <pybind11/pybind11.h>

#include "core_common.h"

PYBIND11_MODULE(_core, m) {
  m.doc() = "The blockminer libraries; use the blockminer package instead.";
  blockminer_py::RegisterErrors(m);
  blockminer_py::RegisterInputs(m);
  blockminer_py::RegisterResults(m);
  blockminer_py::RegisterStream(m);
}
