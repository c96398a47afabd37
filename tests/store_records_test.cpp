// The binary records of the model store: vertical forms, pair counts and
// prefix trees written with Save and read back with Load.
//
//  - Round trips: what a load gives equals what was saved, field for field,
//    and goes on counting, growing and mining exactly as the saved object
//    does (pair stores across the switch from hash table to triangle, a
//    level-wise run and a sliding window continued from their records).
//  - Damage: every truncation of a small record is refused with a report,
//    without a read past its end (the record sits in a heap block of exactly
//    its size, so the address sanitizer sees any overrun); records written
//    by hand with one rule broken are refused with the matching report.
//  - Checksum64: any single changed byte and any truncation change the sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "PairCounts.h"
#include "PrefixTree.h"
#include "Vertical.h"
#include "apriori.h"
#include "bytes.h"
#include "rank_group.h"
#include "test_util.h"
#include "window.h"

namespace {

// ---- loading helpers ---------------------------------------------------------

using Loader = std::function<bool(ByteReader*)>;

struct LoadResult {
  bool ok;
  std::string error;
  size_t left;  // bytes the load did not consume
};

// Loads the first n bytes of record, copied into a heap block of exactly n
// bytes so that any read past them is an address-sanitizer report.
LoadResult LoadPrefix(const std::string& record, size_t n, const Loader& load) {
  std::unique_ptr<char[]> exact(new char[n]);
  if (n > 0) std::memcpy(exact.get(), record.data(), n);
  ByteReader in(exact.get(), n);
  const bool ok = load(&in);
  return {ok, in.Error(), in.Left()};
}

LoadResult LoadWhole(const std::string& record, const Loader& load) {
  return LoadPrefix(record, record.size(), load);
}

// The whole record loads and is consumed to its end; every shorter prefix
// is refused with a report.
void ExpectEveryTruncationRefused(const std::string& record,
                                  const Loader& load) {
  const LoadResult whole = LoadWhole(record, load);
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.left, 0u) << "the load stops short of the record's end";
  int wrong = 0;
  for (size_t n = 0; n < record.size(); n++) {
    const LoadResult r = LoadPrefix(record, n, load);
    if ((r.ok || r.error.empty()) && wrong++ < 5)
      ADD_FAILURE() << "record cut to " << n << " of " << record.size()
                    << " bytes: " << (r.ok ? "loaded" : "refused silently");
  }
}

template <typename T>
std::string Saved(const T& x) {
  ByteWriter w;
  x.Save(&w);
  return w.Bytes();
}

// ---- vertical forms ----------------------------------------------------------

VerticalForm BuildForm(const Xacts& xacts, int builderItems,
                       int minSupport = 0) {
  VerticalBuilder b(builderItems);
  for (const Itemset& t : xacts) b.Add(t.data(), static_cast<int>(t.size()));
  VerticalForm form;
  b.Finish(&form, minSupport);
  return form;
}

void ExpectSameForm(const VerticalForm& want, const VerticalForm& got) {
  ASSERT_EQ(got.NumXacts(), want.NumXacts());
  ASSERT_EQ(got.NumItems(), want.NumItems());
  for (int x = 0; x < want.NumItems(); x++) {
    SCOPED_TRACE("item " + std::to_string(x));
    const TidSet& a = want.Of(x);
    const TidSet& b = got.Of(x);
    EXPECT_EQ(b.Dense(), a.Dense());
    EXPECT_EQ(b.Count(), a.Count());
    EXPECT_EQ(b.NumXacts(), a.NumXacts());
    EXPECT_EQ(b.Bits(), a.Bits());
    EXPECT_EQ(b.Tids(), a.Tids());
  }
  std::vector<size_t> starts1, starts2;
  std::vector<Item> items1, items2;
  want.Transactions(&starts1, &items1);
  got.Transactions(&starts2, &items2);
  EXPECT_EQ(starts2, starts1);
  EXPECT_EQ(items2, items1);
}

// Removes item x from every transaction: an item in the middle with an
// empty set.
Xacts Without(Xacts xacts, int x) {
  for (Itemset& t : xacts) t.erase(std::remove(t.begin(), t.end(), x), t.end());
  return xacts;
}

struct FormCase {
  const char* what;
  unsigned seed;
  int numXacts;
  int numItems;      // items of the transactions
  int builderItems;  // the builder's domain
  double density;
  int minSupport;    // items below it get an empty set
};

const FormCase kFormCases[] = {
    {"dense and sparse items", 1, 300, 40, 40, 0.1, 0},
    {"whole words of transactions", 2, 128, 30, 30, 0.15, 0},
    {"mostly sparse, rare items", 3, 1000, 60, 60, 0.02, 0},
    {"a domain below the items that occur", 4, 200, 50, 30, 0.08, 0},
    {"a domain past the items that occur", 5, 90, 20, 45, 0.2, 0},
    {"rare items emptied by the support", 6, 129, 25, 25, 0.2, 8},
    {"few transactions", 7, 3, 8, 8, 0.3, 0},
    {"one transaction", 8, 1, 6, 6, 0.5, 0},
};

TEST(VerticalRecord, RandomFormsComeBackSetForSet) {
  bool sawDense = false, sawSparse = false, sawEmpty = false;
  VerticalForm loaded;  // reused: a load replaces what the form held
  for (const FormCase& c : kFormCases) {
    SCOPED_TRACE(c.what);
    const Xacts xacts =
        Without(RandomXacts(c.seed, c.numXacts, c.numItems, c.density), 3);
    const VerticalForm form = BuildForm(xacts, c.builderItems, c.minSupport);
    for (int x = 0; x < form.NumItems(); x++) {
      sawDense |= form.Of(x).Dense();
      sawSparse |= !form.Of(x).Dense() && form.Of(x).Count() > 0;
      sawEmpty |= form.Of(x).Count() == 0;
    }
    const std::string record = Saved(form);
    const LoadResult r = LoadWhole(record, [&](ByteReader* in) {
      return loaded.Load(in, form.NumItems());
    });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.left, 0u);
    ExpectSameForm(form, loaded);
    EXPECT_EQ(Saved(loaded), record);
    EXPECT_FALSE(loaded.HasItem(form.NumItems()));
    // Counting over the loaded sets gives the counts of the saved ones.
    for (int x = 0; x < form.NumItems(); x++)
      for (int y = x + 1; y < form.NumItems(); y++)
        ASSERT_EQ(IntersectCount(loaded.Of(x), loaded.Of(y)),
                  IntersectCount(form.Of(x), form.Of(y)))
            << x << " " << y;
    // One item more than allowed is refused and leaves the form empty.
    if (form.NumItems() > 0) {
      const LoadResult over = LoadWhole(record, [&](ByteReader* in) {
        return loaded.Load(in, form.NumItems() - 1);
      });
      EXPECT_FALSE(over.ok);
      EXPECT_NE(over.error.find("out of range"), std::string::npos)
          << over.error;
      EXPECT_EQ(loaded.NumItems(), 0);
      EXPECT_EQ(loaded.NumXacts(), 0);
    }
  }
  EXPECT_TRUE(sawDense && sawSparse && sawEmpty)
      << "the cases no longer hold dense, sparse and empty sets";
}

TEST(VerticalRecord, EmptyFormsComeBack) {
  const VerticalForm none;                         // nothing at all
  const VerticalForm noXacts = BuildForm({}, 10);  // no transaction
  const VerticalForm noItems = BuildForm({{}, {}, {}}, 10);  // empty ones
  for (const VerticalForm* form : {&none, &noXacts, &noItems}) {
    VerticalForm loaded = BuildForm({{0, 1}, {1}}, 5);
    const LoadResult r = LoadWhole(
        Saved(*form), [&](ByteReader* in) { return loaded.Load(in, 0); });
    ASSERT_TRUE(r.ok) << r.error;
    ExpectSameForm(*form, loaded);
  }
  EXPECT_EQ(noItems.NumXacts(), 3);
}

