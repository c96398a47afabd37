// What the parts of blockminer._core share: the package's exceptions and
// how failures become them, the checks that let Python see a signal during
// a long call, itemsets as flat arrays and their numpy form, and the
// function by which each part adds its bindings to the module.
//
// The parts: core_common.cpp (the exceptions), core_inputs.cpp
// (transactions from Python, transaction files), core_results.cpp (mining,
// deviations, rules) and core_stream.cpp (stream stores); _core.cpp makes
// the module of them.
#ifndef BLOCKMINER_PYTHON_CORE_COMMON_H
#define BLOCKMINER_PYTHON_CORE_COMMON_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class FrequentRule;
class ItemsetCounts;
class PairCounts;
class PrefixTree;

namespace py = pybind11;

namespace blockminer_py {

// ---- errors ------------------------------------------------------------------

// The package's exceptions, made when the module is: Error, and its kinds
// that are also the built-in exceptions callers catch (DataError is a
// ValueError, FileError an OSError, FileNotFound a FileNotFoundError).
struct Errors {
  PyObject* error = nullptr;
  PyObject* data = nullptr;
  PyObject* file = nullptr;
  PyObject* notFound = nullptr;
};

Errors& PackageErrors();

// The package's kind of a built-in exception type, or the type itself.
PyObject* KindOf(PyObject* type);

[[noreturn]] void Raise(PyObject* type, const std::string& message);

// Raises the exception for a failure the libraries handed back: a pending
// Python exception (the KeyboardInterrupt that stopped the call) as it is,
// tables that could not be allocated as MemoryError, what the system
// refused on a file as OSError, and anything else (bad arguments, damaged
// or refused data) as ValueError.
[[noreturn]] void RaiseFailure(const std::string& message);

// Raises OSError for path when it cannot be opened for reading.
void RequireReadable(const std::string& path);

// ---- interruption ------------------------------------------------------------

// The StopCheck of a call made without the interpreter's lock: at most every
// 100 ms it takes the lock and lets Python run its signal handlers. A
// handler's exception (KeyboardInterrupt) stops the call and stays pending
// for RaiseFailure.
class SignalCheck {
 public:
  bool operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now - _last < std::chrono::milliseconds(100)) return false;
    _last = now;
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
  }

 private:
  std::chrono::steady_clock::time_point _last =
      std::chrono::steady_clock::now();
};

// Lets Python run its signal handlers every 65536 units of work done with
// the interpreter's lock held; a handler's exception (KeyboardInterrupt)
// ends the call.
inline void CheckSignalsEvery(int64_t done) {
  if ((done & 0xffff) == 0xffff && PyErr_CheckSignals() != 0)
    throw py::error_already_set();
}

// ---- itemsets ----------------------------------------------------------------

// Itemsets as flat arrays: itemset k is items[offsets[k] .. offsets[k+1]-1]
// with count counts[k].
struct Itemsets {
  std::vector<int64_t> offsets{0};
  std::vector<int32_t> items;
  std::vector<int64_t> counts;
};

// The frequent itemsets and the negative border of tree under rule, each
// by size and then by items; pairs (or null) are the counts of the border's
// pairs a level-wise run kept outside the tree (core_results.cpp).
void Collect(const PrefixTree& tree, const FrequentRule& rule,
             const PairCounts* pairs, Itemsets* frequent, Itemsets* border);

// Counted itemsets (held in lexicographic order) by size and then by items.
Itemsets FromCounts(const ItemsetCounts& itemsets);

template <typename T>
py::array_t<T> Array(const std::vector<T>& v) {
  return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

// (offsets, items, counts) as numpy arrays.
inline py::tuple ToPython(const Itemsets& s) {
  return py::make_tuple(Array(s.offsets), Array(s.items), Array(s.counts));
}

// ---- the module's parts ------------------------------------------------------

// Each adds its classes, functions and exceptions to the module m.
void RegisterErrors(py::module_& m);   // core_common.cpp
void RegisterInputs(py::module_& m);   // core_inputs.cpp
void RegisterResults(py::module_& m);  // core_results.cpp
void RegisterStream(py::module_& m);   // core_stream.cpp

}  // namespace blockminer_py

#endif  // BLOCKMINER_PYTHON_CORE_COMMON_H
