// Maximal-itemset marking, the difference walk between two trees and the
// walks that clear or rewrite marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PT_helpers.h"
#include "PrefixTree.h"
#include "apriori.h"
#include "bytes.h"
#include "test_util.h"
#include "text_input.h"
#include "trans_utils.h"

namespace {

// A model-like tree: numXacts transactions at relSupport (threshold
// relSupport x numXacts), root entries not listed at count 0, negBorder.
PrefixTree* ModelOf(int numItems, int numXacts, double relSupport,
                    const std::vector<Entry>& entries) {
  // Both count arrays start at zero, so a tree gets its counts and statuses from the entries
  // alone. The cast makes the numItems x numItems product a size_t multiplication, not an int one.
  std::vector<int> counts1(numItems, 0);
  std::vector<int> counts2(static_cast<size_t>(numItems) * numItems, 0);
  PrefixTree* tree =
      new PrefixTree(numItems, counts1.data(), counts2.data(), relSupport,
                     numXacts, 20, 1, 0, false, nullptr);
  // Entries go in after construction with exactly the count and status listed, so a test can build
  // trees that no miner would produce, such as a frequent pair over an infrequent item. The caller
  // owns the returned tree and either deletes it or hands it to a unique_ptr.
  Fill(*tree, entries);
  return tree;
}

// Gathers the itemsets into a sorted set, so comparisons do not depend on the order in which the
// tree stores its nodes.
std::set<Itemset> WithStatus(const PrefixTree& tree, PrefixNodeStatus status) {
  std::set<Itemset> out;
  for (const auto& kv : TreeItemsets(tree))
    if (kv.second.status == status) out.insert(kv.first);
  return out;
}

std::string Describe(const std::set<Itemset>& sets) {
  std::string s;
  for (const Itemset& x : sets) s += Join(x) + " ";
  return s;
}

// Builds the snapshot expected of a tree from ModelOf. The root items are filled in first and the
// entries second, so a listed single item overwrites its default of count 0 and negBorder, while
// an unlisted one keeps it.
Snapshot SnapWithRoots(const std::vector<Entry>& entries, int numItems) {
  Snapshot out;
  for (int i = 0; i < numItems; i++) out[{i}] = {0, negBorder};
  for (const Entry& e : entries) out[e.items] = {e.count, e.status};
  return out;
}

// The caller owns the new Set and must delete it.
Set* SetOf(const Itemset& items) {
  return new Set(static_cast<int>(items.size()), items.data());
}

}  // namespace

// ---- marking and unmarking -------------------------------------------------

struct MarkCase {
  const char* name;
  std::vector<Entry> entries;  // threshold 3: 10 transactions at 0.35
  // Expected state after each of the two walks. markedFirst holds what the first walk marks, and
  // supportFirst is the sum of the counts of those itemsets. The last two fields give the number
  // and the summed counts of the itemsets that the second walk unmarks, so markedFirst.size() -
  // numUnmarked equals maximalAfter.size().
  std::set<Itemset> markedFirst;
  int supportFirst;
  std::set<Itemset> maximalAfter;
  int numUnmarked;
  int supportUnmarked;
};

// The first walk looks only at what hangs below a node, that is, at extensions by larger items. In
// the three-item case it therefore marks {0, 1, 2}, {0, 2}, {1, 2} and {2}, with support 3 + 4 + 4
// + 5 = 16. The second walk finds the supersets that add a smaller item and takes back 4 + 4 + 5 =
// 13, leaving {0, 1, 2}. In the last case {0, 2} enters as negBorder with count 3 and is still
// marked: the count decides, not the status it came with.
TEST(MaximalMarking, MarkThenUnmarkTable) {
  const MarkCase cases[] = {
      {"frequent item without hash node is maximal",
       {{{0}, 5, candidate}, {{1}, 2, negBorder}},
       {{0}}, 5, {{0}}, 0, 0},
      {"item whose hash node holds a frequent pair is candidate",
       {{{0}, 5, candidate}, {{1}, 4, candidate}, {{0, 1}, 4, candidate}},
       {{0, 1}, {1}}, 8, {{0, 1}}, 1, 4},
      {"only a negative border below: the item is maximal",
       {{{0}, 5, candidate}, {{1}, 1, negBorder}, {{0, 1}, 1, negBorder}},
       {{0}}, 5, {{0}}, 0, 0},
      {"no marked itemset inside another: nothing unmarked",
       {{{0}, 5, candidate}, {{1}, 5, candidate}, {{0, 1}, 2, negBorder},
        {{2}, 1, small}},
       {{0}, {1}}, 10, {{0}, {1}}, 0, 0},
      {"supersets adding a smaller item unmark pair and item",
       {{{0}, 6, candidate}, {{1}, 5, candidate}, {{2}, 5, candidate},
        {{0, 1}, 4, candidate}, {{0, 2}, 4, candidate},
        {{1, 2}, 4, candidate}, {{0, 1, 2}, 3, candidate}},
       {{0, 1, 2}, {0, 2}, {1, 2}, {2}}, 16, {{0, 1, 2}}, 3, 13},
      {"infrequent nodes keep their status",
       {{{0}, 5, candidate}, {{0, 1}, 2, small}, {{0, 2}, 3, negBorder},
        {{1}, 2, negBorder}, {{2}, 3, candidate}},
       {{0, 2}, {2}}, 6, {{0, 2}}, 1, 3},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixTree* tree = ModelOf(6, 10, 0.35, c.entries);
    int support = 0;
    std::ostringstream report;
    // With a stream passed in, the report must go there and nothing may reach standard output, so
    // the capture has to surround the call.
    testing::internal::CaptureStdout();
    int numMax = tree->MarkPossMaximalIts(support, &report);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::set<Itemset> marked = WithStatus(*tree, maximal);
    EXPECT_EQ(marked, c.markedFirst) << Describe(marked);
    EXPECT_EQ(numMax, static_cast<int>(c.markedFirst.size()));
    EXPECT_EQ(support, c.supportFirst);
    EXPECT_EQ(report.str(), "Total number of Maximal itemsets : " +
                                std::to_string(c.markedFirst.size()) + "\n");
    // Statuses of the infrequent entries are untouched.
    for (const Entry& e : c.entries) {
      // 3 is the threshold all the cases share, int(0.35 x 10). Entries at or above it may have
      // their status rewritten by the marking.
      if (e.count >= 3) continue;
      EXPECT_EQ(NodeOf(*tree, e.items)->status, e.status) << Join(e.items);
    }
    int unmarkedSupport = 0;
    // The null second argument means that no other tree collects the marked itemsets; the next
    // test covers that use.
    int numUnmarked = tree->UnMarkNonMaximalIts(unmarkedSupport, nullptr);
    std::set<Itemset> after = WithStatus(*tree, maximal);
    EXPECT_EQ(after, c.maximalAfter) << Describe(after);
    EXPECT_EQ(numUnmarked, c.numUnmarked);
    EXPECT_EQ(unmarkedSupport, c.supportUnmarked);
    // Every frequent itemset is large after both walks.
    for (const auto& kv : TreeItemsets(*tree)) {
      if (kv.second.count < 3) continue;
      EXPECT_TRUE(kv.second.status == maximal ||
                  kv.second.status == candidate)
          << Join(kv.first);
    }
    delete tree;
  }
}