// A vertical-form record written field by field, to be broken one field at
// a time.
struct SetRecord {
  int shape;
  int count;
  int numXacts;
  std::vector<uint64_t> bits;
  std::vector<uint32_t> tids;
};

struct FormRecord {
  int numXacts;
  std::optional<int> numItems;  // the number of sets unless given
  std::vector<SetRecord> sets;
  int maxItems = 100;           // the load's limit

  std::string Bytes() const {
    ByteWriter w;
    w.I32(numXacts);
    w.I32(numItems ? *numItems : static_cast<int>(sets.size()));
    for (const SetRecord& s : sets) {
      w.U8(static_cast<uint8_t>(s.shape));
      w.I32(s.count);
      w.I32(s.numXacts);
      if (s.shape == 1)
        w.Raw(s.bits.data(), s.bits.size() * sizeof(uint64_t));
      else
        w.Raw(s.tids.data(), s.tids.size() * sizeof(uint32_t));
    }
    return w.Bytes();
  }
};

// 70 transactions (a bitset of two words, 58 bits spare): item 0 in every
// even one (dense), item 1 in 3 and 66 (sparse), item 2 in none, item 3 in
// 69 alone.
Xacts SmallFormXacts() {
  Xacts xacts(70);
  for (int t = 0; t < 70; t += 2) xacts[t].push_back(0);
  xacts[3].push_back(1);
  xacts[66].push_back(1);
  xacts[69].push_back(3);
  return xacts;
}

FormRecord SmallFormRecord() {
  FormRecord r;
  r.numXacts = 70;
  uint64_t even = 0;
  for (int t = 0; t < 64; t += 2) even |= uint64_t{1} << t;
  r.sets.push_back({1, 35, 70, {even, 0x15}, {}});
  r.sets.push_back({0, 2, 70, {}, {3, 66}});
  r.sets.push_back({0, 0, 70, {}, {}});
  r.sets.push_back({0, 1, 70, {}, {69}});
  return r;
}

VerticalForm SmallForm() { return BuildForm(SmallFormXacts(), 4); }

Loader FormRecordLoader(int maxItems) {
  return [maxItems](ByteReader* in) {
    VerticalForm form = BuildForm({{0, 1}}, 2);
    const bool ok = form.Load(in, maxItems);
    if (!ok) {
      EXPECT_EQ(form.NumItems(), 0) << "a refused load left sets";
    }
    return ok;
  };
}

TEST(VerticalRecord, TheHandWrittenRecordIsTheFormsRecord) {
  const VerticalForm form = SmallForm();
  ASSERT_TRUE(form.Of(0).Dense());
  ASSERT_FALSE(form.Of(1).Dense());
  EXPECT_EQ(SmallFormRecord().Bytes(), Saved(form));
}

TEST(VerticalRecord, EveryTruncationIsRefused) {
  ExpectEveryTruncationRefused(SmallFormRecord().Bytes(), FormRecordLoader(100));
  const VerticalForm random = BuildForm(RandomXacts(11, 150, 12, 0.15), 12);
  bool dense = false, sparse = false;
  for (int x = 0; x < random.NumItems(); x++) {
    (random.Of(x).Dense() ? dense : sparse) = true;
  }
  ASSERT_TRUE(dense && sparse);
  ExpectEveryTruncationRefused(Saved(random), FormRecordLoader(100));
}

struct FormDamage {
  const char* what;
  std::function<void(FormRecord&)> apply;
  const char* report;
};

const FormDamage kFormDamage[] = {
    {"transaction numbers out of order",
     [](FormRecord& r) { r.sets[1].tids = {66, 3}; }, "out of order"},
    {"a transaction number repeated",
     [](FormRecord& r) { r.sets[1].tids = {3, 3}; }, "out of order"},
    {"a transaction number past the last",
     [](FormRecord& r) { r.sets[1].tids = {3, 70}; }, "out of range"},
    {"a bit past the last transaction",
     [](FormRecord& r) {
       r.sets[0].bits[1] |= uint64_t{1} << 6;  // transaction 70
       r.sets[0].count++;
     },
     "bit past its last transaction"},
    {"a bit in the word's last place",
     [](FormRecord& r) {
       r.sets[0].bits[1] |= uint64_t{1} << 63;
       r.sets[0].count++;
     },
     "bit past its last transaction"},
    {"a bitset with a bit less than its count",
     [](FormRecord& r) { r.sets[0].count++; }, "does not hold its count"},
    {"a bitset with a bit more than its count",
     [](FormRecord& r) { r.sets[0].count--; }, "does not hold its count"},
    {"an unknown shape", [](FormRecord& r) { r.sets[2].shape = 2; },
     "unknown shape"},
    {"a count above the transactions",
     [](FormRecord& r) { r.sets[2].count = 71; }, "out of bounds"},
    {"a negative count", [](FormRecord& r) { r.sets[2].count = -1; },
     "out of bounds"},
    {"a set over other transactions",
     [](FormRecord& r) { r.sets[1].numXacts = 69; }, "out of bounds"},
    {"a bitset over no transactions",
     [](FormRecord& r) { r.sets[0].numXacts = 0; }, "out of bounds"},
    {"a negative number of transactions",
     [](FormRecord& r) { r.numXacts = -1; }, "out of range"},
    {"a negative number of items", [](FormRecord& r) { r.numItems = -1; },
     "out of range"},
    {"more items than allowed", [](FormRecord& r) { r.maxItems = 3; },
     "out of range"},
    {"one item more than the record holds",
     [](FormRecord& r) { r.numItems = 5; }, "past the end"},
    {"far more items than the record could hold",
     [](FormRecord& r) { r.numItems = 50; }, "out of range"},
    {"a sparse set far longer than the record",
     [](FormRecord& r) {
       r.numXacts = INT_MAX;
       r.sets = {{0, INT_MAX - 1, INT_MAX, {}, {3, 66}}};
     },
     "past the end"},
};

TEST(VerticalRecord, BrokenRulesAreRefused) {
  for (const FormDamage& d : kFormDamage) {
    SCOPED_TRACE(d.what);
    FormRecord r = SmallFormRecord();
    d.apply(r);
    const LoadResult got = LoadWhole(r.Bytes(), FormRecordLoader(r.maxItems));
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find(d.report), std::string::npos) << got.error;
  }
}

TEST(VerticalRecord, ABitsetOverNearlyIntMaxTransactionsIsRefused) {
  // numXacts + 63, on the way to the number of words, passes INT_MAX.
  FormRecord r;
  r.numXacts = INT_MAX;
  r.sets = {{1, 0, INT_MAX, {}, {}}};
  const LoadResult got = LoadWhole(r.Bytes(), FormRecordLoader(10));
  EXPECT_FALSE(got.ok);
  EXPECT_NE(got.error.find("past the end"), std::string::npos) << got.error;
}

// ---- pair counts -------------------------------------------------------------

using Entries = std::vector<std::tuple<int, int, int>>;

Entries AsTuples(const std::vector<PairEntry>& v) {
  Entries out;
  for (const PairEntry& e : v) out.emplace_back(e.i, e.j, e.count);
  return out;
}

void ExpectSamePairs(const PairCounts& want, const PairCounts& got) {
  ASSERT_EQ(got.NumItems(), want.NumItems());
  EXPECT_EQ(got.Triangular(), want.Triangular());
  EXPECT_EQ(got.Bytes(), want.Bytes());
  int wrong = 0;
  for (int i = 0; i < want.NumItems(); i++)
    for (int j = 0; j < want.NumItems(); j++)
      if (got.Get(i, j) != want.Get(i, j) && wrong++ < 5)
        ADD_FAILURE() << "entry (" << i << ", " << j << ") reads "
                      << got.Get(i, j) << ", saved " << want.Get(i, j);
  for (int threshold : {0, 1, 3})
    EXPECT_EQ(AsTuples(got.AtLeast(threshold)),
              AsTuples(want.AtLeast(threshold)))
        << "threshold " << threshold;
}

