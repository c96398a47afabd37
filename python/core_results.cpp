// What the libraries find in transaction files: the frequent itemsets and
// negative border mine_file mines (gathered from a model's tree by Collect,
// by size and then by items), the deviation between two files, and the
// association rules of itemsets. The libraries run without the
// interpreter's lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ItemsetWalk.h"
#include "core_common.h"
#include "deviations.h"
#include "interrupt.h"
#include "model.h"
#include "rules.h"
#include "trans_utils.h"
#include "window.h"

namespace blockminer_py {

// ---- itemsets ----------------------------------------------------------------

namespace {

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

}  // namespace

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

namespace {

// ---- mining ------------------------------------------------------------------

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

}  // namespace

void RegisterResults(py::module_& m) {
  m.def("mine_file", &MineFile, py::arg("path"), py::arg("num_items"),
        py::arg("min_count"), py::arg("max_len"),
        "(frequent, border) of a transaction file.");
  m.def("deviation_files", &DeviationFiles, py::arg("path1"), py::arg("path2"),
        py::arg("num_items"), py::arg("min_support1"),
        py::arg("min_support2"), py::arg("relative"), py::arg("maximum"),
        "The deviation between two transaction files.");
  m.def("rules", &Rules, py::arg("offsets"), py::arg("items"),
        py::arg("counts"), py::arg("num_transactions"),
        py::arg("min_confidence"), py::arg("min_lift"),
        "The association rules of frequent itemsets.");
}

}  // namespace blockminer_py