// The order of the walk can be seen in the second tree: an itemset is copied if it is still marked
// when the walk reaches it, even if a later itemset unmarks it. The bucket numbers follow from the
// 20 that ModelOf passes: 21 mod 20 = 1 and 2 mod 20 = 2.
TEST(MaximalMarking, UnmarkInsertsMarkedItsIntoOtherInTreeOrder) {
  // Bucket of 21 (1) comes before bucket of 2 (2) under item 0, so {0, 21}
  // is met marked and copied before {0, 2, 21} unmarks it.
  std::vector<Entry> entries = {
      {{0}, 9, candidate},     {{2}, 9, candidate},     {{21}, 9, candidate},
      {{0, 2}, 5, candidate},  {{0, 21}, 5, candidate}, {{2, 21}, 5, candidate},
      {{0, 2, 21}, 4, candidate}};
  PrefixTree* tree = ModelOf(22, 10, 0.35, entries);
  int support = 0;
  tree->MarkPossMaximalIts(support, nullptr);
  EXPECT_EQ(WithStatus(*tree, maximal),
            (std::set<Itemset>{{0, 2, 21}, {0, 21}, {2, 21}, {21}}));
  // Built with the same 20, 1 and 0 as the tree from ModelOf, over the same 22 items.
  PrefixTree other(22, nullptr, 0, 20, 1, 0);
  int unmarkedSupport = 0;
  EXPECT_EQ(tree->UnMarkNonMaximalIts(unmarkedSupport, &other), 3);
  // {21} has count 9, and {0, 21} and {2, 21} have 5 each. {0, 21} is in this sum although it was
  // copied to the other tree before it lost its mark.
  EXPECT_EQ(unmarkedSupport, 9 + 5 + 5);
  EXPECT_EQ(WithStatus(*tree, maximal), (std::set<Itemset>{{0, 2, 21}}));
  std::map<Itemset, NodeInfo> copied = TreeItemsets(other);
  ASSERT_TRUE(copied.count({0, 21}));
  NodeInfo pair = copied[Itemset{0, 21}];
  // The copy carries count 1, not the 5 that {0, 21} has in the source tree; the same holds for
  // the triple and its 4.
  EXPECT_EQ(pair.count, 1);
  EXPECT_EQ(pair.status, maximal);
  ASSERT_TRUE(copied.count({0, 2, 21}));
  NodeInfo triple = copied[Itemset{0, 2, 21}];
  EXPECT_EQ(triple.count, 1);
  EXPECT_EQ(triple.status, maximal);
  // {0, 2, 21} lies under item 0 and unmarks {2, 21} before the walk comes to item 2, so nothing
  // is left to copy there.
  EXPECT_FALSE(copied.count({2, 21}));
  EXPECT_EQ(CheckTree(other), "");
  delete tree;
}

struct ContainedCase {
  const char* name;
  std::vector<Entry> entries;
  // The walk looks for marked subsets of S. unmarked lists those it should reach, and result is
  // the sum of their counts, which the call returns.
  Itemset S;
  std::set<Itemset> unmarked;
  int result;
};