void CountAll(PairCounts* p, const Xacts& xacts, size_t from, size_t to) {
  for (size_t t = from; t < to && t < xacts.size(); t++)
    p->CountXact(xacts[t].data(), static_cast<int>(xacts[t].size()));
}

struct PairCase {
  const char* what;
  unsigned seed;
  int numItems;
  int keepEvery;      // 0: every item; else the items i with i % k == 0
  bool eagerTriangle; // the default start; else a hash table first
  double density;
  int savedXacts;     // counted before the save
  int moreXacts;      // counted into both after the load
  bool triangleAtSave;
  bool triangleAtEnd;
};

const PairCase kPairCases[] = {
    {"a hash table that turns into a triangle", 1, 100, 0, false, 0.03, 60,
     400, false, true},
    {"a hash table throughout", 2, 400, 0, false, 0.008, 100, 100, false,
     false},
    {"a triangle from the start", 3, 60, 0, true, 0.1, 50, 50, true, true},
    {"chosen items in a hash table that turns into a triangle", 4, 300, 2,
     false, 0.03, 40, 300, false, true},
    {"chosen items in a hash table throughout", 5, 400, 3, false, 0.01, 60,
     60, false, false},
    {"chosen items in a triangle", 6, 50, 3, true, 0.15, 30, 30, true, true},
    {"a triangle of one item", 7, 1, 0, true, 0.5, 10, 10, true, true},
    {"no item", 8, 0, 0, true, 0.5, 0, 0, true, true},
};

PairCounts MakePairs(const PairCase& c) {
  const size_t eager = c.eagerTriangle ? kEagerTriangleBytes : 0;
  if (c.keepEvery == 0) return PairCounts(c.numItems, eager);
  std::vector<bool> keep(c.numItems);
  for (int i = 0; i < c.numItems; i++) keep[i] = i % c.keepEvery == 0;
  return PairCounts(c.numItems, keep, eager);
}

TEST(PairRecord, EveryShapeCountsOnAsTheSavedStore) {
  for (const PairCase& c : kPairCases) {
    SCOPED_TRACE(c.what);
    const Xacts xacts =
        RandomXacts(c.seed, c.savedXacts + c.moreXacts, c.numItems, c.density);
    PairCounts saved = MakePairs(c);
    CountAll(&saved, xacts, 0, c.savedXacts);
    const int n = c.numItems;
    if (n >= 6) {
      // -1 marks (never counted again), entries off the pairs proper, and
      // in a store over chosen items entries of items it does not keep.
      saved.Set(0, n - 1, -1);
      saved.Set(2, 4, -1);
      saved.Set(n - 1, 0, 5);
      saved.Set(4, 1, 2);
      saved.Set(3, 3, 7);
      saved.Set(1, 5, 9);
    }
    ASSERT_EQ(saved.Triangular(), c.triangleAtSave);

    PairCounts loaded(3);
    loaded.Set(0, 1, 4);  // replaced by the load
    const std::string record = Saved(saved);
    const LoadResult r =
        LoadWhole(record, [&](ByteReader* in) { return loaded.Load(in); });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.left, 0u);
    ExpectSamePairs(saved, loaded);

    // The same operations on both from here on.
    auto both = [&](const std::function<void(PairCounts*)>& op,
                    const char* step) {
      SCOPED_TRACE(step);
      op(&saved);
      op(&loaded);
      ExpectSamePairs(saved, loaded);
    };
    const int end = c.savedXacts + c.moreXacts;
    both([&](PairCounts* p) { CountAll(p, xacts, c.savedXacts, end); },
         "counting more transactions");
    EXPECT_EQ(saved.Triangular(), c.triangleAtEnd);
    if (n >= 6) {
      both(
          [&](PairCounts* p) {
            p->AddCount(0, n - 1, 3);  // marked: stays -1
            p->AddCount(1, 2, 3);
            p->AddCount(n - 1, n - 2, 2);
            p->TakeCount(0, 1, 1);
            p->TakeCount(3, 3, 4);
          },
          "adding and taking counts");
    }
    both([&](PairCounts* p) { CountAll(p, xacts, c.savedXacts, end); },
         "counting again");
    both(
        [&](PairCounts* p) {
          for (int t = c.savedXacts; t < end && t < c.savedXacts + 20; t++)
            p->UncountXact(xacts[t].data(), static_cast<int>(xacts[t].size()));
        },
        "uncounting");
    both([](PairCounts* p) { p->ClearCounts(); }, "clearing");
    both([&](PairCounts* p) { CountAll(p, xacts, 0, end); },
         "counting after the clearing");
  }
}

TEST(PairRecord, AStoreOverNoChosenItemComesBack) {
  // A store over chosen items that keeps none (PairCounts(n, keep) with
  // every keep[i] false) is not a store over every item: loaded as one, its
  // record over 2 or more items would be refused (a triangle of the wrong
  // size), and over 1 item it would count the pair (0, 0).
  for (int n : {1, 5}) {
    SCOPED_TRACE(n);
    PairCounts saved(n, std::vector<bool>(n, false));
    PairCounts loaded;
    const LoadResult r = LoadWhole(
        Saved(saved), [&](ByteReader* in) { return loaded.Load(in); });
    ASSERT_TRUE(r.ok) << r.error;
    for (PairCounts* p : {&saved, &loaded}) {
      p->AddCount(0, 0, 3);
      p->AddCount(0, n - 1, 3);
    }
    ExpectSamePairs(saved, loaded);
  }
}

// A pair-count record written field by field.
struct PairRecord {
  int numItems;
  std::vector<int> items;
  std::optional<uint64_t> numChosen;  // the number of items unless given
  int triangular;
  std::vector<int> tri;
  uint64_t capacity;
  std::optional<uint64_t> used;  // the number of entries unless given
  std::vector<std::tuple<int, int, int>> entries;
  // Whether the store is over chosen items: 0 or 1, or -1 for "when items
  // are listed".
  int chosen = -1;

  std::string Bytes() const {
    ByteWriter w;
    w.I32(numItems);
    w.U8(static_cast<uint8_t>(chosen >= 0 ? chosen : !items.empty()));
    w.U64(numChosen ? *numChosen : items.size());
    w.Raw(items.data(), items.size() * sizeof(int));
    w.U8(static_cast<uint8_t>(triangular));
    if (triangular == 1) w.Array(tri);
    w.U64(capacity);
    w.U64(used ? *used : entries.size());
    for (const auto& e : entries) {
      w.U64((static_cast<uint64_t>(static_cast<uint32_t>(std::get<0>(e)))
             << 32) |
            static_cast<uint32_t>(std::get<1>(e)));
      w.I32(std::get<2>(e));
    }
    return w.Bytes();
  }
};

// A hash table over the chosen items 0, 1, 2, 4 and 5 of 6: a count, a -1
// mark, an entry off the pairs and one of the item it does not keep.
PairRecord HashPairRecord() {
  return {6,    {0, 1, 2, 4, 5}, {}, 0, {},
          1024, {},              {{0, 1, 3}, {2, 5, -1}, {4, 1, 7}, {0, 3, 2}}};
}
PairCounts HashPairs() {
  PairCounts p(6, {true, true, true, false, true, true}, 0);
  p.Set(0, 1, 3);
  p.Set(2, 5, -1);
  p.Set(4, 1, 7);
  p.Set(0, 3, 2);
  return p;
}

// A triangle over the chosen items 1, 3 and 4 of 6, with an entry off the
// pairs and one of items it does not keep in the hash table.
PairRecord TrianglePairRecord() {
  return {6, {1, 3, 4}, {}, 1, {2, 0, -1}, 16, {}, {{3, 1, 5}, {0, 2, 4}}};
}
PairCounts TrianglePairs() {
  PairCounts p(6, {false, true, false, true, true, false});
  p.Set(1, 3, 2);
  p.Set(3, 4, -1);
  p.Set(3, 1, 5);
  p.Set(0, 2, 4);
  return p;
}

