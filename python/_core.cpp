// blockminer._core: the toolkit's libraries as a Python extension. The
// pure-Python package (python/blockminer) turns the caller's data into what
// these functions take and their results into DataFrames.
//
//  - Encoder gathers transactions from Python (iterables of items, a one-hot
//    bool matrix, CSR arrays) as rows of sorted, distinct item numbers, and
//    maps labels to numbers; TempXactFile writes rows as a private binary
//    transaction file, which the libraries then read exactly as the
//    programs read theirs.
//  - mine_file, deviation_files and the store_* functions run the programs'
//    library paths on such files without the interpreter's lock; itemsets
//    come back as flat numpy arrays (offsets, items, counts), ordered by
//    size and then by items.
//  - Failures become Python exceptions carrying the library's message:
//    ValueError for bad arguments and data, OSError for files, MemoryError
//    when tables cannot be allocated. A long mine asks Python every 100 ms
//    whether a signal arrived, so Ctrl-C ends it with KeyboardInterrupt.
//
// Nothing here ends the process: every precondition of a library call that
// would assert is checked first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ItemsetWalk.h"
#include "apriori.h"
#include "deviations.h"
#include "fd_io.h"
#include "interrupt.h"
#include "minecmd.h"
#include "model.h"
#include "rules.h"
#include "store.h"
#include "trans_utils.h"
#include "window.h"

namespace py = pybind11;