// A marked node on the path is unmarked and ends the descent there, so marked itemsets further
// down keep their mark. In the first case {0} loses its mark and 7 is returned, while {0, 1} stays
// maximal although it equals S. Where nothing stops the walk, it tries the subsets of S: the fifth
// case unmarks {0, 2}, {1}, {0, 1, 3} and {3}, which gives 4 + 6 + 3 + 8 = 21.
TEST(MaximalMarking, UnMarkMaxItsContainedInTable) {
  const ContainedCase cases[] = {
      {"a maximal root entry stops the descent",
       {{{0}, 7, maximal}, {{0, 1}, 4, maximal}, {{1}, 5, candidate}},
       {0, 1}, {{0}}, 7},
      {"a maximal node stops the descent, S itself included",
       {{{0}, 7, candidate}, {{0, 1}, 4, maximal}, {{0, 1, 2}, 3, maximal}},
       {0, 1, 2}, {{0, 1}}, 4},
      {"a negative-border node below the root stops the descent",
       {{{0}, 7, candidate}, {{0, 1}, 2, negBorder}, {{0, 1, 2}, 3, maximal}},
       {0, 1, 2}, {}, 0},
      {"a negative-border root entry is descended into",
       {{{0}, 2, negBorder}, {{0, 1}, 4, maximal}},
       {0, 1}, {{0, 1}}, 4},
      {"items of S may be skipped at every level",
       {{{0}, 9, candidate}, {{0, 2}, 4, maximal}, {{1}, 6, maximal},
        {{0, 1}, 5, candidate}, {{0, 1, 3}, 3, maximal}, {{3}, 8, maximal}},
       {0, 1, 2, 3}, {{0, 2}, {1}, {0, 1, 3}, {3}}, 4 + 6 + 3 + 8},
      {"itemsets not inside S keep their mark",
       {{{0}, 9, candidate}, {{0, 4}, 4, maximal}, {{4}, 6, maximal}},
       {0, 1}, {}, 0},
  };
  for (const ContainedCase& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixTree* tree = ModelOf(5, 10, 0.35, c.entries);
    std::set<Itemset> before = WithStatus(*tree, maximal);
    Set* S = SetOf(c.S);
    // A start value other than zero shows that the walk adds to the counter instead of setting it.
    int numUnmarked = 100;
    EXPECT_EQ(tree->UnMarkMaxItsContainedIn(numUnmarked, S), c.result);
    EXPECT_EQ(numUnmarked, 100 + static_cast<int>(c.unmarked.size()));
    // The Set is shared with the walk, which must leave its activeLow at 0 when it returns.
    EXPECT_EQ(S->activeLow, 0);
    // Expected marks are those held before the call minus the listed ones, so the comparison
    // catches an itemset unmarked by mistake as well as one newly marked.
    std::set<Itemset> want;
    for (const Itemset& x : before)
      if (!c.unmarked.count(x)) want.insert(x);
    EXPECT_EQ(WithStatus(*tree, maximal), want);
    for (const Itemset& x : c.unmarked)
      EXPECT_EQ(NodeOf(*tree, x)->status, candidate) << Join(x);
    delete S;
    delete tree;
  }
}

// The marks agree with the maximal frequent itemsets of an independent miner.
TEST(MaximalMarking, AgreesWithReferenceMaximalItemsets) {
  struct Data {
    unsigned seed;
    int numXacts, numItems;
    double density, relSupport;
  } data[] = {{1, 200, 10, 0.35, 0.1}, {2, 150, 12, 0.5, 0.2},
              {3, 300, 8, 0.6, 0.15}, {4, 120, 25, 0.3, 0.05}};
  for (const Data& d : data) {
    SCOPED_TRACE("seed " + std::to_string(d.seed));
    Xacts xacts = RandomXacts(d.seed, d.numXacts, d.numItems, d.density);
    // The same truncation to int gives the reference miner its absolute threshold: 0.1 x 200 = 20
    // for the first data set.
    int t = static_cast<int>(d.relSupport * d.numXacts);
    std::map<Itemset, int> frequent = ReferenceMine(xacts, t);
    std::set<Itemset> maximalRef;
    int maximalSupport = 0;
    // A frequent itemset is maximal if no larger frequent itemset contains it. All pairs are
    // compared, which is quadratic but uses nothing from the tree. std::includes needs both
    // itemsets in ascending order.
    for (const auto& kv : frequent) {
      bool hasSuperset = false;
      for (const auto& other : frequent)
        if (other.first.size() > kv.first.size() &&
            std::includes(other.first.begin(), other.first.end(),
                          kv.first.begin(), kv.first.end()))
          hasSuperset = true;
      if (!hasSuperset) {
        maximalRef.insert(kv.first);
        maximalSupport += kv.second;
      }
    }
    PrefixTree* tree = MineLevelWise(xacts, d.numItems, d.relSupport, 20);
    int support = 0;
    int numMax = tree->MarkPossMaximalIts(support, nullptr);
    int unmarkedSupport = 0;
    int numUnmarked = tree->UnMarkNonMaximalIts(unmarkedSupport, nullptr);
    std::set<Itemset> marked = WithStatus(*tree, maximal);
    EXPECT_EQ(marked, maximalRef) << "tree: " << Describe(marked);
    // The first walk marks too many itemsets and the second removes the surplus, so neither number
    // is the answer alone; the difference is. The same goes for the two supports.
    EXPECT_EQ(numMax - numUnmarked, static_cast<int>(maximalRef.size()));
    EXPECT_EQ(support - unmarkedSupport, maximalSupport);
    std::map<Itemset, NodeInfo> nodes = TreeItemsets(*tree);
    for (const auto& kv : frequent) {
      ASSERT_TRUE(nodes.count(kv.first)) << Join(kv.first);
      PrefixNodeStatus s = nodes[kv.first].status;
      EXPECT_TRUE(s == maximal || s == candidate) << Join(kv.first);
    }
    delete tree;
  }
}