// Loads into a store that holds something; a refused load must leave it.
bool LoadPairsChecked(ByteReader* in) {
  PairCounts p(3);
  p.Set(0, 1, 9);
  const bool ok = p.Load(in);
  if (!ok) {
    EXPECT_EQ(p.NumItems(), 3) << "a refused load changed the store";
    EXPECT_EQ(p.Get(0, 1), 9) << "a refused load changed the store";
  }
  return ok;
}

TEST(PairRecord, HandWrittenRecordsLoadAsTheStoresTheyDescribe) {
  const std::pair<PairRecord, PairCounts> cases[] = {
      {HashPairRecord(), HashPairs()},
      {TrianglePairRecord(), TrianglePairs()},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.first.triangular == 1, c.second.Triangular());
    PairCounts loaded;
    const LoadResult r = LoadWhole(
        c.first.Bytes(), [&](ByteReader* in) { return loaded.Load(in); });
    ASSERT_TRUE(r.ok) << r.error;
    ExpectSamePairs(c.second, loaded);
    EXPECT_EQ(Saved(c.second).size(), c.first.Bytes().size());
  }
}

TEST(PairRecord, EveryTruncationIsRefused) {
  ExpectEveryTruncationRefused(HashPairRecord().Bytes(), LoadPairsChecked);
  ExpectEveryTruncationRefused(TrianglePairRecord().Bytes(), LoadPairsChecked);
  PairCounts counted(20, size_t{0});
  const Xacts xacts = RandomXacts(21, 30, 20, 0.1);
  CountAll(&counted, xacts, 0, xacts.size());
  ExpectEveryTruncationRefused(Saved(counted), LoadPairsChecked);
}

struct PairDamage {
  const char* what;
  PairRecord (*base)();
  std::function<void(PairRecord&)> apply;
  const char* report;
};

const PairDamage kPairDamage[] = {
    {"an entry repeated", HashPairRecord,
     [](PairRecord& r) { r.entries.push_back({0, 1, 8}); }, "repeated entry"},
    {"an entry off the pairs repeated", TrianglePairRecord,
     [](PairRecord& r) { r.entries.push_back({3, 1, 1}); }, "repeated entry"},
    {"a first item past the last", HashPairRecord,
     [](PairRecord& r) { r.entries.push_back({6, 1, 1}); }, "bad or repeated"},
    {"a second item past the last", HashPairRecord,
     [](PairRecord& r) { r.entries.push_back({1, 6, 1}); }, "bad or repeated"},
    {"a negative item", HashPairRecord,
     [](PairRecord& r) { r.entries.push_back({-1, 2, 1}); },
     "bad or repeated"},
    {"a pair of the triangle in the hash table", TrianglePairRecord,
     [](PairRecord& r) { r.entries.push_back({1, 4, 1}); },
     "bad or repeated"},
    {"a hash table holding a pair its triangle holds", HashPairRecord,
     [](PairRecord& r) {
       r.triangular = 1;
       r.tri.assign(10, 0);
     },
     "bad or repeated"},
    {"a triangle one short", TrianglePairRecord,
     [](PairRecord& r) { r.tri.pop_back(); }, "triangle has the wrong size"},
    {"a triangle one long", TrianglePairRecord,
     [](PairRecord& r) { r.tri.push_back(0); }, "triangle has the wrong size"},
    {"a triangle over every item, not the chosen ones", HashPairRecord,
     [](PairRecord& r) {
       r.triangular = 1;
       r.tri.assign(15, 0);
     },
     "triangle has the wrong size"},
    {"a shape that is neither table", HashPairRecord,
     [](PairRecord& r) { r.triangular = 2; }, "bad header"},
    {"a negative number of items", HashPairRecord,
     [](PairRecord& r) { r.numItems = -1; }, "bad header"},
    {"chosen items out of order", TrianglePairRecord,
     [](PairRecord& r) { r.items = {3, 1, 4}; }, "out of order"},
    {"a chosen item repeated", TrianglePairRecord,
     [](PairRecord& r) { r.items = {1, 3, 3}; }, "out of order"},
    {"a chosen item past the last", TrianglePairRecord,
     [](PairRecord& r) { r.items = {1, 3, 6}; }, "out of order"},
    {"a negative chosen item", TrianglePairRecord,
     [](PairRecord& r) { r.items = {-1, 3, 4}; }, "out of order"},
    {"a capacity that is not a power of two", HashPairRecord,
     [](PairRecord& r) { r.capacity = 1000; }, "bad hash table size"},
    {"a capacity of 0", HashPairRecord,
     [](PairRecord& r) {
       r.capacity = 0;
       r.entries.clear();
     },
     "bad hash table size"},
    {"a table more than half full", HashPairRecord,
     [](PairRecord& r) { r.capacity = 4; }, "bad hash table size"},
    {"more entries than the record holds", HashPairRecord,
     [](PairRecord& r) { r.used = r.entries.size() + 1; },
     "bad hash table size"},
    // A table far larger than its entries would be allocated in full.
    {"a capacity of 2^36 for a few entries", HashPairRecord,
     [](PairRecord& r) { r.capacity = uint64_t{1} << 36; },
     "bad hash table size"},
    {"more chosen items than the record holds", TrianglePairRecord,
     [](PairRecord& r) { r.numChosen = uint64_t{1} << 40; }, "past the end"},
};

TEST(PairRecord, BrokenRulesAreRefused) {
  for (const PairDamage& d : kPairDamage) {
    SCOPED_TRACE(d.what);
    PairRecord r = d.base();
    d.apply(r);
    const LoadResult got = LoadWhole(r.Bytes(), LoadPairsChecked);
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find(d.report), std::string::npos) << got.error;
  }
}

// ---- prefix trees ------------------------------------------------------------

// Every field of the tree, node for node and slot for slot, as text.
void DumpNode(const PrefixNode& n, std::ostream& os, int depth);

void DumpHash(const HashNode& node, std::ostream& os, int depth) {
  os << std::string(depth, ' ') << "hash " << node.H() << " buckets "
     << node.NumBuckets() << "\n";
  for (int k = 0; k < node.H(); k++) {
    const PrefixNodeArray* bucket = node.BucketAt(k);
    if (bucket == nullptr) continue;
    os << std::string(depth, ' ') << "bucket " << k << " max "
       << bucket->MaxSize() << " nodes " << bucket->NumNodes() << " slots "
       << bucket->Capacity() << "\n";
    for (int i = 0; i < bucket->NumNodes(); i++)
      DumpNode(bucket->Node(i), os, depth + 1);
  }
}

// The reach of a node is read only where the node has a hash node below it
// (a leaf added to a bucket holds whatever its slot held: see
// ATreeThatNeverJoinedSavesNoStrayReach).
void DumpNode(const PrefixNode& n, std::ostream& os, int depth) {
  os << std::string(depth, ' ') << n.item << " count " << n.count
     << " status " << n.status;
  if (n.child != nullptr) os << " reach " << n.reach;
  os << "\n";
  if (n.child != nullptr) DumpHash(*n.child, os, depth + 1);
}

std::string Dump(const PrefixTree& t) {
  std::ostringstream os;
  os << std::hexfloat << "h " << t.HashH() << " a " << t.HashA() << " b "
     << t.HashB() << " items " << t.NumItems() << " support "
     << t.RelSupport() << " xacts " << t.getNumXacts() << " min "
     << t.returnMinSupport() << " pass " << t.returnPass() << " marks "
     << t.ReachMarks() << " lazy " << t.Lazy() << " maximal "
     << t.NumMaximalIts() << " large " << t.NumLargeIts() << " border "
     << t.NumNegBorderIts() << " depth " << t.Depth() << "\n";
  for (int i = 0; i < t.NumItems(); i++) DumpNode(t.RootEntry(i), os, 0);
  return os.str();
}