namespace {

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

Errors& PackageErrors() {
  static Errors errors;  // filled once, at import, under the interpreter lock
  return errors;
}

// The package's kind of a built-in exception type, or the type itself.
PyObject* KindOf(PyObject* type) {
  const Errors& e = PackageErrors();
  if (type == PyExc_ValueError && e.data != nullptr) return e.data;
  if (type == PyExc_OSError && e.file != nullptr) return e.file;
  return type;
}

[[noreturn]] void Raise(PyObject* type, const std::string& message) {
  PyErr_SetString(KindOf(type), message.c_str());
  throw py::error_already_set();
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Raises the exception for a failure the libraries handed back: a pending
// Python exception (the KeyboardInterrupt that stopped the call) as it is,
// tables that could not be allocated as MemoryError, what the system
// refused on a file as OSError, and anything else (bad arguments, damaged
// or refused data) as ValueError.
[[noreturn]] void RaiseFailure(const std::string& message) {
  if (PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (Contains(message, "cannot allocate")) Raise(PyExc_MemoryError, message);
  for (const char* fault :
       {": cannot open", ": cannot create", ": cannot write", ": cannot read",
        ": cannot rename", ": cannot lock", ": cannot flush", ": cannot remove",
        ": cannot list", "cannot be read again", ": shrank while read"})
    if (Contains(message, fault)) Raise(PyExc_OSError, message);
  Raise(PyExc_ValueError, message);
}

// Raises OSError for path when it cannot be opened for reading.
void RequireReadable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const Errors& e = PackageErrors();
    PyObject* type = errno == ENOENT && e.notFound != nullptr ? e.notFound
                                                              : KindOf(PyExc_OSError);
    PyErr_SetFromErrnoWithFilename(type, path.c_str());
    throw py::error_already_set();
  }
  close(fd);
}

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
void CheckSignalsEvery(int64_t done) {
  if ((done & 0xffff) == 0xffff && PyErr_CheckSignals() != 0)
    throw py::error_already_set();
}

// ---- transactions --------------------------------------------------------------

// Where an item came from, for messages.
std::string InTransaction(int64_t row) {
  return " in transaction " + std::to_string(row);
}

// Transactions gathered from Python: row r holds items[starts[r] ..
// starts[r + 1] - 1], increasing and distinct. Items are numbers as the
// caller gave them, or, once a label (anything but a number) was seen, the
// positions of labels in Labels(): numbers seen before the first label
// become labels themselves (the ints), numbered in order of first
// appearance, like every label after them.
class Encoder {
 public:
  // limit: item numbers and labels must stay below it (a stream's items).
  explicit Encoder(int64_t limit) : _limit(limit) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Starts in label mode from a table of labels (a stream's), numbered in
  // order. REQUIRES: no row yet.
  void SeedLabels(const py::list& labels) {
    for (const py::handle label : labels) LabelId(label);
    _labelled = true;
  }
  // Item numbers only from now on: labels are refused (files, CSR arrays,
  // a stream whose blocks were numbers).
  void RequireNumbers(const char* why) {
    if (_labelled)
      Raise(PyExc_ValueError,
            std::string(why) + " hold item numbers, which cannot be mixed "
                               "with labelled transactions");
    _numbersOnly = why;
  }
  // Notes the largest item of a file read directly by the libraries.
  void NoteFileItems(int64_t maxItem) {
    RequireNumbers("transaction files");
    CheckNumber(maxItem, "");
    _maxItem = std::max(_maxItem, maxItem);
  }

  // Adds every transaction of an iterable of iterables; returns the range of
  // rows added.
  std::pair<int64_t, int64_t> AddIterable(const py::handle& data) {
    const int64_t first = NumRows();
    py::iterator it = py::iter(data);
    for (; it != py::iterator::sentinel(); ++it) {
      AddTransaction(*it);
      CheckSignalsEvery(NumRows());
    }
    return {first, NumRows()};
  }

  // The item of each column label (as for items), switching to labels first
  // when any column is a label.
  py::array_t<int32_t> ItemIds(const py::sequence& columns) {
    bool anyLabel = false;
    int64_t number;
    for (const py::handle c : columns)
      if (!AsNumber(c.ptr(), &number, " among the columns")) anyLabel = true;
    if (anyLabel) SwitchToLabels();
    py::array_t<int32_t> ids(static_cast<py::ssize_t>(py::len(columns)));
    int32_t* out = ids.mutable_data();
    for (const py::handle c : columns) *out++ = ItemOf(c, " among the columns");
    return ids;
  }

  // Adds the rows of a one-hot matrix (rows x columns, nonzero = holds the
  // column's item) whose columns hold the items columnItems.
  std::pair<int64_t, int64_t> AddDense(
      const py::array_t<bool, py::array::c_style | py::array::forcecast>&
          matrix,
      const py::array_t<int32_t, py::array::c_style | py::array::forcecast>&
          columnItems) {
    if (matrix.ndim() != 2 || columnItems.ndim() != 1 ||
        matrix.shape(1) != columnItems.shape(0))
      Raise(PyExc_ValueError, "a one-hot matrix needs one item per column");
    const int64_t first = NumRows();
    const int64_t rows = matrix.shape(0), cols = matrix.shape(1);
    const bool* cells = matrix.data();
    const int32_t* items = columnItems.data();
    _starts.reserve(_starts.size() + static_cast<size_t>(rows));
    for (int64_t r = 0; r < rows; r++) {
      const bool* row = cells + r * cols;
      for (int64_t c = 0; c < cols; c++)
        if (row[c]) _items.push_back(items[c]);
      EndRow();
      CheckSignalsEvery(r);
    }
    return {first, NumRows()};
  }

  // Adds CSR rows: row r holds indices[indptr[r] .. indptr[r + 1] - 1],
  // item numbers in any order.
  std::pair<int64_t, int64_t> AddCsr(
      const py::array_t<int64_t, py::array::c_style | py::array::forcecast>&
          indptr,
      const py::array_t<int64_t, py::array::c_style | py::array::forcecast>&
          indices) {
    RequireNumbers("sparse rows");
    if (indptr.ndim() != 1 || indices.ndim() != 1 || indptr.shape(0) < 1)
      Raise(PyExc_ValueError,
            "sparse rows need indptr and indices as one-dimensional arrays");
    const int64_t* ptr = indptr.data();
    const int64_t* idx = indices.data();
    const int64_t rows = indptr.shape(0) - 1, n = indices.shape(0);
    if (ptr[0] != 0 || ptr[rows] != n)
      Raise(PyExc_ValueError, "indptr must start at 0 and end at len(indices) (" +
                                  std::to_string(n) + ")");
    // Every row's range is checked before any is read: with indptr going
    // up and down a row could reach past indices.
    for (int64_t r = 0; r < rows; r++)
      if (ptr[r + 1] < ptr[r] || ptr[r + 1] > n)
        Raise(PyExc_ValueError, "indptr decreases at row " + std::to_string(r));
    const int64_t first = NumRows();
    _items.reserve(_items.size() + static_cast<size_t>(n));
    _starts.reserve(_starts.size() + static_cast<size_t>(rows));
    for (int64_t r = 0; r < rows; r++) {
      for (int64_t k = ptr[r]; k < ptr[r + 1]; k++) {
        CheckNumber(idx[k], InTransaction(first + r));
        _maxItem = std::max(_maxItem, idx[k]);
        _items.push_back(static_cast<int32_t>(idx[k]));
      }
      EndRow();
      CheckSignalsEvery(r);
    }
    return {first, NumRows()};
  }

  // Renumbers the item numbers gathered so far densely, in their order, and
  // keeps each number as the label of its new one: the libraries' tables
  // then follow the items that occur, not the largest number, and results
  // name the items by the same ints in the same order. Nothing for labelled
  // items.
  void CompactNumbers() {
    if (_labelled) return;
    std::vector<int32_t> numbers(_items);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (int32_t x : numbers) LabelId(py::int_(x));
    for (int32_t& x : _items)
      x = static_cast<int32_t>(
          std::lower_bound(numbers.begin(), numbers.end(), x) - numbers.begin());
    _labelled = true;
  }

  int64_t NumRows() const { return static_cast<int64_t>(_starts.size()) - 1; }
  // Items 0 .. NumItems() - 1: the labels, or the largest number and one.
  int64_t NumItems() const {
    return _labelled ? static_cast<int64_t>(py::len(_labels)) : _maxItem + 1;
  }
  bool Labelled() const { return _labelled; }
  py::object Labels() const {
    return _labelled ? py::object(_labels) : py::object(py::none());
  }
  const std::vector<int64_t>& Starts() const { return _starts; }
  const std::vector<int32_t>& Items() const { return _items; }

 private:
  void AddTransaction(const py::handle& xact) {
    if (PyUnicode_Check(xact.ptr()) || PyBytes_Check(xact.ptr()))
      Raise(PyExc_ValueError, "transaction " + std::to_string(NumRows()) +
                                  " is a string, not a collection of items");
    const std::string where = InTransaction(NumRows());
    PyObject* fast = PySequence_Fast(xact.ptr(), "");
    if (fast == nullptr) {
      PyErr_Clear();
      Raise(PyExc_ValueError, "transaction " + std::to_string(NumRows()) +
                                  " is not a collection of items");
    }
    py::object owner = py::reinterpret_steal<py::object>(fast);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    PyObject** items = PySequence_Fast_ITEMS(fast);
    for (Py_ssize_t k = 0; k < n; k++)
      _items.push_back(ItemOf(py::handle(items[k]), where.c_str()));
    EndRow();
  }

  // The item number of obj, switching to labels at the first label.
  int32_t ItemOf(const py::handle& obj, const char* where) {
    int64_t number;
    const bool isNumber = AsNumber(obj.ptr(), &number, where);
    if (isNumber && !_labelled) {
      CheckNumber(number, where);
      _maxItem = std::max(_maxItem, number);
      return static_cast<int32_t>(number);
    }
    if (!isNumber && !_labelled) SwitchToLabels();
    // A number among labels is the label of that int (3, 3.0 and
    // numpy.int64(3) are one label).
    return isNumber ? LabelId(py::int_(number)) : LabelId(obj);
  }

  // Whether obj is a numpy bool, a label as a Python bool is (it equals and
  // hashes as True or False), not the number its index would give.
  static bool IsNumpyBool(PyObject* obj) {
    const char* name = Py_TYPE(obj)->tp_name;
    return std::strcmp(name, "numpy.bool_") == 0 ||
           std::strcmp(name, "numpy.bool") == 0;
  }

  // Whether obj is an item number: an int (not a bool), a numpy integer or
  // an integral float, into *value. Negative, NaN and fractional numbers are
  // refused; anything else is a label.
  static bool AsNumber(PyObject* obj, int64_t* value, const char* where) {
    if (PyBool_Check(obj) || PyUnicode_Check(obj) || PyBytes_Check(obj) ||
        IsNumpyBool(obj))
      return false;
    if (PyLong_Check(obj) || (!PyFloat_Check(obj) && PyIndex_Check(obj))) {
      py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(obj));
      if (!index) {
        PyErr_Clear();
        return false;
      }
      int overflow = 0;
      *value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
      if (overflow != 0)
        Raise(PyExc_ValueError, "item " + Repr(obj) + where +
                                    " is too large for an item number");
      if (*value < 0)
        Raise(PyExc_ValueError, "item " + Repr(obj) + where +
                                    " is negative; items are numbers >= 0 "
                                    "or labels");
      return true;
    }
    const PyNumberMethods* num = Py_TYPE(obj)->tp_as_number;
    if (!PyFloat_Check(obj) && (num == nullptr || num->nb_float == nullptr))
      return false;
    const double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    if (std::isnan(v)) Raise(PyExc_ValueError, "item NaN" + std::string(where));
    if (v != std::floor(v) || std::isinf(v))
      Raise(PyExc_ValueError,
            "item " + Repr(obj) + where + " is not an integer");
    if (v < 0)
      Raise(PyExc_ValueError, "item " + Repr(obj) + where +
                                  " is negative; items are numbers >= 0 or "
                                  "labels");
    if (v >= 9.0e18)
      Raise(PyExc_ValueError, "item " + Repr(obj) + where +
                                  " is too large for an item number");
    *value = static_cast<int64_t>(v);
    return true;
  }