// ---- unmarking by extensions against the subset walk ----------------------

namespace {

// The tree's record: settings, counters and every node with its count and
// mark, in slot order.
std::string Record(const PrefixTree& tree) {
  // Comparing two of these byte strings covers settings and counters too, which a comparison of
  // snapshots would miss.
  ByteWriter out;
  tree.Save(&out);
  return out.Bytes();
}

// Saves the tree and loads it again, so the walks can change the copy without touching the
// original. The record string must stay alive while the reader works on it. EXPECT_NE is used
// because the ASSERT macros need a function returning void.
std::unique_ptr<PrefixTree> Copy(const PrefixTree& tree) {
  const std::string record = Record(tree);
  ByteReader in(record.data(), record.size());
  std::unique_ptr<PrefixTree> copy(PrefixTree::Load(&in));
  EXPECT_NE(copy, nullptr);
  return copy;
}

// The itemsets whose count or mark differ between two trees (the first few).
std::string Differences(const PrefixTree& a, const PrefixTree& b) {
  // Goes through the itemsets of a, so one that only b holds is not listed. Count and status both
  // decide whether an entry differs, but only the statuses are printed. This text explains a
  // failure; the comparison of the records decides it.
  const Snapshot sa = Snap(a), sb = Snap(b);
  std::string out;
  int shown = 0;
  for (const auto& kv : sa) {
    auto it = sb.find(kv.first);
    if (it != sb.end() && it->second == kv.second) continue;
    // Eight differences are written out; the ninth ends the text with dots.
    if (shown++ == 8) return out + "...";
    out += Join(kv.first) + " status " + std::to_string(kv.second.second) +
           " vs " +
           (it == sb.end() ? std::string("absent")
                           : std::to_string(it->second.second)) +
           "; ";
  }
  return out;
}

// A support total carried into the walks, which add to it.
const int kSupportIn = 7;

// Checks that UnMarkNonMaximal ends as the subset walk does on copies of
// tree (marks, number returned, support), and that UnMarkByExtensions
// either does the same or declines and leaves its copy as it was. Returns
// whether it applied.
bool ExpectSameEndAsSubsetWalk(const PrefixTree& tree) {
  // Each of the three walks gets a copy of its own, because each rewrites marks. The subset walk
  // goes first, as its number, support and record are what the others are measured against.
  std::unique_ptr<PrefixTree> oracle = Copy(tree);
  int oracleSupport = kSupportIn;
  const int oracleNumber = oracle->UnMarkNonMaximalIts(oracleSupport, nullptr);
  const std::string want = Record(*oracle);

  std::unique_ptr<PrefixTree> combined = Copy(tree);
  int support = kSupportIn;
  EXPECT_EQ(combined->UnMarkNonMaximal(support), oracleNumber);
  EXPECT_EQ(support, oracleSupport);
  EXPECT_TRUE(Record(*combined) == want) << Differences(*combined, *oracle);

  std::unique_ptr<PrefixTree> fast = Copy(tree);
  // No walk can return -1 as a number of itemsets, so finding it still there after a refusal shows
  // that the walk did not write to its output.
  int number = -1;
  support = kSupportIn;
  const bool applied = fast->UnMarkByExtensions(number, support);
  if (applied) {
    EXPECT_EQ(number, oracleNumber);
    EXPECT_EQ(support, oracleSupport);
    EXPECT_TRUE(Record(*fast) == want) << Differences(*fast, *oracle);
  } else {
    EXPECT_EQ(number, -1);
    EXPECT_EQ(support, kSupportIn);
    EXPECT_TRUE(Record(*fast) == Record(tree)) << Differences(*fast, tree);
  }
  return applied;
}

// The support total is dropped here; callers need only the marks.
int Mark(PrefixTree& tree) {
  int support = 0;
  return tree.MarkPossMaximalIts(support, nullptr);
}

// One change to a model, made before or after its marking.
enum ModelChange {
  kUnchanged,
  kStrayMaximal,     // an itemset below the threshold marked maximal
  kLargeDropsBelow,  // a large itemset's count drops below the threshold
  kSmallRises,       // an itemset below the threshold reaches it
  kInserted,         // an itemset of 2 to 4 items with a random count
  kThresholdUp,      // more transactions: a higher threshold
  kThresholdDown,    // fewer transactions: a lower threshold
};

// Indexed by ModelChange, so the names must stay in the same order as the enumerators, one for
// each.
const char* const kChangeNames[] = {"unchanged",      "stray maximal",
                                    "large drops below", "small rises",
                                    "inserted",       "threshold up",
                                    "threshold down"};

// An itemset of the tree picked at random among those that pass `want`;
// empty when there is none.
template <typename Pred>
Itemset PickItemset(const PrefixTree& tree, std::mt19937& rng, Pred want) {
  // The pool is filled in the order of the itemsets, so one seed gives the same pick on every run
  // with the same library.
  std::vector<Itemset> pool;
  for (const auto& kv : TreeItemsets(tree))
    if (want(kv.first, kv.second)) pool.push_back(kv.first);
  // Must come before the draw: with an empty pool, size() - 1 would wrap around to the largest
  // size_t.
  if (pool.empty()) return {};
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
}

void Change(PrefixTree& tree, ModelChange change, std::mt19937& rng) {
  // Read before anything changes, so the new counts sit right at the limit of the tree as it came
  // in: t - 1 just misses it and t just reaches it.
  const int t = tree.CurrentThreshold();
  auto large = [t](const Itemset&, const NodeInfo& n) { return n.count >= t; };
  auto small = [t](const Itemset&, const NodeInfo& n) { return n.count < t; };
  Itemset x;
  switch (change) {
    case kUnchanged:
      return;
    case kStrayMaximal:
      x = PickItemset(tree, rng, small);
      // The marking leaves the status of infrequent nodes alone, so this stray mark is still there
      // for the unmarking even when it is set before the marking.
      if (!x.empty()) NodeOf(tree, x)->status = maximal;
      return;
    case kLargeDropsBelow:
      x = PickItemset(tree, rng, large);
      if (!x.empty()) NodeOf(tree, x)->count = t - 1;
      return;
    case kSmallRises:
      x = PickItemset(tree, rng, small);
      if (!x.empty()) NodeOf(tree, x)->count = t;
      return;
    case kInserted: {
      std::uniform_int_distribution<int> item(0, tree.NumItems() - 1);
      std::set<int> items;
      // The set drops repeated items, so drawing goes on until there are enough different ones.
      // This needs a tree of at least four items; the smallest model here has eight. The set also
      // puts the items in ascending order.
      const int size = std::uniform_int_distribution<int>(2, 4)(rng);
      while (static_cast<int>(items.size()) < size) items.insert(item(rng));
      Itemset s(items.begin(), items.end());
      Set set(static_cast<int>(s.size()), s.data());
      // Counts from 0 to twice the threshold fall on both sides of it, so the new itemset may be
      // frequent while some of its subsets are not.
      tree.insertWithCount(set, std::uniform_int_distribution<int>(0, 2 * t)(rng),
                           candidate);
      return;
    }
    case kThresholdUp:
      // Multiplying before dividing keeps the integer arithmetic meaningful: 200 transactions
      // become 250 here and 150 below.
      tree.SetNumXact(tree.getNumXacts() * 5 / 4);
      return;
    case kThresholdDown:
      tree.SetNumXact(tree.getNumXacts() * 3 / 4);
      return;
  }
}

}  // namespace

