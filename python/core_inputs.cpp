// Transactions from Python into what the libraries read: Encoder gathers
// them in every form the package takes (iterables of items, a one-hot bool
// matrix, CSR arrays) as rows of sorted, distinct item numbers, mapping
// labels to numbers; TempXactFile writes rows as a private binary
// transaction file. scan_file checks a transaction file the caller gives,
// and fill_frozensets turns itemsets back into frozensets of the items.
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_common.h"
#include "fd_io.h"
#include "trans_utils.h"

namespace blockminer_py {
namespace {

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

// ---- itemsets as frozensets ----------------------------------------------------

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

// ---- transaction files ---------------------------------------------------------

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

}  // namespace

void RegisterInputs(py::module_& m) {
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
  m.def("fill_frozensets", &FillFrozensets, py::arg("out"), py::arg("offsets"),
        py::arg("items"), py::arg("labels"),
        "Fills out with the itemsets as frozensets.");
  m.attr("MAX_TRANSACTION_ITEMS") = MAX_XACT_ITEMS;
}

}  // namespace blockminer_py