std::string Printout(const PrefixTree& t) {
  std::ostringstream os;
  os << t;
  return os.str();
}

// What a tree's shape exercises, for the checks that the cases still reach
// the shapes they are there for.
struct TreeShape {
  bool grownBucket = false;  // a bucket that doubled its logical size
  bool wideNode = false;     // a hash node of more than 64 buckets
  bool crowdedBucket = false;
  std::set<int> statuses;
};

void ShapeOf(const HashNode& node, TreeShape* s) {
  s->wideNode |= node.H() > 64;
  node.ForEachBucket([s](int, const PrefixNodeArray* bucket) {
    s->grownBucket |= bucket->MaxSize() > kInitialBucketSize;
    s->crowdedBucket |= bucket->NumNodes() > 1;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      s->statuses.insert(bucket->Node(i).status);
      if (bucket->Node(i).child != nullptr) ShapeOf(*bucket->Node(i).child, s);
    }
  });
}

TreeShape ShapeOf(const PrefixTree& t) {
  TreeShape s;
  for (int i = 0; i < t.NumItems(); i++) {
    s.statuses.insert(t.RootEntry(i).status);
    if (t.RootEntry(i).child != nullptr) ShapeOf(*t.RootEntry(i).child, &s);
  }
  return s;
}

// The tree read back from its record; null (with a test failure) when the
// load refuses it.
std::unique_ptr<PrefixTree> ThroughRecord(const PrefixTree& t) {
  const std::string record = Saved(t);
  EXPECT_EQ(t.SavedBytes(), record.size()) << "the size a save reserves";
  std::unique_ptr<PrefixTree> loaded;
  const LoadResult r = LoadWhole(record, [&](ByteReader* in) {
    loaded.reset(PrefixTree::Load(in));
    return loaded != nullptr;
  });
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.left, 0u);
  if (loaded != nullptr) {
    EXPECT_EQ(Saved(*loaded), record);
  }
  return loaded;
}

// The first line where two long texts differ, with the line before it.
void ExpectSameLines(const std::string& want, const std::string& got,
                     const char* what) {
  if (want == got) return;
  const std::vector<std::string> a = SplitLines(want), b = SplitLines(got);
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) k++;
  ADD_FAILURE() << what << " differ at line " << k + 1 << ":\n  after: "
                << (k > 0 ? a[k - 1] : "") << "\n  saved tree: "
                << (k < a.size() ? a[k] : "(end)") << "\n  loaded tree: "
                << (k < b.size() ? b[k] : "(end)");
}

void ExpectSameTree(const PrefixTree& want, const PrefixTree& got) {
  EXPECT_EQ(CheckTree(got), "");
  ExpectSameLines(Dump(want), Dump(got), "the trees' nodes");
  ExpectSameLines(Printout(want), Printout(got), "the printouts");
}

void CountInto(PrefixTree* t, const Xacts& xacts) {
  for (const Itemset& x : xacts) {
    if (x.empty()) continue;
    Set s(static_cast<int>(x.size()), x.data());
    t->incrementCounts(s, 1, allLevels, false, nullptr, -1);
  }
}

struct ModelCase {
  const char* what;
  unsigned seed;
  int numXacts;
  int numItems;
  double density;
  double relSupport;
  int h;
  bool lazy;
};

const ModelCase kModelCases[] = {
    {"default hash nodes", 1, 200, 15, 0.2, 0.1, 20, false},
    {"one bucket per node: buckets grow", 2, 150, 40, 0.5, 0.3, 1, false},
    {"narrow hash nodes", 3, 250, 20, 0.2, 0.08, 3, true},
    {"wide hash nodes", 4, 200, 120, 0.06, 0.05, 100, false},
    {"a sparse model", 5, 300, 60, 0.03, 0.02, 20, true},
};

TEST(TreeRecord, MinedModelsComeBackNodeForNode) {
  TempDir dir;
  TreeShape seen;
  for (const ModelCase& c : kModelCases) {
    SCOPED_TRACE(c.what);
    const Xacts xacts = RandomXacts(c.seed, c.numXacts, c.numItems, c.density);
    const std::string path = dir.File("model" + std::to_string(c.seed));
    WriteXactFile(path, xacts);
    std::string error;
    std::unique_ptr<PrefixTree> tree;
    tree.reset(BuildModel(path.c_str(), c.numItems, c.relSupport, c.h, 1, 0,
                          c.lazy, nullptr, &error));
    ASSERT_NE(tree, nullptr) << error;
    const TreeShape s = ShapeOf(*tree);
    seen.grownBucket |= s.grownBucket;
    seen.wideNode |= s.wideNode;
    seen.crowdedBucket |= s.crowdedBucket;
    seen.statuses.insert(s.statuses.begin(), s.statuses.end());

    std::unique_ptr<PrefixTree> loaded = ThroughRecord(*tree);
    ASSERT_NE(loaded, nullptr);
    ExpectSameTree(*tree, *loaded);
    // Counting on goes the same way through every node.
    const Xacts more = RandomXacts(c.seed + 100, 80, c.numItems, c.density);
    CountInto(tree.get(), more);
    CountInto(loaded.get(), more);
    ExpectSameTree(*tree, *loaded);
  }
  EXPECT_TRUE(seen.grownBucket && seen.wideNode && seen.crowdedBucket)
      << "the cases no longer reach grown buckets, wide or crowded nodes";
  EXPECT_TRUE(seen.statuses.count(negBorder) && seen.statuses.count(candidate))
      << "the cases no longer hold border itemsets";
}

// One step at a time of the level-wise run apriori makes: join, count the
// new candidates, prune; over when a join forms nothing or a pruning takes
// every new candidate.
struct LevelwiseRun {
  int numNew = 0;
  int next = 0;  // 0 join, 1 count, 2 prune
  bool done = false;

  void Step(PrefixTree* t, const VerticalForm& form) {
    RankGroup alone;
    switch (next) {
      case 0:
        t->join(numNew, candidateOnly);
        done = numNew == 0;
        break;
      case 1:
        CountPassShared(t, form, alone);
        break;
      default:
        done = t->PrunePassByCount() == numNew;
        break;
    }
    next = (next + 1) % 3;
  }
};

std::unique_ptr<PrefixTree> TreeFromCounts(const Xacts& xacts, int numItems,
                                           double relSupport, int h,
                                           bool lazy) {
  std::vector<int> counts1(numItems, 0);
  PairCounts pairs(numItems);
  for (const Itemset& x : xacts) {
    for (int i : x) counts1[i]++;
    pairs.CountXact(x.data(), static_cast<int>(x.size()));
  }
  return std::unique_ptr<PrefixTree>(
      new PrefixTree(numItems, counts1.data(), pairs, relSupport,
                     static_cast<int>(xacts.size()), h, 1, 0, lazy, nullptr));
}

// Transactions where each item occurs with probability p on its own: most
// pairs and few triples reach a threshold a little below p * p.
Xacts CoinXacts(unsigned seed, int numXacts, int numItems, double p) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution coin(p);
  Xacts xacts(numXacts);
  for (Itemset& t : xacts)
    for (int i = 0; i < numItems; i++)
      if (coin(rng)) t.push_back(i);
  return xacts;
}

struct LevelwiseCase {
  const char* what;
  Xacts (*xacts)();
  int numItems;
  double relSupport;
  int h;
};

const LevelwiseCase kLevelwiseCases[] = {
    {"default hash nodes", [] { return RandomXacts(31, 150, 12, 0.35); }, 12,
     0.1, 20},
    {"one bucket per node: buckets grow",
     [] { return CoinXacts(51, 60, 25, 0.5); }, 25, 0.22, 1},
    {"wide hash nodes", [] { return RandomXacts(33, 200, 80, 0.08); }, 80,
     0.03, 70},
};