// Models of seeded random data, some changed before or after their
// marking: the extension walk must end exactly as the subset walk, apply to
// every model as marked, and decline whatever it cannot do alike.
TEST(UnMarkByExtensions, EndsAsTheSubsetWalkOnRandomModels) {
  struct Data {
    unsigned seed;
    int numXacts, numItems;
    double density, relSupport;
    int h;  // hash nodes under the root entries
  } data[] = {{21, 200, 10, 0.35, 0.1, 20}, {22, 150, 12, 0.5, 0.2, 3},
              {23, 300, 8, 0.6, 0.15, 1},   {24, 120, 25, 0.3, 0.05, 20},
              {25, 250, 90, 0.12, 0.04, 70}, {26, 80, 14, 0.7, 0.3, 5}};
  int applied = 0, declined = 0;
  for (const Data& d : data) {
    const Xacts xacts = RandomXacts(d.seed, d.numXacts, d.numItems, d.density);
    // Mined once for each data set; every change then works on a fresh copy, so changes do not
    // pile up.
    std::unique_ptr<PrefixTree> model(
        MineLevelWise(xacts, d.numItems, d.relSupport, d.h));
    for (int c = kUnchanged; c <= kThresholdDown; c++)
      for (bool beforeMarking : {true, false}) {
        SCOPED_TRACE("seed " + std::to_string(d.seed) + ", " +
                     kChangeNames[c] +
                     (beforeMarking ? " before" : " after") + " the marking");
        // Seeded from the data set and the change but not from the moment of the change, so the
        // runs before and after the marking draw from the same random sequence.
        std::mt19937 rng(d.seed * 31 + c);
        std::unique_ptr<PrefixTree> tree = Copy(*model);
        if (beforeMarking) Change(*tree, static_cast<ModelChange>(c), rng);
        Mark(*tree);
        if (!beforeMarking) Change(*tree, static_cast<ModelChange>(c), rng);
        const bool fast = ExpectSameEndAsSubsetWalk(*tree);
        // These trees must take the fast way. Raising the threshold before the marking keeps the
        // frequent itemsets closed under subsets, and the marks are then made for the new
        // threshold. For the other changes either outcome is accepted, provided that the end state
        // agrees.
        if (c == kUnchanged || (beforeMarking && c == kThresholdUp)) {
          EXPECT_TRUE(fast);
        }
        (fast ? applied : declined)++;
      }
  }
  // Both ways were taken.
  EXPECT_GT(applied, 0);
  EXPECT_GT(declined, 0);
}

struct DeclineCase {
  const char* name;
  std::vector<Entry> entries;  // threshold 3: 10 transactions at 0.35
  // When false, the statuses listed in entries reach the walk as they are, which allows marks that
  // the marking itself would not leave.
  bool marked;                 // MarkPossMaximalIts first
};