  static std::string Repr(PyObject* obj) {
    return py::repr(py::handle(obj)).cast<std::string>();
  }

  void CheckNumber(int64_t number, const std::string& where) const {
    if (number < 0)
      Raise(PyExc_ValueError, "item " + std::to_string(number) + where +
                                  " is negative; items are numbers >= 0");
    if (number >= _limit)
      Raise(PyExc_ValueError,
            "item " + std::to_string(number) + where +
                (_limit < INT_MAX ? " is not below num_items (" +
                                        std::to_string(_limit) + ")"
                                  : " is too large for an item number"));
  }

  int32_t LabelId(const py::handle& label) {
    PyObject* found = PyDict_GetItemWithError(_ids.ptr(), label.ptr());
    if (found != nullptr) return static_cast<int32_t>(PyLong_AsLong(found));
    if (PyErr_Occurred()) throw py::error_already_set();  // unhashable
    const int64_t id = static_cast<int64_t>(py::len(_labels));
    if (id >= _limit)
      Raise(PyExc_ValueError,
            "label " + Repr(label.ptr()) + " is one more than num_items (" +
                std::to_string(_limit) + ") labels");
    _ids[label] = py::int_(id);
    _labels.append(label);
    return static_cast<int32_t>(id);
  }

  // Turns every number gathered so far into the label of that int.
  void SwitchToLabels() {
    if (_labelled) return;
    if (_numbersOnly != nullptr)
      Raise(PyExc_ValueError,
            std::string(_numbersOnly) + " hold item numbers, which cannot be "
                                        "mixed with labelled transactions");
    _labelled = true;
    std::unordered_map<int32_t, int32_t> idOf;
    for (int32_t& x : _items) {
      auto at = idOf.find(x);
      if (at == idOf.end()) at = idOf.emplace(x, LabelId(py::int_(x))).first;
      x = at->second;
    }
    for (int64_t r = 0; r < NumRows(); r++)
      std::sort(_items.begin() + _starts[r], _items.begin() + _starts[r + 1]);
  }

  // Closes the row being gathered: its items sorted, duplicates dropped.
  void EndRow() {
    const auto begin = _items.begin() + _starts.back();
    // Rows often come sorted and without repeats already.
    if (std::adjacent_find(begin, _items.end(), std::greater_equal<int32_t>()) !=
        _items.end()) {
      std::sort(begin, _items.end());
      _items.erase(std::unique(begin, _items.end()), _items.end());
    }
    const int64_t size = static_cast<int64_t>(_items.end() - begin);
    if (size > MAX_XACT_ITEMS)
      Raise(PyExc_ValueError,
            "transaction " + std::to_string(NumRows()) + " holds " +
                std::to_string(size) + " items; a transaction holds at most " +
                std::to_string(MAX_XACT_ITEMS));
    if (NumRows() >= INT_MAX - 1)
      Raise(PyExc_ValueError, "more transactions than a file can number");
    _starts.push_back(static_cast<int64_t>(_items.size()));
  }

