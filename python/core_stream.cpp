// Stream stores: creating one, reading what it holds, and adding a block to
// it as streamminer add does. The store's work (waiting for another
// writer's lock included) runs without the interpreter's lock.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ItemsetWalk.h"
#include "core_common.h"
#include "store.h"
#include "window.h"

namespace blockminer_py {
namespace {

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

void RegisterStream(py::module_& m) {
  m.def("store_create", &StoreCreate, py::arg("path"), py::arg("num_items"),
        py::arg("min_support"), py::arg("window"), py::arg("lazy"),
        py::arg("at_least"), "Creates a stream store.");
  m.def("store_read", &StoreRead, py::arg("path"), py::arg("itemsets"),
        "What a stream store holds.");
  m.def("store_add", &StoreAdd, py::arg("path"), py::arg("block_file"),
        py::arg("name"), py::arg("skip_repeats"), py::arg("labels"),
        "Adds a block to a stream store.");
}

}  // namespace blockminer_py