// Trees that break one condition each; the walk declines, the tree stays
// as it was, and UnMarkNonMaximal falls back to the subset walk.
TEST(UnMarkByExtensions, DeclinesTreesItCannotHandleAlike) {
  // In the first case the marking marks {0, 1}, {1} and {2, 3}. {0, 1} is a reason to unmark {1},
  // and only later does {2, 3} turn out to need {3}, whose count of 1 is below 3. Declining at
  // that point must still leave {1} marked. In the second case {0, 1, 2} is large but {1, 2} is
  // not in the tree.
  const DeclineCase cases[] = {
      {"a large pair lacks a large item, met after an unmark",
       {{{0}, 5, candidate}, {{1}, 5, candidate}, {{2}, 5, candidate},
        {{3}, 1, negBorder}, {{0, 1}, 4, candidate}, {{2, 3}, 4, candidate}},
       true},
      {"a large triple lacks a pair of its items",
       {{{0}, 5, candidate}, {{1}, 5, candidate}, {{2}, 5, candidate},
        {{0, 1}, 4, candidate}, {{0, 1, 2}, 3, candidate},
        {{0, 2}, 4, candidate}},
       true},
      {"a large itemset below one that is not",
       {{{0}, 5, candidate}, {{1}, 5, candidate}, {{2}, 5, candidate},
        {{0, 1}, 2, negBorder}, {{0, 1, 2}, 4, candidate},
        {{0, 2}, 4, candidate}, {{1, 2}, 4, candidate}},
       true},
      {"an itemset below the threshold marked maximal",
       {{{0}, 5, candidate}, {{1}, 5, candidate}, {{0, 1}, 1, maximal}},
       true},
      {"a root entry below the threshold marked maximal",
       {{{0}, 5, candidate}, {{1}, 2, maximal}}, true},
      {"a large itemset marked candidate with nothing large below",
       {{{0}, 5, candidate}, {{1}, 5, candidate}, {{0, 1}, 4, candidate}},
       false},
      {"a large itemset marked maximal with a large itemset below",
       {{{0}, 5, candidate}, {{1}, 5, candidate}, {{2}, 5, candidate},
        {{0, 1}, 4, maximal}, {{0, 1, 2}, 3, maximal}, {{0, 2}, 4, maximal},
        {{1, 2}, 4, maximal}},
       false},
  };
  for (const DeclineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PrefixTree> tree(ModelOf(4, 10, 0.35, c.entries));
    if (c.marked) Mark(*tree);
    EXPECT_FALSE(ExpectSameEndAsSubsetWalk(*tree));
  }
}

// Models of the shared datasets, as the deviation experiments build them.
TEST(UnMarkByExtensions, EndsAsTheSubsetWalkOnSharedDatasets) {
  if (!HaveSharedData()) GTEST_SKIP() << "shared datasets absent";
  struct Data {
    const char* file;
    int numItems;
    double relSupport;
  } data[] = {{"mushroom.dat", 120, 0.2}, {"chess.dat", 76, 0.75}};
  for (const Data& d : data) {
    SCOPED_TRACE(d.file);
    std::string error;
    std::unique_ptr<PrefixTree> tree(BuildModel(SharedDataPath(d.file).c_str(),
                                                d.numItems, d.relSupport, 20,
                                                1, 0, false, nullptr, &error));
    // ASSERT ends the test here, since the lines below dereference the tree.
    ASSERT_NE(tree, nullptr) << error;
    Mark(*tree);
    EXPECT_TRUE(ExpectSameEndAsSubsetWalk(*tree));
  }
  ForgetXactInputCopies();
}

// ---- the difference walk ---------------------------------------------------

// The walk's expectations are sums of absolute differences.
const DeviationMeasure kAbsoluteSum = {ABSOLUTE, L1};

class DiffWalk : public testing::Test {};