  int64_t _limit;
  std::vector<int64_t> _starts{0};
  std::vector<int32_t> _items;
  int64_t _maxItem = -1;
  bool _labelled = false;
  const char* _numbersOnly = nullptr;  // why labels are refused, or null
  py::dict _ids;                       // label -> its number
  py::list _labels;                    // number -> label
};

// Rows [first, end) of an encoder as a binary transaction file of this
// process in $TMPDIR (default /tmp), removed by Remove() or with the object.
class TempXactFile {
 public:
  TempXactFile(const Encoder& rows, int64_t first, int64_t end) {
    if (first < 0 || end < first || end > rows.NumRows())
      Raise(PyExc_ValueError, "rows out of range");
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir ? dir : "/tmp") +
                          "/blockminer-py-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, pattern.c_str());
      throw py::error_already_set();
    }
    _path = name.data();
    const bool ok = Write(fd, rows, first, end);
    const int saved = errno;
    close(fd);
    if (!ok) {
      Remove();
      errno = saved;
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.data());
      throw py::error_already_set();
    }
  }
  ~TempXactFile() { Remove(); }
  TempXactFile(const TempXactFile&) = delete;
  TempXactFile& operator=(const TempXactFile&) = delete;

  const std::string& Path() const { return _path; }
  void Remove() {
    if (!_path.empty()) unlink(_path.c_str());
    _path.clear();
  }

 private:
  // Records tid, n, the n items, -1; tids count from 0.
  static bool Write(int fd, const Encoder& rows, int64_t first, int64_t end) {
    const std::vector<int64_t>& starts = rows.Starts();
    const int32_t* items = rows.Items().data();
    std::vector<int32_t> buffer;
    buffer.reserve(1 << 18);
    for (int64_t r = first; r < end; r++) {
      const int64_t n = starts[r + 1] - starts[r];
      buffer.push_back(static_cast<int32_t>(r - first));
      buffer.push_back(static_cast<int32_t>(n));
      buffer.insert(buffer.end(), items + starts[r], items + starts[r + 1]);
      buffer.push_back(-1);
      if (buffer.size() >= (1 << 18) && !Flush(fd, &buffer)) return false;
    }
    return Flush(fd, &buffer);
  }
  static bool Flush(int fd, std::vector<int32_t>* buffer) {
    if (!WriteAll(fd, buffer->data(), buffer->size() * sizeof(int32_t)))
      return false;
    buffer->clear();
    return true;
  }

  std::string _path;
};

// ---- itemsets ----------------------------------------------------------------

// Itemsets as flat arrays: itemset k is items[offsets[k] .. offsets[k+1]-1]
// with count counts[k].
struct Itemsets {
  std::vector<int64_t> offsets{0};
  std::vector<int32_t> items;
  std::vector<int64_t> counts;
};

// Itemsets handed over in lexicographic order of their items, kept apart
// by size, so that Flatten lists them by size and then by items without a
// sort.
class BySize {
 public:
  void Add(const Item* items, int size, int64_t count) {
    const size_t k = static_cast<size_t>(size) - 1;
    if (k >= _items.size()) {
      _items.resize(k + 1);
      _counts.resize(k + 1);
    }
    _items[k].insert(_items[k].end(), items, items + size);
    _counts[k].push_back(count);
  }
  Itemsets Flatten() {
    Itemsets out;
    for (size_t k = 0; k < _items.size(); k++) {
      out.items.insert(out.items.end(), _items[k].begin(), _items[k].end());
      out.counts.insert(out.counts.end(), _counts[k].begin(), _counts[k].end());
      for (size_t i = 0; i < _counts[k].size(); i++)
        out.offsets.push_back(out.offsets.back() + static_cast<int64_t>(k + 1));
      std::vector<int32_t>().swap(_items[k]);
      std::vector<int64_t>().swap(_counts[k]);
    }
    return out;
  }

 private:
  std::vector<std::vector<int32_t>> _items;
  std::vector<std::vector<int64_t>> _counts;
};

// The frequent itemsets and the negative border of tree under rule, each
// by size and then by items.
//
// A level-wise run keeps only the pairs that reached the threshold; the
// other pairs of two frequent items, the 2-itemsets of the negative border,
// are only counted (driverApriori's pair counts, the tree's own pairs marked
// -1). Given those counts (pairs, null: the tree holds the whole border),
// the border lists those pairs too.
void Collect(const PrefixTree& tree, const FrequentRule& rule,
             const PairCounts* pairs, Itemsets* frequent, Itemsets* border) {
  BySize inFrequent, inBorder;
  std::vector<std::pair<std::pair<Item, Item>, int>> borderPairs;
  WalkItemsets(tree, WalkOrder::kItems,
               [&](const Item* path, int size, const PrefixNode& n) {
                 if (rule.Frequent(n)) {
                   inFrequent.Add(path, size, n.count);
                 } else if (rule.Border(n)) {
                   if (pairs != nullptr && size == 2)
                     borderPairs.push_back({{path[0], path[1]}, n.count});
                   else
                     inBorder.Add(path, size, n.count);
                 }
                 return true;
               });
  if (pairs != nullptr) {
    std::vector<Item> items;
    for (int i = 0; i < tree.NumItems(); i++)
      if (rule.Frequent(tree.RootEntry(i))) items.push_back(i);
    for (size_t a = 0; a < items.size(); a++)
      for (size_t b = a + 1; b < items.size(); b++) {
        const int count = pairs->Get(items[a], items[b]);
        if (count >= 0) borderPairs.push_back({{items[a], items[b]}, count});
      }
    std::sort(borderPairs.begin(), borderPairs.end());
    for (const auto& p : borderPairs) {
      const Item pair[2] = {p.first.first, p.first.second};
      inBorder.Add(pair, 2, p.second);
    }
  }
  *frequent = inFrequent.Flatten();
  *border = inBorder.Flatten();
}