TEST(TreeRecord, ALevelwiseRunGoesOnFromTheRecordOfAnyStep) {
  int longest = 0;
  for (const LevelwiseCase& c : kLevelwiseCases) {
    SCOPED_TRACE(c.what);
    const Xacts xacts = c.xacts();
    const VerticalForm form = BuildForm(xacts, c.numItems);
    // The number of steps of the whole run.
    int steps = 0;
    {
      auto t = TreeFromCounts(xacts, c.numItems, c.relSupport, c.h, false);
      for (LevelwiseRun run; !run.done; steps++) run.Step(t.get(), form);
    }
    ASSERT_GE(steps, 4) << "the run no longer counts 3-itemsets";
    longest = std::max(longest, steps);
    for (int cut = 0; cut < steps; cut++) {
      SCOPED_TRACE("saved after step " + std::to_string(cut));
      auto tree = TreeFromCounts(xacts, c.numItems, c.relSupport, c.h, false);
      LevelwiseRun run;
      for (int s = 0; s < cut; s++) run.Step(tree.get(), form);
      std::unique_ptr<PrefixTree> loaded = ThroughRecord(*tree);
      ASSERT_NE(loaded, nullptr);
      ExpectSameTree(*tree, *loaded);
      LevelwiseRun again = run;
      while (!run.done) {
        run.Step(tree.get(), form);
        again.Step(loaded.get(), form);
        ASSERT_EQ(again.numNew, run.numNew);
        ASSERT_EQ(again.done, run.done);
        ExpectSameTree(*tree, *loaded);
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GE(longest, 7) << "no run goes on past its 3-itemsets";
}

// Blocks whose frequent itemsets move: each plants a pattern of its own in
// every third transaction.
std::vector<Xacts> MovingBlocks(unsigned seed, int numBlks, int size,
                                int numItems) {
  std::vector<Xacts> blocks;
  for (int b = 0; b < numBlks; b++) {
    Xacts x = RandomXacts(seed * 97 + b, size, numItems, 0.1 + 0.05 * (b % 3));
    for (size_t t = 0; t < x.size(); t += 3) {
      for (int p : {b % numItems, (b + 2) % numItems, (b + 5) % numItems})
        x[t].push_back(p);
      std::sort(x[t].begin(), x[t].end());
      x[t].erase(std::unique(x[t].begin(), x[t].end()), x[t].end());
    }
    blocks.push_back(x);
  }
  return blocks;
}

// A window that goes on from the records of w's model: its tree and pair
// counts loaded from theirs, each block's form read through its record
// when wanted (the blocks' files are not named: a read of one would fail).
std::unique_ptr<SlidingWindow> FromRecords(const SlidingWindow& w,
                                           const TempDir& dir) {
  const BlkSequence* seq = w.Sequence();
  const int numItems = w.NumItems();
  std::unique_ptr<PrefixTree> tree = ThroughRecord(*seq->ItemsetTree());
  PairCounts pairs;
  const LoadResult r = LoadWhole(
      Saved(seq->Pairs()), [&](ByteReader* in) { return pairs.Load(in); });
  if (tree == nullptr || !r.ok) {
    ADD_FAILURE() << "the model's records do not load: " << r.error;
    return nullptr;
  }
  ExpectSamePairs(seq->Pairs(), pairs);
  std::unique_ptr<BlkSequence> restored(
      new BlkSequence(false, std::move(pairs), numItems));
  restored->SetPrefixTree(tree.release());
  restored->SetBufSizes(
      std::vector<int>(seq->BufSizes(), seq->BufSizes() + numItems));
  for (TIDListColln* blk = seq->FirstBlk(); blk != nullptr;
       blk = blk->NextBlk()) {
    VerticalForm reread;
    const VerticalForm* form = blk->Vertical();
    if (form == nullptr) {
      std::string error;
      EXPECT_TRUE(
          BuildVerticalForm(blk->DataFile(), numItems, 0, &reread, &error))
          << error;
      form = &reread;
    }
    auto record = std::make_shared<std::string>(Saved(*form));
    restored->LinkStoredBlk(
        blk->NumBlk(), dir.File("gone." + std::to_string(blk->NumBlk())).c_str(),
        // Asked for some items' sets, the loader gives every set: a superset
        // of what the count reads.
        [record, numItems](const std::vector<bool>*, VerticalForm* out,
                           std::string* error) {
          ByteReader in(record->data(), record->size());
          if (out->Load(&in, numItems)) return true;
          *error = in.Error();
          return false;
        },
        blk->NumXacts());
  }
  restored->SetNumArrived(seq->NumArrived());
  return std::unique_ptr<SlidingWindow>(
      new SlidingWindow(numItems, w.RelSupport(), w.Window(), w.Lazy(),
                        std::move(restored), w.NumSteps()));
}

TEST(TreeRecord, ASlidingWindowGoesOnFromItsRecords) {
  PairFilesLock lock;  // assimilations rewrite the fixed pair files
  const int numItems = 12, numBlks = 7;
  const std::vector<Xacts> blocks = MovingBlocks(5, numBlks, 40, numItems);
  TempDir dir;
  for (int b = 0; b < numBlks; b++)
    WriteXactFile(dir.File("blk" + std::to_string(b)), blocks[b]);
  auto file = [&](int b) { return dir.File("blk" + std::to_string(b)); };
  for (int window : {2, 3})
    for (int lazy = 0; lazy < 2; lazy++)
      for (int cut : {1, 3, 5}) {
        SCOPED_TRACE("window " + std::to_string(window) + " lazy " +
                     std::to_string(lazy) + " saved after block " +
                     std::to_string(cut - 1));
        SlidingWindow w(numItems, 0.2, window, lazy != 0);
        std::string error;
        for (int b = 0; b < cut; b++) {
          WindowStep step;
          ASSERT_TRUE(w.Step(file(b).c_str(), &step, &error)) << error;
        }
        std::unique_ptr<SlidingWindow> again = FromRecords(w, dir);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->Frequent(), w.Frequent());
        for (int b = cut; b < numBlks; b++) {
          SCOPED_TRACE("block " + std::to_string(b));
          WindowStep want, got;
          ASSERT_TRUE(w.Step(file(b).c_str(), &want, &error)) << error;
          ASSERT_TRUE(again->Step(file(b).c_str(), &got, &error)) << error;
          EXPECT_EQ(WindowStepLine(got, 0), WindowStepLine(want, 0));
          EXPECT_EQ(got.entered, want.entered);
          EXPECT_EQ(got.left, want.left);
          EXPECT_EQ(got.deviation, want.deviation);
          EXPECT_EQ(again->Frequent(), w.Frequent());
          ExpectSameTree(*w.Sequence()->ItemsetTree(),
                         *again->Sequence()->ItemsetTree());
          ExpectSamePairs(w.Sequence()->Pairs(), again->Sequence()->Pairs());
          if (HasFailure()) return;
        }
      }
}

// A prefix-tree record written field by field.
struct HashRecord;

struct NodeRecord {
  int item;
  int count;
  int status;
  int reach;
  std::vector<HashRecord> child;  // none or one
  std::optional<int> childFlag;   // whether a hash node follows, unless given
};

struct BucketRecord {
  int k;
  int maxSize;
  std::vector<NodeRecord> nodes;
  std::optional<int> numNodes;
};

struct HashRecord {
  int h;
  std::vector<BucketRecord> buckets;
  std::optional<int> numBuckets;
};

struct TreeRecordFields {
  int h, a, b, numItems;
  double relSupport;
  int numXacts, minSupport, pass, reachMarks;
  int joinsOnly, lazy;
  std::string delIts;
  int numMaximal, numLarge, numBorder;
  std::vector<NodeRecord> roots;  // their items are implied
};

void WriteHash(const HashRecord& h, ByteWriter* w);

void WriteNode(const NodeRecord& n, bool root, ByteWriter* w) {
  if (!root) w->I32(n.item);
  w->I32(n.count);
  w->U8(static_cast<uint8_t>(n.status));
  w->I32(n.reach);
  const int flag = n.childFlag ? *n.childFlag : n.child.empty() ? 0 : 1;
  w->U8(static_cast<uint8_t>(flag));
  if (flag == 1)
    for (const HashRecord& h : n.child) WriteHash(h, w);
}

void WriteHash(const HashRecord& h, ByteWriter* w) {
  w->I32(h.h);
  w->I32(h.numBuckets ? *h.numBuckets : static_cast<int>(h.buckets.size()));
  for (const BucketRecord& b : h.buckets) {
    w->I32(b.k);
    w->I32(b.maxSize);
    w->I32(b.numNodes ? *b.numNodes : static_cast<int>(b.nodes.size()));
    for (const NodeRecord& n : b.nodes) WriteNode(n, false, w);
  }
}

std::string TreeBytes(const TreeRecordFields& t) {
  ByteWriter w;
  w.I32(t.h);
  w.I32(t.a);
  w.I32(t.b);
  w.I32(t.numItems);
  w.F64(t.relSupport);
  w.I32(t.numXacts);
  w.I32(t.minSupport);
  w.I32(t.pass);
  w.I32(t.reachMarks);
  w.U8(static_cast<uint8_t>(t.joinsOnly));
  w.U8(static_cast<uint8_t>(t.lazy));
  w.Str(t.delIts);
  w.I32(t.numMaximal);
  w.I32(t.numLarge);
  w.I32(t.numBorder);
  for (const NodeRecord& n : t.roots) WriteNode(n, true, &w);
  return w.Bytes();
}

NodeRecord Leaf(int item, int count) { return {item, count, candidate, 0, {}, {}}; }

// Five items, threshold 5 of 10 transactions, hash nodes of 2 buckets under
// the root: {0 1}, {0 2}, {0 4}, {1 2}, {2 4} large, {0 1 2} inserted, item
// 3 in the border.
std::unique_ptr<PrefixTree> SmallTree() {
  int counts1[5] = {8, 7, 6, 2, 9};
  PairCounts pairs(5);
  pairs.Set(0, 1, 6);
  pairs.Set(0, 2, 5);
  pairs.Set(0, 4, 7);
  pairs.Set(1, 2, 5);
  pairs.Set(1, 4, 3);
  pairs.Set(2, 4, 5);
  std::unique_ptr<PrefixTree> t(
      new PrefixTree(5, counts1, pairs, 0.5, 10, 2, 1, 0, false, nullptr));
  const int items[3] = {0, 1, 2};
  Set s(3, items);
  t->insert(s, 4, candidate);
  return t;
}

TreeRecordFields SmallTreeRecord() {
  TreeRecordFields t{2, 1, 0, 5, 0.5, 10, 5, 2, 0, 0, 0, "", 0, 5, 0, {}};
  NodeRecord below01 = Leaf(1, 6);
  below01.child = {{20, {{2, 20, {Leaf(2, 4)}, {}}}, {}}};
  NodeRecord r0{0, 8, candidate, 0, {}, {}};
  r0.child = {{2,
               {{0, 20, {Leaf(2, 5), Leaf(4, 7)}, {}},
                {1, 20, {below01}, {}}},
               {}}};
  NodeRecord r1{1, 7, candidate, 0, {}, {}};
  r1.child = {{2, {{0, 20, {Leaf(2, 5)}, {}}}, {}}};
  NodeRecord r2{2, 6, candidate, 0, {}, {}};
  r2.child = {{2, {{0, 20, {Leaf(4, 5)}, {}}}, {}}};
  t.roots = {r0, r1, r2, {3, 2, negBorder, 0, {}, {}},
             {4, 9, candidate, 0, {}, {}}};
  return t;
}

bool LoadTree(ByteReader* in) {
  std::unique_ptr<PrefixTree> t(PrefixTree::Load(in));
  return t != nullptr;
}

// Sets the reach of every node below the root entries to 0.
void ClearReach(HashNode* node) {
  node->ForEachBucket([](int, PrefixNodeArray* bucket) {
    for (int i = 0; i < bucket->NumNodes(); i++) {
      bucket->Node(i).reach = 0;
      if (bucket->Node(i).child != nullptr) ClearReach(bucket->Node(i).child);
    }
  });
}

TEST(TreeRecord, TheHandWrittenRecordIsTheTreesRecord) {
  std::unique_ptr<PrefixTree> tree = SmallTree();
  // The tree never joined: no reach is set (see the test below).
  for (int i = 0; i < tree->NumItems(); i++)
    if (tree->RootEntry(i).child != nullptr) ClearReach(tree->RootEntry(i).child);
  EXPECT_EQ(TreeBytes(SmallTreeRecord()), Saved(*tree));
  std::unique_ptr<PrefixTree> loaded = ThroughRecord(*tree);
  ASSERT_NE(loaded, nullptr);
  ExpectSameTree(*tree, *loaded);
}

TEST(TreeRecord, ATreeThatNeverJoinedSavesNoStrayReach) {
  // A node put in a heap slot (the second node of a bucket, or any after
  // the bucket's slots grow) must not keep whatever the slot held as its
  // reach: the record of the same tree would differ from run to run.
  std::unique_ptr<PrefixTree> tree = SmallTree();
  EXPECT_EQ(TreeBytes(SmallTreeRecord()), Saved(*tree));
}

TEST(TreeRecord, SettingsAndANameComeBack) {
  int counts1[4] = {5, 5, 5, 5};
  PairCounts pairs(4);
  pairs.Set(0, 1, 4);
  pairs.Set(2, 3, 5);
  PrefixTree tree(4, counts1, pairs, 0.4, 10, 7, 3, 2, true,
                  "/tmp/some-deleted-itemsets");
  tree.SetNumMaxIts(2);
  tree.IncrNumNegBorderIts();
  std::unique_ptr<PrefixTree> loaded = ThroughRecord(tree);
  ASSERT_NE(loaded, nullptr);
  ExpectSameTree(tree, *loaded);
}

TEST(TreeRecord, EveryTruncationIsRefused) {
  ExpectEveryTruncationRefused(TreeBytes(SmallTreeRecord()), LoadTree);
  // Trees of the large pairs: one with a grown bucket, one with wide hash
  // nodes.
  auto grown = TreeFromCounts(CoinXacts(54, 60, 30, 0.5), 30, 0.2, 1, true);
  ASSERT_TRUE(ShapeOf(*grown).grownBucket);
  ExpectEveryTruncationRefused(Saved(*grown), LoadTree);
  auto wide = TreeFromCounts(CoinXacts(55, 60, 20, 0.5), 20, 0.2, 70, false);
  ASSERT_TRUE(ShapeOf(*wide).wideNode);
  ExpectEveryTruncationRefused(Saved(*wide), LoadTree);
}

struct TreeDamage {
  const char* what;
  std::function<void(TreeRecordFields&)> apply;
  const char* report;
};

// Shorthands into the small tree's record.
NodeRecord& Under(TreeRecordFields& t, int root, int bucket, int node) {
  return t.roots[root].child[0].buckets[bucket].nodes[node];
}
HashRecord& HashOf(TreeRecordFields& t, int root) {
  return t.roots[root].child[0];
}

const TreeDamage kTreeDamage[] = {
    {"a width of 0", [](TreeRecordFields& t) { t.h = 0; }, "bad settings"},
    {"a negative number of items",
     [](TreeRecordFields& t) { t.numItems = -1; }, "bad settings"},
    {"more items than the record holds",
     [](TreeRecordFields& t) { t.numItems = 1000; }, "bad settings"},
    {"a negative support", [](TreeRecordFields& t) { t.relSupport = -0.5; },
     "bad settings"},
    {"a support above 1", [](TreeRecordFields& t) { t.relSupport = 1.5; },
     "bad settings"},
    {"a support that is not a number",
     [](TreeRecordFields& t) { t.relSupport = std::nan(""); },
     "bad settings"},
    {"a negative number of transactions",
     [](TreeRecordFields& t) { t.numXacts = -1; }, "bad settings"},
    {"a join flag of 2", [](TreeRecordFields& t) { t.joinsOnly = 2; },
     "bad settings"},
    {"a lazy flag of 2", [](TreeRecordFields& t) { t.lazy = 2; },
     "bad settings"},
    {"a name longer than a name buffer",
     [](TreeRecordFields& t) { t.delIts.assign(MAX_NAME_LENGTH, 'x'); },
     "bad settings"},
    {"an unknown status at the root",
     [](TreeRecordFields& t) { t.roots[3].status = UNADJUSTABLE_AS_YET + 1; },
     "unknown status"},
    {"an unknown status below",
     [](TreeRecordFields& t) { Under(t, 0, 0, 1).status = 200; },
     "unknown status"},
    {"a child flag of 2",
     [](TreeRecordFields& t) { t.roots[4].childFlag = 2; }, "unknown status"},
    {"a hash node of width 0",
     [](TreeRecordFields& t) { HashOf(t, 1).h = 0; },
     "hash node has a bad shape"},
    {"a hash node wider than any tree builds",
     [](TreeRecordFields& t) { HashOf(t, 1).h = (1 << 20) + 2; },
     "hash node has a bad shape"},
    {"more buckets than the width",
     [](TreeRecordFields& t) { HashOf(t, 1).numBuckets = 3; },
     "hash node has a bad shape"},
    {"a negative number of buckets",
     [](TreeRecordFields& t) { HashOf(t, 1).numBuckets = -1; },
     "hash node has a bad shape"},
    {"buckets out of order",
     [](TreeRecordFields& t) {
       std::swap(HashOf(t, 0).buckets[0], HashOf(t, 0).buckets[1]);
     },
     "bucket has a bad shape"},
    {"a bucket repeated",
     [](TreeRecordFields& t) {
       HashOf(t, 0).buckets[1] = HashOf(t, 0).buckets[0];
     },
     "bucket has a bad shape"},
    {"a bucket number at the width",
     [](TreeRecordFields& t) { HashOf(t, 1).buckets[0].k = 2; },
     "bucket has a bad shape"},
    {"a negative bucket number",
     [](TreeRecordFields& t) { HashOf(t, 1).buckets[0].k = -1; },
     "bucket has a bad shape"},
    {"a bucket of logical size 0",
     [](TreeRecordFields& t) { HashOf(t, 1).buckets[0].maxSize = 0; },
     "bucket has a bad shape"},
    {"more nodes than the logical size",
     [](TreeRecordFields& t) { HashOf(t, 0).buckets[0].maxSize = 1; },
     "bucket has a bad shape"},
    {"a negative number of nodes",
     [](TreeRecordFields& t) { HashOf(t, 1).buckets[0].numNodes = -1; },
     "bucket has a bad shape"},
    {"more nodes than the record holds",
     [](TreeRecordFields& t) { HashOf(t, 2).buckets[0].numNodes = 19; },
     "bucket has a bad shape"},
    {"an item in the wrong bucket",
     [](TreeRecordFields& t) { Under(t, 0, 0, 0).item = 3; },
     "wrong bucket"},
    {"an item below its parent",
     [](TreeRecordFields& t) { Under(t, 1, 0, 0).item = 0; }, "out of order"},
    {"an item equal to its parent",
     [](TreeRecordFields& t) { Under(t, 2, 0, 0).item = 2; }, "out of order"},
    {"an item not increasing on the third level",
     [](TreeRecordFields& t) {
       BucketRecord& b = Under(t, 0, 1, 0).child[0].buckets[0];
       b.k = 1;
       b.nodes[0].item = 1;
     },
     "out of order"},
    {"an item past the last",
     [](TreeRecordFields& t) { Under(t, 0, 0, 1).item = 6; }, "out of order"},
    {"a negative item",
     [](TreeRecordFields& t) { Under(t, 0, 0, 0).item = -2; },
     "out of order"},
    {"an item repeated in a bucket",
     [](TreeRecordFields& t) { Under(t, 0, 0, 1).item = 2; }, "out of order"},
};

TEST(TreeRecord, BrokenRulesAreRefused) {
  for (const TreeDamage& d : kTreeDamage) {
    SCOPED_TRACE(d.what);
    TreeRecordFields t = SmallTreeRecord();
    d.apply(t);
    const LoadResult got = LoadWhole(TreeBytes(t), LoadTree);
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find(d.report), std::string::npos) << got.error;
  }
}

// ---- empty arrays ------------------------------------------------------------

// An empty array or set reads into a vector that holds no memory yet (its
// data() is null).
TEST(ByteReader, EmptyArraysAndSetsLoad) {
  ByteWriter w;
  w.Array(std::vector<int>());
  std::vector<int> got;
  ByteReader in(w.Bytes().data(), w.Bytes().size());
  EXPECT_TRUE(in.Array(&got));
  EXPECT_TRUE(got.empty());

  const VerticalForm form = BuildForm({{1}, {1}}, 2);  // item 0 in none
  ASSERT_EQ(form.Of(0).Count(), 0);
  VerticalForm loaded;
  EXPECT_TRUE(LoadWhole(Saved(form), [&](ByteReader* r) {
                return loaded.Load(r, 2);
              }).ok);

  PairCounts every(4);
  every.Set(1, 2, 3);
  PairCounts back;
  EXPECT_TRUE(
      LoadWhole(Saved(every), [&](ByteReader* r) { return back.Load(r); }).ok);
  EXPECT_EQ(back.Get(1, 2), 3);
}

// ---- Checksum64 --------------------------------------------------------------

// A few hundred bytes, not a whole number of words, ending in zeros.
std::vector<unsigned char> ChecksumBuffer() {
  std::mt19937 rng(7);
  std::vector<unsigned char> buf(301);
  for (unsigned char& c : buf) c = static_cast<unsigned char>(rng());
  std::fill(buf.end() - 11, buf.end(), 0);
  return buf;
}

TEST(Checksum64, AnySingleByteChangeChangesTheSum) {
  std::vector<unsigned char> buf = ChecksumBuffer();
  const uint64_t sum = Checksum64(buf.data(), buf.size());
  std::mt19937 rng(8);
  int same = 0;
  for (size_t at = 0; at < buf.size(); at++) {
    const unsigned char flips[] = {0x01, 0x80, 0xFF, 0x5A,
                                   static_cast<unsigned char>(1 + rng() % 255)};
    for (unsigned char flip : flips) {
      buf[at] ^= flip;
      if (Checksum64(buf.data(), buf.size()) == sum && same++ < 5)
        ADD_FAILURE() << "byte " << at << " xor " << int(flip)
                      << " keeps the sum";
      buf[at] ^= flip;
    }
  }
  EXPECT_EQ(Checksum64(buf.data(), buf.size()), sum);
}

TEST(Checksum64, TruncationChangesTheSum) {
  const std::vector<unsigned char> buf = ChecksumBuffer();
  std::set<uint64_t> sums;
  for (size_t n = 0; n <= buf.size(); n++)
    sums.insert(Checksum64(buf.data(), n));
  // Every prefix its own sum, the ones cut among the trailing zeros too.
  EXPECT_EQ(sums.size(), buf.size() + 1);
  const std::vector<unsigned char> zeros(64, 0);
  std::set<uint64_t> zeroSums;
  for (size_t n = 0; n <= zeros.size(); n++)
    zeroSums.insert(Checksum64(zeros.data(), n));
  EXPECT_EQ(zeroSums.size(), zeros.size() + 1);
}

}  // namespace