// Each count is divided by the number of transactions of its own tree, so 6 of 10 and 12 of 20
// differ by 0. The terms are 0.6 for {0}, 0 for {0, 3}, 0.5 for {1} and 0.15 for {3}. Itemsets
// that pt2 cannot answer for go to the missing list and add nothing to the sum.
TEST_F(DiffWalk, AnswersAtTheRootAndBelow) {
  // pt1: 10 transactions; pt2: 20 transactions.
  std::vector<Entry> e1 = {
      {{0}, 8, candidate},        // pt2 answers 4 (negBorder): 0.8 vs 0.2
      {{0, 3}, 6, candidate},     // pt2 answers 12: 0.6 vs 0.6
      {{0, 3, 4}, 5, maximal},    // pt2's path ends at {0, 3}: missing
      {{0, 5}, 4, maximal},       // absent from pt2's bucket: 0, ignored
      {{0, 6}, 4, maximal},       // pt2 holds it with count 0: ignored
      {{0, 7}, 2, negBorder},     // not large: not looked up
      {{1}, 5, maximal},          // pt2 answers 0 (small): 0.5 vs 0
      {{2}, 3, negBorder},        // not large: not looked up
      {{3}, 6, candidate},        // pt2 answers 9: 0.6 vs 0.45
      {{3, 4}, 6, maximal}};      // pt2's {3} has no child: missing
  std::vector<Entry> e2 = {
      {{0}, 4, negBorder}, {{0, 3}, 12, candidate}, {{0, 6}, 0, candidate},
      {{1}, 7, small},     {{2}, 10, maximal},      {{3}, 9, candidate}};
  PrefixTree* pt1 = ModelOf(8, 10, 0.3, e1);
  PrefixTree* pt2 = ModelOf(8, 20, 0.3, e2);
  Snapshot snap1 = Snap(*pt1);
  SetList missing(2);
  // The walk drops this pointer from the list without freeing it, so the test keeps its own
  // pointer and deletes the set afterwards.
  Set* stale = new Set(1);  // the walk starts the list afresh
  missing.Append(stale);
  double devn = 1.0;        // accumulates, never reset
  std::vector<int> ownCounts = {99};  // started afresh too
  pt1->DiffwithPT2(pt2, kAbsoluteSum, missing, devn, &ownCounts);
  delete stale;
  EXPECT_NEAR(devn, 1.0 + 0.6 + 0.0 + 0.5 + 0.15, 1e-12);
  ASSERT_EQ(missing.num, 2);
  // Holds pt1's counts of the missing itemsets in the order of the list: 5 for {0, 3, 4} and 6 for
  // {3, 4}.
  EXPECT_EQ(ownCounts, (std::vector<int>{5, 6}));
  EXPECT_EQ(Itemset(missing.its[0]->items, missing.its[0]->items + 3),
            (Itemset{0, 3, 4}));
  EXPECT_EQ(Itemset(missing.its[1]->items, missing.its[1]->items + 2),
            (Itemset{3, 4}));
  missing.DeleteAll();
  EXPECT_EQ(Snap(*pt1), snap1);
  // Itemsets found large in pt2 are marked present there; others are not.
  Snapshot want2 = SnapWithRoots(e2, 8);
  want2[{0, 3}].second = PRESENT_LARGEIT;
  // Marked although its count is 0 and it added nothing to the sum: pt2 holds it as candidate. {0}
  // and {1} were answered from negBorder and small entries and so get no mark.
  want2[{0, 6}].second = PRESENT_LARGEIT;
  want2[{3}].second = PRESENT_LARGEIT;
  EXPECT_EQ(Snap(*pt2), want2);

  // The reverse walk skips what the first one found present: only {2} of
  // pt2 is compared (0.5 vs pt1's negative-border 0.3).
  double back = 0.0;
  pt2->DiffwithPT2(pt1, kAbsoluteSum, missing, back);
  EXPECT_NEAR(back, 0.2, 1e-12);
  EXPECT_EQ(missing.num, 0);

  pt2->UnPRESENTIts();
  pt1->UnPRESENTIts();
  // Clearing turns the presence mark into candidate, which is what all three marked itemsets were
  // before, so pt2 is back at its first state.
  EXPECT_EQ(Snap(*pt2), SnapWithRoots(e2, 8));
  EXPECT_EQ(Snap(*pt1), snap1);
  delete pt1;
  delete pt2;
}

// {0} is maximal in pt1, so it is compared but {0, 1} below it is not, and pt2's {0, 1} stays
// candidate. {2} already carries the presence mark: comparing it would add |0.5 - 0.1| = 0.4, so
// the total of 0.2 shows that it was skipped while {2, 3} below it was still reached.
TEST_F(DiffWalk, MaximalNotDescendedPresentLargeDescendedWithoutLookup) {
  std::vector<Entry> e1 = {{{0}, 5, maximal},
                           {{0, 1}, 5, candidate},
                           {{2}, 5, PRESENT_LARGEIT},
                           {{2, 3}, 4, candidate}};
  std::vector<Entry> e2 = {{{0}, 5, candidate},
                           {{0, 1}, 5, candidate},
                           {{2}, 1, candidate},
                           {{2, 3}, 2, candidate}};
  PrefixTree* pt1 = ModelOf(4, 10, 0.3, e1);
  PrefixTree* pt2 = ModelOf(4, 10, 0.3, e2);
  SetList missing(1);
  double devn = 0.0;
  pt1->DiffwithPT2(pt2, kAbsoluteSum, missing, devn);
  EXPECT_NEAR(devn, 0.2, 1e-12);  // {0}: 0; {2, 3}: 0.4 vs 0.2
  EXPECT_EQ(missing.num, 0);
  EXPECT_EQ(NodeOf(*pt2, {0})->status, PRESENT_LARGEIT);
  EXPECT_EQ(NodeOf(*pt2, {0, 1})->status, candidate);
  EXPECT_EQ(NodeOf(*pt2, {2})->status, candidate);
  EXPECT_EQ(NodeOf(*pt2, {2, 3})->status, PRESENT_LARGEIT);
  delete pt1;
  delete pt2;
}

TEST_F(DiffWalk, ItemsetsLongerThanFifteenItems) {
  // pt1 holds the chain {0}, {0, 1}, ..., {0..19}; pt2 the chain up to
  // {0..16}, a leaf. The three longer itemsets are collected whole.
  std::vector<Entry> e1, e2;
  Itemset path;
  for (int k = 0; k < 20; k++) {
    path.push_back(k);
    e1.push_back({path, 5, k == 19 ? maximal : candidate});
    // Stops at k = 16, so pt2 holds 17 itemsets and lacks those of 18, 19 and 20 items.
    if (k < 17) e2.push_back({path, 5, candidate});
  }
  PrefixTree* pt1 = ModelOf(20, 10, 0.3, e1);
  PrefixTree* pt2 = ModelOf(20, 10, 0.3, e2);
  SetList missing(1);
  double devn = 0.0;
  pt1->DiffwithPT2(pt2, kAbsoluteSum, missing, devn);
  // Exact comparison is fine here, as each itemset found has 5 of 10 transactions in both trees
  // and adds exactly 0.
  EXPECT_EQ(devn, 0.0);
  ASSERT_EQ(missing.num, 3);
  for (int m = 0; m < 3; m++) {
    // Checked with ASSERT so that the loop below does not read past the end of a shorter set.
    ASSERT_EQ(missing.its[m]->numItems, 18 + m) << m;
    for (int k = 0; k < 18 + m; k++) EXPECT_EQ(missing.its[m]->items[k], k);
  }
  missing.DeleteAll();
  // Every itemset of pt2 was found and marked; clearing leaves no mark.
  EXPECT_EQ(WithStatus(*pt2, PRESENT_LARGEIT).size(), 17u);
  pt2->UnPRESENTIts();
  EXPECT_TRUE(WithStatus(*pt2, PRESENT_LARGEIT).empty());
  delete pt1;
  delete pt2;
}