Itemsets FromCounts(const ItemsetCounts& itemsets) {
  BySize out;  // held in lexicographic order
  ItemsetCounts::Reader r(itemsets);
  while (r.Next()) out.Add(r.Items(), r.Size(), r.Count());
  return out.Flatten();
}

template <typename T>
py::array_t<T> Array(const std::vector<T>& v) {
  return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

// (offsets, items, counts) as numpy arrays.
py::tuple ToPython(const Itemsets& s) {
  return py::make_tuple(Array(s.offsets), Array(s.items), Array(s.counts));
}

// Python's cyclic garbage collector off while many objects are made, back
// on (when it was on) at the end of the scope.
class CollectorPause {
 public:
  CollectorPause() : _wasOn(PyGC_Disable() != 0) {}
  ~CollectorPause() {
    if (_wasOn) PyGC_Enable();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  bool _wasOn;
};

// Whether obj can hold no reference to a container: a frozenset of such
// objects can be in no reference cycle, and the collector need not track it.
bool Atomic(PyObject* obj) {
  return PyLong_CheckExact(obj) || PyUnicode_CheckExact(obj) ||
         PyBytes_CheckExact(obj) || PyFloat_CheckExact(obj) ||
         PyBool_Check(obj) || obj == Py_None;
}

// Fills out[k] with the frozenset of itemset k's items, each given as
// labels[item] (a list) or, with labels None, as the int itself. Frozensets
// of ints and strings are left untracked by the cyclic collector, which
// would otherwise walk millions of them in every full collection.
void FillFrozensets(
    py::array out,
    const py::array_t<int64_t, py::array::c_style | py::array::forcecast>&
        offsets,
    const py::array_t<int32_t, py::array::c_style | py::array::forcecast>&
        items,
    const py::object& labels) {
  const int64_t n = offsets.shape(0) - 1;
  if (out.dtype().kind() != 'O' || out.ndim() != 1 || out.shape(0) != n ||
      !(out.flags() & py::array::c_style))
    Raise(PyExc_ValueError, "frozensets need an object array of one slot per "
                            "itemset");
  const int64_t* off = offsets.data();
  const int32_t* it = items.data();
  const bool numbers = labels.is_none();
  py::list table = numbers ? py::list() : py::list(labels);
  const int64_t numLabels = numbers ? 0 : static_cast<int64_t>(table.size());
  std::vector<py::object> ints;  // one int object per item number
  std::vector<bool> atomic(static_cast<size_t>(numLabels));
  for (int64_t x = 0; x < numLabels; x++)
    atomic[x] = Atomic(PyList_GET_ITEM(table.ptr(), x));
  PyObject** slot = static_cast<PyObject**>(out.mutable_data());
  CollectorPause pause;
  // Each itemset is gathered in a scratch set and copied: a frozenset made
  // from a set is sized for its items at once, about half the table that
  // growing it item by item leaves.
  py::object scratch = py::reinterpret_steal<py::object>(PySet_New(nullptr));
  if (!scratch) throw py::error_already_set();
  for (int64_t k = 0; k < n; k++) {
    CheckSignalsEvery(k);
    PyObject* set = scratch.ptr();
    if (PySet_Clear(set) != 0) throw py::error_already_set();
    bool untrack = true;
    for (int64_t p = off[k]; p < off[k + 1]; p++) {
      const int32_t x = it[p];
      PyObject* item;
      if (numbers) {
        if (static_cast<size_t>(x) >= ints.size()) ints.resize(x + 1);
        if (!ints[x]) ints[x] = py::int_(x);
        item = ints[x].ptr();
      } else {
        if (x < 0 || x >= numLabels) Raise(PyExc_ValueError, "item without a label");
        item = PyList_GET_ITEM(table.ptr(), x);
        untrack = untrack && atomic[x];
      }
      if (PySet_Add(set, item) != 0) throw py::error_already_set();
    }
    PyObject* frozen = PyFrozenSet_New(set);
    if (frozen == nullptr) throw py::error_already_set();
    if (untrack) PyObject_GC_UnTrack(frozen);
    Py_XDECREF(slot[k]);
    slot[k] = frozen;
  }
}

// ---- mining ------------------------------------------------------------------

// Checks a transaction file given by the caller and returns (transactions,
// items): the largest item and one. OSError when it cannot be opened,
// ValueError naming the file when it is damaged or unordered.
py::tuple ScanFile(const std::string& path) {
  RequireReadable(path);
  std::string error;
  int numXacts = 0, maxItem = -1;
  {
    py::gil_scoped_release unlocked;
    XactScan scan(path.c_str());
    while (scan.Next()) {
      numXacts++;
      const Set& x = scan.Xact();
      for (int i = 0; i < x.numItems; i++) maxItem = std::max(maxItem, x.items[i]);
    }
    if (scan.Failed()) error = scan.Error();
    if (error.empty() && maxItem == INT_MAX)
      error = path + ": item " + std::to_string(maxItem) +
              " is too large for an item number";
    char message[512];
    if (error.empty() &&
        ValidateXactFile(path.c_str(), maxItem + 1, message, sizeof message) < 0)
      error = message;
  }
  if (!error.empty()) RaiseFailure(error);
  return py::make_tuple(numXacts, static_cast<int64_t>(maxItem) + 1);
}

// The items of the file at the absolute threshold minCount, without a pair
// counted: the frequent ones and the others (of items 0 .. numItems - 1).
void MineItems(const std::string& path, int numItems, int minCount,
               Itemsets* frequent, Itemsets* border, std::string* error) {
  std::vector<int64_t> counts(static_cast<size_t>(numItems), 0);
  XactScan scan(path.c_str());
  while (scan.Next()) {
    const Set& x = scan.Xact();
    for (int i = 0; i < x.numItems; i++)
      if (x.items[i] >= 0 && x.items[i] < numItems) counts[x.items[i]]++;
  }
  if (scan.Failed()) {
    *error = scan.Error();
    return;
  }
  for (int i = 0; i < numItems; i++) {
    Itemsets* to = counts[i] >= minCount ? frequent : border;
    to->items.push_back(i);
    to->counts.push_back(counts[i]);
    to->offsets.push_back(static_cast<int64_t>(to->items.size()));
  }
}

// Mines the file as mine does at the absolute threshold minCount over items
// 0 .. numItems - 1, itemsets of at most maxLength items (0: any). Returns
// (frequent, border), each (offsets, items, counts); under a limit the
// border is the negative border's itemsets of at most maxLength items.
py::tuple MineFile(const std::string& path, int numItems, int minCount,
                   int maxLength) {
  if (numItems < 1) Raise(PyExc_ValueError, "num_items must be at least 1");
  if (minCount < 1) Raise(PyExc_ValueError, "the minimum count must be at least 1");
  if (maxLength < 0) Raise(PyExc_ValueError, "max_len must be at least 1");
  Itemsets frequent, border;
  std::string error;
  if (maxLength == 1) {
    {
      py::gil_scoped_release unlocked;
      MineItems(path, numItems, minCount, &frequent, &border, &error);
    }
    if (!error.empty()) RaiseFailure(error);
    return py::make_tuple(ToPython(frequent), ToPython(border));
  }
  {
    py::gil_scoped_release unlocked;
    const StopCheck stop = SignalCheck();
    MineRequest request;
    request.path = path.c_str();
    request.numItems = numItems;
    request.minCount = minCount;
    request.maxLength = maxLength;
    request.needTree = true;  // the border lies in the tree
    request.keepPairs = true;
    request.stop = &stop;
    std::unique_ptr<MinedModel> model = MineModel(request, &error);
    if (model != nullptr)
      Collect(model->Tree(), model->Rule(), model->Pairs(), &frequent,
              &border);
  }
  if (!error.empty()) RaiseFailure(error);
  return py::make_tuple(ToPython(frequent), ToPython(border));
}

// The deviation blockminer -d 3 computes between two files over items
// 0 .. numItems - 1, each file's model mined at its own relative support.
double DeviationFiles(const std::string& path1, const std::string& path2,
                      int numItems, double relSupport1, double relSupport2,
                      bool relative, bool maximum) {
  if (numItems < 1) Raise(PyExc_ValueError, "num_items must be at least 1");
  if (!(relSupport1 > 0 && relSupport1 <= 1 && relSupport2 > 0 &&
        relSupport2 <= 1))
    Raise(PyExc_ValueError, "min_support must be greater than 0 and at most 1");
  DeviationMeasure measure;
  measure.difference = relative ? RELATIVE : ABSOLUTE;
  measure.aggregate = maximum ? L_INF : L1;
  std::string error;
  double deviation = -1;
  {
    py::gil_scoped_release unlocked;
    std::unique_ptr<PrefixTree> pt1(
        ConstructPT(path1.c_str(), numItems, relSupport1, &error, nullptr,
                    nullptr));
    std::unique_ptr<PrefixTree> pt2;
    if (pt1 != nullptr)
      pt2.reset(ConstructPT(path2.c_str(), numItems, relSupport2, &error,
                            nullptr, nullptr));
    if (pt2 != nullptr)
      deviation = FindDeviation(pt1.get(), pt2.get(), path1.c_str(),
                                path2.c_str(), measure, &error);
  }
  if (deviation < 0) RaiseFailure(error);
  return deviation;
}

// ---- rules -------------------------------------------------------------------

// The association rules (rules.h) of the itemsets (offsets, items, counts),
// counted over numXacts transactions, with confidence >= minConfidence and
// lift >= minLift. Returns antecedents and consequents as (offsets, items)
// and one array per measure, in the rules' order.
py::dict Rules(
    const py::array_t<int64_t, py::array::c_style | py::array::forcecast>&
        offsets,
    const py::array_t<int32_t, py::array::c_style | py::array::forcecast>&
        items,
    const py::array_t<int64_t, py::array::c_style | py::array::forcecast>&
        counts,
    int numXacts, double minConfidence, double minLift) {
  const int64_t n = counts.shape(0);
  if (offsets.shape(0) != n + 1)
    Raise(PyExc_ValueError, "one offset per itemset and one more are needed");
  CountedItemsets frequent;
  frequent.reserve(static_cast<size_t>(n));
  const int64_t* off = offsets.data();
  for (int64_t k = 0; k < n; k++) {
    if (off[k] < 0 || off[k + 1] < off[k] || off[k + 1] > items.shape(0))
      Raise(PyExc_ValueError, "offsets out of range");
    if (counts.data()[k] > INT_MAX)
      Raise(PyExc_ValueError, "a count too large for the rules");
    frequent.emplace_back(ItemList(items.data() + off[k], items.data() + off[k + 1]),
                          static_cast<int>(counts.data()[k]));
  }
  RuleThresholds thresholds;
  thresholds.minConfidence = minConfidence;
  thresholds.minLift = minLift;
  Itemsets antecedents, consequents;
  std::vector<double> measures[7];
  std::string error;
  bool ok;
  {
    py::gil_scoped_release unlocked;
    ok = ForEachRule(frequent, numXacts, thresholds,
                     [&](const Rule& r) {
                       antecedents.items.insert(antecedents.items.end(),
                                                r.antecedent.begin(),
                                                r.antecedent.end());
                       antecedents.offsets.push_back(
                           static_cast<int64_t>(antecedents.items.size()));
                       consequents.items.insert(consequents.items.end(),
                                                r.consequent.begin(),
                                                r.consequent.end());
                       consequents.offsets.push_back(
                           static_cast<int64_t>(consequents.items.size()));
                       const double values[7] = {
                           r.antecedentSupport, r.consequentSupport,
                           r.support, r.confidence, r.lift, r.leverage,
                           r.conviction};
                       for (int m = 0; m < 7; m++)
                         measures[m].push_back(values[m]);
                     },
                     &error);
  }
  if (!ok) RaiseFailure(error);
  py::dict out;
  out["antecedents"] =
      py::make_tuple(Array(antecedents.offsets), Array(antecedents.items));
  out["consequents"] =
      py::make_tuple(Array(consequents.offsets), Array(consequents.items));
  const char* const names[7] = {"antecedent support", "consequent support",
                                "support", "confidence", "lift", "leverage",
                                "conviction"};
  for (int m = 0; m < 7; m++) out[names[m]] = Array(measures[m]);
  return out;
}

// ---- stores ------------------------------------------------------------------

std::unique_ptr<StreamStore> OpenStore(const std::string& dir, bool write) {
  std::string error;
  std::unique_ptr<StreamStore> store;
  {
    py::gil_scoped_release unlocked;  // may wait for another writer
    store = StreamStore::Open(dir, write, &error);
  }
  if (store == nullptr) RaiseFailure(error);
  return store;
}

void StoreCreate(const std::string& dir, int numItems, double minSup,
                 int window, bool lazy, bool atLeast) {
  if (numItems < 1) Raise(PyExc_ValueError, "num_items must be at least 1");
  if (!(minSup > 0 && minSup <= 1))
    Raise(PyExc_ValueError, "min_support must be greater than 0 and at most 1");
  if (window < 0) Raise(PyExc_ValueError, "window must be at least 1");
  StoreParams params;
  params.numItems = numItems;
  params.minSup = minSup;
  params.window = window;
  params.lazy = lazy;
  params.rule = atLeast ? SupportRule::kAtLeast : SupportRule::kAboveTruncated;
  std::string error;
  if (!StreamStore::Create(dir, params, &error)) RaiseFailure(error);
}

py::list LabelList(const std::vector<std::string>& labels) {
  py::list out;
  for (const std::string& l : labels) out.append(py::bytes(l));
  return out;
}

// The store's parameters, blocks, labels and (with itemsets) its model's
// frequent itemsets and border.
py::dict StoreRead(const std::string& dir, bool itemsets) {
  std::unique_ptr<StreamStore> store = OpenStore(dir, false);
  std::vector<std::string> labels;
  std::string error;
  if (!store->ReadLabels(&labels, &error)) RaiseFailure(error);
  const StoreParams& p = store->Params();
  py::dict out;
  out["num_items"] = p.numItems;
  out["min_support"] = p.minSup;
  out["window"] = p.window;
  out["lazy"] = p.lazy;
  out["at_least"] = p.rule == SupportRule::kAtLeast;
  py::list history;
  for (const StoredBlock& b : store->History())
    history.append(py::make_tuple(b.number, b.name, b.numXacts, b.added));
  out["history"] = history;
  out["in_model"] = store->BlocksInModel();
  out["labels"] = LabelList(labels);
  const PrefixTree* tree = store->Tree();
  out["num_transactions"] = tree != nullptr ? tree->getNumXacts() : 0;
  out["threshold"] = tree != nullptr ? tree->CurrentThreshold() : 0;
  if (itemsets) {
    Itemsets frequent, border;
    if (tree != nullptr)
      Collect(*tree, FrequentRule::Maintained(*tree), nullptr, &frequent,
              &border);
    out["frequent"] = ToPython(frequent);
    out["border"] = ToPython(border);
  }
  return out;
}

// Raises the exception of a store failure's kind.
[[noreturn]] void RaiseStoreError(const StoreError& error) {
  if (PyErr_Occurred() != nullptr) throw py::error_already_set();
  switch (error.kind) {
    case StoreError::kMemory:
      Raise(PyExc_MemoryError, error.message);
    case StoreError::kFile:
    case StoreError::kChanged:
      Raise(PyExc_OSError, error.message);
    default:
      Raise(PyExc_ValueError, error.message);
  }
}

// Assimilates the block in blockFile as streamminer add does, recorded under
// name; with skipRepeats a block added already (same name and bytes) is
// skipped. labels (when not None) is the label table the block's items
// refer to: it must extend the store's, and is written before the commit.
py::dict StoreAdd(const std::string& dir, const std::string& blockFile,
                  const std::string& name, bool skipRepeats,
                  const py::object& labels) {
  RequireReadable(blockFile);
  std::unique_ptr<StreamStore> store = OpenStore(dir, true);
  std::vector<std::string> newLabels, oldLabels;
  if (!labels.is_none())
    for (const py::handle l : labels) newLabels.push_back(l.cast<std::string>());
  std::string error;
  if (!store->ReadLabels(&oldLabels, &error)) RaiseFailure(error);
  const bool labelled = !labels.is_none();
  if (labelled && (newLabels.size() < oldLabels.size() ||
                   !std::equal(oldLabels.begin(), oldLabels.end(),
                               newLabels.begin())))
    Raise(PyExc_ValueError,
          dir + ": the stream's labels changed since they were read; add the "
                "block again");
  if (!labelled && !oldLabels.empty())
    Raise(PyExc_ValueError, dir + ": the stream names its items by labels");
  if (newLabels.size() > static_cast<size_t>(store->Params().numItems))
    Raise(PyExc_ValueError, "more labels than the stream's num_items (" +
                                std::to_string(store->Params().numItems) + ")");
  // The step streamminer add takes; the labels the block brought are
  // written before it is committed.
  BlockToAdd block;
  block.file = blockFile;
  block.name = name;
  block.repeated = skipRepeats ? RepeatedBlock::kSkipSameName
                               : RepeatedBlock::kAdd;
  const size_t held = oldLabels.size();
  StreamStore* writing = store.get();
  block.beforeCommit = [&newLabels, held, writing](const WindowStep&,
                                                   StoreError* error) {
    if (newLabels.size() <= held) return true;
    if (writing->WriteLabels(newLabels, &error->message)) return true;
    error->kind = StoreError::kFile;
    return false;
  };
  AddedBlock outcome;
  bool added;
  {
    py::gil_scoped_release unlocked;
    std::unique_ptr<SlidingWindow> window = store->TakeWindow();
    added = store->AddBlock(*window, block, &outcome);
  }
  if (!added) RaiseStoreError(outcome.error);
  py::dict out;
  out["skipped_as"] = outcome.skippedAs;
  if (outcome.skippedAs >= 0) return out;
  const WindowStep& s = outcome.step;
  out["block"] = s.block;
  out["first"] = s.first;
  out["last"] = s.last;
  out["num_transactions"] = s.numXacts;
  out["threshold"] = s.threshold;
  out["num_frequent"] = s.numFrequent;
  out["deviation"] = s.deviation;
  out["entered"] = ToPython(FromCounts(s.entered));
  out["left"] = ToPython(FromCounts(s.left));
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The blockminer libraries; use the blockminer package instead.";

  Errors& errors = PackageErrors();
  // A kind of exception with its bases (none: Exception).
  auto make = [&m](const char* name, PyObject* base1, PyObject* base2,
                   const char* doc) {
    py::object bases =
        base1 == nullptr ? py::object(py::none())
                         : py::make_tuple(py::handle(base1), py::handle(base2));
    PyObject* type = PyErr_NewExceptionWithDoc(
        (std::string("blockminer.") + name).c_str(), doc,
        base1 == nullptr ? nullptr : bases.ptr(), nullptr);
    if (type == nullptr) throw py::error_already_set();
    m.add_object(name, py::handle(type));
    return type;
  };
  errors.error = make("Error", nullptr, nullptr,
                      "Base of the exceptions blockminer raises for its own "
                      "reasons.");
  errors.data = make("DataError", errors.error, PyExc_ValueError,
                     "Bad arguments or bad data (also a ValueError).");
  errors.file = make("FileError", errors.error, PyExc_OSError,
                     "A file that cannot be read or written (also an OSError).");
  errors.notFound =
      make("FileNotFound", errors.file, PyExc_FileNotFoundError,
           "A file that is not there (also a FileNotFoundError).");

  py::class_<Encoder>(m, "Encoder")
      .def(py::init<int64_t>(), py::arg("limit") = static_cast<int64_t>(INT_MAX))
      .def("seed_labels", &Encoder::SeedLabels)
      .def("require_numbers", [](Encoder& e) { e.RequireNumbers("the stream's blocks"); })
      .def("note_file_items", &Encoder::NoteFileItems)
      .def("add_iterable", &Encoder::AddIterable)
      .def("item_ids", &Encoder::ItemIds)
      .def("add_dense", &Encoder::AddDense)
      .def("add_csr", &Encoder::AddCsr)
      .def("compact_numbers", &Encoder::CompactNumbers)
      .def_property_readonly("num_rows", &Encoder::NumRows)
      .def_property_readonly("num_items", &Encoder::NumItems)
      .def_property_readonly("labelled", &Encoder::Labelled)
      .def_property_readonly("labels", &Encoder::Labels);

  py::class_<TempXactFile>(m, "TempXactFile")
      .def(py::init<const Encoder&, int64_t, int64_t>())
      .def_property_readonly("path", &TempXactFile::Path)
      .def("remove", &TempXactFile::Remove)
      .def("__enter__", [](TempXactFile& f) -> TempXactFile& { return f; })
      .def("__exit__", [](TempXactFile& f, py::args) { f.Remove(); });

  m.def("scan_file", &ScanFile, py::arg("path"),
        "(transactions, num_items) of a transaction file.");
  m.def("mine_file", &MineFile, py::arg("path"), py::arg("num_items"),
        py::arg("min_count"), py::arg("max_len"),
        "(frequent, border) of a transaction file.");
  m.def("deviation_files", &DeviationFiles, py::arg("path1"), py::arg("path2"),
        py::arg("num_items"), py::arg("min_support1"),
        py::arg("min_support2"), py::arg("relative"), py::arg("maximum"),
        "The deviation between two transaction files.");
  m.def("fill_frozensets", &FillFrozensets, py::arg("out"), py::arg("offsets"),
        py::arg("items"), py::arg("labels"),
        "Fills out with the itemsets as frozensets.");
  m.def("rules", &Rules, py::arg("offsets"), py::arg("items"),
        py::arg("counts"), py::arg("num_transactions"),
        py::arg("min_confidence"), py::arg("min_lift"),
        "The association rules of frequent itemsets.");
  m.def("store_create", &StoreCreate, py::arg("path"), py::arg("num_items"),
        py::arg("min_support"), py::arg("window"), py::arg("lazy"),
        py::arg("at_least"), "Creates a stream store.");
  m.def("store_read", &StoreRead, py::arg("path"), py::arg("itemsets"),
        "What a stream store holds.");
  m.def("store_add", &StoreAdd, py::arg("path"), py::arg("block_file"),
        py::arg("name"), py::arg("skip_repeats"), py::arg("labels"),
        "Adds a block to a stream store.");
  m.attr("MAX_TRANSACTION_ITEMS") = MAX_XACT_ITEMS;
}