// ---- clearing and rewriting marks ------------------------------------------

class PresenceMarks : public testing::Test {};

// The LARGEIT marks go back to candidate and the MAXIT marks to maximal, for PRESENT and ADJUSTED
// alike. TO_BE_ADJUSTED, UNADJUSTABLE_AS_YET and negBorder stay as they are.
TEST_F(PresenceMarks, UnPRESENTItsClearsMarks) {
  std::vector<Entry> entries = {
      {{0}, 5, PRESENT_LARGEIT},   {{0, 1}, 5, PRESENT_MAXIT},
      {{0, 2}, 5, ADJUSTED_LARGEIT}, {{0, 2, 3}, 5, ADJUSTED_MAXIT},
      {{1}, 5, PRESENT_MAXIT},     {{2}, 5, TO_BE_ADJUSTED},
      {{2, 3}, 5, UNADJUSTABLE_AS_YET}, {{2, 4}, 5, PRESENT_LARGEIT},
      {{3}, 1, negBorder},         {{3, 4}, 5, PRESENT_LARGEIT},
      {{4}, 5, ADJUSTED_LARGEIT}};
  PrefixTree* tree = ModelOf(5, 10, 0.3, entries);
  tree->UnPRESENTIts();
  // Starts from the entries as given and overrides only what should change, so {2}, {2, 3} and {3}
  // are checked to keep their status.
  Snapshot want = SnapWithRoots(entries, 5);
  want[{0}].second = candidate;
  want[{0, 1}].second = maximal;
  want[{0, 2}].second = candidate;
  want[{0, 2, 3}].second = maximal;
  want[{1}].second = maximal;
  want[{2, 4}].second = candidate;  // every root entry's hash node is visited
  want[{3, 4}].second = candidate;
  want[{4}].second = candidate;
  EXPECT_EQ(Snap(*tree), want);
  delete tree;
}

TEST_F(PresenceMarks, FindAndClearRoundTripLeavesNoMark) {
  Xacts a = RandomXacts(11, 150, 10, 0.45);
  Xacts b = RandomXacts(12, 170, 10, 0.45);
  PrefixTree* pt1 = MineLevelWise(a, 10, 0.1, 20);
  PrefixTree* pt2 = MineLevelWise(b, 10, 0.1, 20);
  int s = 0;
  pt1->MarkPossMaximalIts(s, nullptr);
  pt2->MarkPossMaximalIts(s, nullptr);
  pt1->UnMarkNonMaximalIts(s, nullptr);
  pt2->UnMarkNonMaximalIts(s, nullptr);
  // Taken after the marking and unmarking, so the trees hold both candidate and maximal itemsets
  // and clearing has to restore each kind.
  Snapshot before1 = Snap(*pt1), before2 = Snap(*pt2);
  SetList missing(4);
  double devn = 0.0;
  pt1->DiffwithPT2(pt2, kAbsoluteSum, missing, devn);
  // Frees the collected sets before the next walk starts the list afresh, since that walk would
  // only drop the pointers.
  missing.DeleteAll();
  pt2->DiffwithPT2(pt1, kAbsoluteSum, missing, devn);
  missing.DeleteAll();
  // At least one presence mark must exist at this point, otherwise the round trip would prove
  // nothing.
  EXPECT_FALSE(WithStatus(*pt2, PRESENT_LARGEIT).empty() &&
               WithStatus(*pt2, PRESENT_MAXIT).empty());
  pt1->UnPRESENTIts();
  pt2->UnPRESENTIts();
  for (PrefixTree* t : {pt1, pt2})
    for (const auto& kv : TreeItemsets(*t)) {
      int st = kv.second.status;
      EXPECT_TRUE(st < 4 || st > 7) << Join(kv.first) << " status " << st;
    }
  EXPECT_EQ(Snap(*pt1), before1);
  EXPECT_EQ(Snap(*pt2), before2);
  delete pt1;
  delete pt2;
}

// The rewriting does not stop at a match: {0}, {0, 1} and {0, 1, 2} lie on one path and all
// change. It also goes below nodes with another status, as {1, 2} under the negBorder item {1}
// shows.
TEST_F(PresenceMarks, ChangeMarkingRewritesEveryLevel) {
  std::vector<Entry> entries = {
      {{0}, 5, maximal},    {{0, 1}, 5, maximal},  {{0, 1, 2}, 5, maximal},
      {{0, 2}, 5, candidate}, {{1}, 5, negBorder}, {{1, 2}, 5, maximal},
      {{2}, 5, maximal}};
  PrefixTree* tree = ModelOf(3, 10, 0.3, entries);
  tree->ChangeMarking(maximal, TO_BE_ADJUSTED);
  Snapshot want = SnapWithRoots(entries, 3);
  for (auto& kv : want)
    if (kv.second.second == maximal) kv.second.second = TO_BE_ADJUSTED;
  EXPECT_EQ(Snap(*tree), want);
  delete tree;
}
