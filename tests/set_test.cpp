/*
 * Checks a set of integers from construction through insertion, queries and file records to the
 * abort on misuse. A set holds its items in an array with numItems in use, maxNumItems allocated
 * and activeLow marking where the active part starts. Inserting keeps the items ascending, while
 * building from an array keeps the order given. Two states must be undone before a set is
 * destroyed: a raised activeLow, which the destructor rejects, and a borrowed buffer, which has to
 * be detached. The death tests run a failing statement in a child process and match its report on
 * standard error.
 */
#include "Set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// The result is used as a regular expression, both by the death tests and by the check on a
// refused record.
std::string SetReport(const std::string& expr) {
  return AssertionReport("set/Set", expr);
}

}  // namespace

// ---- constructors ----------------------------------------------------------

TEST(SetConstruct, EmptyWithCapacity) {
  // A negative count falls back to a capacity of 10, while 0 allocates nothing and leaves items
  // null until the first insert.
  struct Case {
    int n;
    int capacity;
  } cases[] = {{5, 5}, {1, 1}, {-3, 10}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    Set s(c.n);
    EXPECT_EQ(s.numItems, 0);
    EXPECT_EQ(s.activeLow, 0);
    EXPECT_EQ(s.maxNumItems, c.capacity);
    EXPECT_EQ(s.items == nullptr, c.capacity == 0);
  }
}

// The values 9, 3, 5 are not sorted by the constructor, so ascending order is up to the caller
// here.
TEST(SetConstruct, FromArrayCopiesInGivenOrder) {
  int a[] = {9, 3, 5};
  Set s(3, a);
  a[0] = 100;  // the set holds its own copy
  EXPECT_EQ(Items(s), (std::vector<int>{9, 3, 5}));
  EXPECT_EQ(s.maxNumItems, 3);
  EXPECT_NE(s.items, a);
}

// A count of zero or less means the array is not read, so null is accepted. The set still gets
// room for 10 items, unlike Set(0), which gets none.
TEST(SetConstruct, FromArrayWithNonPositiveCount) {
  for (int n : {0, -2}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Set s(n, nullptr);
    EXPECT_EQ(s.numItems, 0);
    EXPECT_EQ(s.maxNumItems, 10);
    EXPECT_NE(s.items, nullptr);
  }
}

// Reading stops at the first text that is not a number, so "1 2 x 3" yields two items. The
// expected capacity follows the text length, (length + 1) / 2, which is enough for one-digit
// numbers with single separators: the 9 characters of "12 -3 400" give 5 although only 3 items
// result. Empty text gives 10. A minus sign starts a new number even without a space, so "1-2-3-4"
// gives four items in a capacity of 4.
TEST(SetConstruct, FromString) {
  struct Case {
    const char* text;
    std::vector<int> items;
    int capacity;
  } cases[] = {
      {"", {}, 10},
      {"3 1 2", {3, 1, 2}, 3},
      {"  7\t8 ", {7, 8}, 3},
      {"1 2 x 3", {1, 2}, 4},
      {"x 1", {}, 2},
      {"12 -3 400", {12, -3, 400}, 5},
      {"5", {5}, 1},
      {"1-2-3-4", {1, -2, -3, -4}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    Set s(c.text);
    EXPECT_EQ(Items(s), c.items);
    EXPECT_EQ(s.maxNumItems, c.capacity);
    EXPECT_EQ(s.activeLow, 0);
  }
}

// The capacity of 20 shrinks to 2, the number of items held. Changing the original afterwards
// shows that the two arrays are separate.
TEST(SetConstruct, CopyIsDeepAndSizedToTheItems) {
  Set s(20);
  s.insert(4);
  s.insert(2);
  Set copy(s);
  EXPECT_EQ(Items(copy), (std::vector<int>{2, 4}));
  EXPECT_EQ(copy.maxNumItems, 2);
  EXPECT_NE(copy.items, s.items);
  s.items[0] = 99;
  EXPECT_EQ(copy.items[0], 2);
}

// With no items to size the copy by, the source's capacity is taken over: 7 stays 7 and 0 stays 0.
TEST(SetConstruct, CopyOfEmptyKeepsCapacity) {
  Set withRoom(7);
  Set copy(withRoom);
  EXPECT_EQ(copy.numItems, 0);
  EXPECT_EQ(copy.maxNumItems, 7);

  Set bare(0);
  Set bareCopy(bare);
  EXPECT_EQ(bareCopy.maxNumItems, 0);
  EXPECT_TRUE(bareCopy.insert(1));  // the first insert allocates
  EXPECT_EQ(bareCopy.maxNumItems, 10);
}

// ---- assignment --------------------------------------------------------------

TEST(SetAssign, CopiesItemsAndSizesCapacity) {
  // The target drops from a capacity of 5 to 2, matching the items received and not what it held
  // before.
  int a[] = {1, 2, 3, 4, 5};
  int b[] = {8, 9};
  Set s(5, a);
  Set t(2, b);
  s = t;
  EXPECT_EQ(Items(s), (std::vector<int>{8, 9}));
  EXPECT_EQ(s.maxNumItems, 2);
  EXPECT_NE(s.items, t.items);
  t.items[0] = 0;
  EXPECT_EQ(s.items[0], 8);
}

TEST(SetAssign, SelfAssignmentKeepsItems) {
  int a[] = {1, 6};
  Set s(2, a);
  // An unchanged pointer shows that self-assignment leaves the array in place. Freeing it before
  // copying would destroy the very items to be copied.
  Item* before = s.items;
  Set& self = s;
  s = self;
  EXPECT_EQ(s.items, before);
  EXPECT_EQ(Items(s), (std::vector<int>{1, 6}));
}

// Assigning an empty set leaves a capacity of 0 even though the source had room for 4, whereas the
// copy constructor would keep the 4. The insert afterwards shows that the set can still allocate
// from that state.
TEST(SetAssign, FromEmptySet) {
  int a[] = {1, 6};
  Set s(2, a);
  Set empty(4);
  s = empty;
  EXPECT_EQ(s.numItems, 0);
  EXPECT_EQ(s.maxNumItems, 0);
  EXPECT_TRUE(s.insert(3));
  EXPECT_EQ(Items(s), (std::vector<int>{3}));
}

// ---- insert ------------------------------------------------------------------

TEST(SetInsert, KeepsItemsSortedAndRejectsDuplicates) {
  Set s(0);
  for (int x : {5, 1, 9, 3, 7}) EXPECT_TRUE(s.insert(x)) << x;
  EXPECT_EQ(Items(s), (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_EQ(s.maxNumItems, 10);  // Set(0) allocates 10 on the first insert

  // A rejected duplicate must leave the array where it was, so the pointer is compared as well as
  // the contents.
  Item* before = s.items;
  for (int x : {1, 5, 9}) EXPECT_FALSE(s.insert(x)) << x;
  EXPECT_EQ(Items(s), (std::vector<int>{1, 3, 5, 7, 9}));
  EXPECT_EQ(s.items, before);
}

TEST(SetInsert, GrowsByTenWhenFull) {
  Set s(10);
  // The values go in from 20 down to 0, so each insert lands at the front and shifts everything
  // before it. The eleventh, 0, finds the set full and raises the capacity from 10 to 20.
  for (int x = 10; x >= 0; x--) EXPECT_TRUE(s.insert(2 * x));
  EXPECT_EQ(s.numItems, 11);
  EXPECT_EQ(s.maxNumItems, 20);
  for (int k = 0; k < 11; k++) EXPECT_EQ(s.items[k], 2 * k);
}

TEST(SetInsert, GrowthPlacesItemAtEachPosition) {
  // A full set of 10 gets its 11th item at the front, middle or end.
  struct Case {
    int x;
    // Expected index among 0, 2, ..., 18: five items (0 to 8) are below 9, so it goes to index 5,
    // and 100 goes after all ten.
    int pos;
  } cases[] = {{-1, 0}, {9, 5}, {100, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE("insert " + std::to_string(c.x));
    Set s(10);
    for (int k = 0; k < 10; k++) s.insert(2 * k);
    ASSERT_TRUE(s.insert(c.x));
    ASSERT_EQ(s.numItems, 11);
    EXPECT_EQ(s.maxNumItems, 20);
    EXPECT_EQ(s.items[c.pos], c.x);
    // Strictly ascending order shows that moving to the larger array neither lost nor repeated an
    // item.
    for (int k = 1; k < 11; k++) EXPECT_LT(s.items[k - 1], s.items[k]);
  }
}

TEST(SetInsert, DuplicateIntoFullSetDoesNotGrow) {
  Set s(3);
  // Fills the set to its capacity, so the insert below must find the duplicate before it decides
  // to grow.
  for (int x : {1, 2, 3}) s.insert(x);
  EXPECT_FALSE(s.insert(2));
  EXPECT_EQ(s.maxNumItems, 3);
  EXPECT_EQ(s.numItems, 3);
}

// ---- addElement, subset ------------------------------------------------------

TEST(SetDerived, AddElementAppendsAtTheEnd) {
  int a[] = {2, 5};
  Set s(2, a);
  // Returns a new set, owned by the caller and sized to exactly one more item; the original is
  // unchanged. The item goes at the end without being sorted in, so the result is ascending only
  // if the new item is larger than the last one.
  Set* bigger = s.addElement(8);
  EXPECT_EQ(Items(*bigger), (std::vector<int>{2, 5, 8}));
  EXPECT_EQ(bigger->maxNumItems, 3);
  EXPECT_EQ(Items(s), (std::vector<int>{2, 5}));
  delete bigger;

  Set empty(0);
  Set* one = empty.addElement(4);
  EXPECT_EQ(Items(*one), (std::vector<int>{4}));
  EXPECT_EQ(one->maxNumItems, 1);
  delete one;
}

TEST(SetDerived, Subset) {
  int a[] = {1, 3, 5, 7, 9};
  Set s(5, a);
  // Both i and j are inclusive positions, so (1, 3) takes 3 items. With i one past j the result is
  // an empty set of capacity 0. The caller owns the returned set.
  struct Case {
    int i, j;
    std::vector<int> items;
    int capacity;
  } cases[] = {
      {0, 4, {1, 3, 5, 7, 9}, 5},
      {1, 3, {3, 5, 7}, 3},
      {4, 4, {9}, 1},
      {2, 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("subset(" + std::to_string(c.i) + ", " + std::to_string(c.j) +
                 ")");
    Set* sub = s.subset(c.i, c.j);
    EXPECT_EQ(Items(*sub), c.items);
    EXPECT_EQ(sub->maxNumItems, c.capacity);
    delete sub;
  }
}

// ---- yankOut, putBack --------------------------------------------------------

TEST(SetYank, YankOutAndPutBackRestore) {
  int a[] = {2, 4, 6};
  for (int idx = 0; idx < 3; idx++) {
    SCOPED_TRACE("index " + std::to_string(idx));
    Set s(3, a);
    Item out = -1;
    // Taking an item out leaves the capacity at 3, and that free slot is what lets putBack succeed
    // without allocating. putBack finds the place by value, so no index has to be remembered.
    ASSERT_TRUE(s.yankOut(out, idx));
    EXPECT_EQ(out, a[idx]);
    EXPECT_EQ(s.numItems, 2);
    EXPECT_EQ(s.maxNumItems, 3);
    EXPECT_FALSE(s.member(out));
    ASSERT_TRUE(s.putBack(out));
    EXPECT_EQ(Items(s), (std::vector<int>{2, 4, 6}));
  }
}

TEST(SetYank, YankOutOfRange) {
  int a[] = {2, 4, 6};
  Set s(3, a);
  Item out = 77;
  // Just below, just past and far past the valid positions 0 to 2. A failed call must change
  // neither the set nor the output argument, which keeps its 77.
  for (int idx : {-1, 3, 10}) {
    EXPECT_FALSE(s.yankOut(out, idx)) << idx;
    EXPECT_EQ(out, 77);
    EXPECT_EQ(Items(s), (std::vector<int>{2, 4, 6}));
  }
  Set empty(0);
  EXPECT_FALSE(empty.yankOut(out, 0));
}

// The array is full at 3 items, so putBack refuses 5 and leaves both contents and capacity alone.
TEST(SetYank, PutBackOnFullSetFails) {
  int a[] = {2, 4, 6};
  Set s(3, a);
  EXPECT_FALSE(s.putBack(5));
  EXPECT_EQ(Items(s), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(s.maxNumItems, 3);
  Set bare(0);
  EXPECT_FALSE(bare.putBack(1));  // no growth, unlike insert
}

TEST(SetYank, PutBackKeepsOrderWithoutDuplicateTest) {
  // Room for exactly the three items inserted and the three put back, since putBack does not grow
  // the array.
  Set s(6);
  for (int x : {3, 6, 9}) s.insert(x);
  EXPECT_TRUE(s.putBack(7));
  EXPECT_TRUE(s.putBack(1));
  EXPECT_TRUE(s.putBack(6));  // the equal item stays before the new one
  EXPECT_EQ(Items(s), (std::vector<int>{1, 3, 6, 6, 7, 9}));
}

// ---- queries -----------------------------------------------------------------

TEST(SetQuery, Member) {
  int a[] = {2, 4, 6};
  Set s(3, a);
  // Tries each item held, then values below the first, between two items and above the last.
  struct Case {
    int x;
    bool expected;
  } cases[] = {{2, true}, {4, true}, {6, true}, {1, false},
               {3, false}, {7, false}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(s.member(c.x), c.expected) << c.x;
  Set empty(0);
  EXPECT_FALSE(empty.member(0));
}

// Two operands and the expected truth value, shared by the equality and subset tests, which
// evaluate a == b and a <= b.
struct PairCase {
  std::vector<int> a;
  std::vector<int> b;
  bool expected;
};

std::string Show(const PairCase& c) {
  return "{" + Join(c.a) + "} vs {" + Join(c.b) + "}";
}

TEST(SetQuery, Equality) {
  PairCase cases[] = {
      {{}, {}, true},         {{1, 2}, {1, 2}, true}, {{1, 2}, {1, 3}, false},
      {{1, 2}, {1, 2, 3}, false}, {{1, 2, 3}, {1, 2}, false},
      {{}, {1}, false},
  };
  for (const PairCase& c : cases) {
    // An empty vector gives a count of 0, for which the constructor does not read the pointer;
    // data() may be null then.
    Set a(static_cast<int>(c.a.size()), c.a.data());
    Set b(static_cast<int>(c.b.size()), c.b.data());
    EXPECT_EQ(a == b, c.expected) << Show(c);
  }
}

TEST(SetQuery, SubsetTest) {
  // Items of b without a match are skipped: {1, 5} passes over 2, 3 and 4. In the {2, 2} case the
  // first 2 uses up the one in b, so the second is sought only from 3 onward and fails. The empty
  // set is a subset of everything, itself included.
  PairCase cases[] = {
      {{}, {}, true},
      {{}, {1, 2}, true},
      {{1, 3}, {1, 2, 3}, true},
      {{1, 4}, {1, 2, 3}, false},
      {{1, 2, 3}, {1, 2, 3}, true},
      {{1, 2, 3}, {1, 2}, false},
      {{3}, {1, 2, 3}, true},
      {{0}, {1, 2, 3}, false},
      {{2, 2}, {1, 2, 3}, false},  // one index into s carries over
      {{1, 5}, {1, 2, 3, 4, 5}, true},
      {{1}, {}, false},
  };
  for (const PairCase& c : cases) {
    Set a(static_cast<int>(c.a.size()), c.a.data());
    Set b(static_cast<int>(c.b.size()), c.b.data());
    EXPECT_EQ(a <= b, c.expected) << Show(c);
  }
}

// The first differing position gives the result as a difference: 4 - 2 = 2 for {1, 4} against {1,
// 2}. When one set is a prefix of the other, the difference in length decides: 2 - 3 = -1 for {1,
// 2} against {1, 2, 3}, and 0 - 2 = -2 for the empty set against {5, 6}.
TEST(SetQuery, Compare) {
  struct Case {
    std::vector<int> a;
    std::vector<int> b;
    int expected;
  } cases[] = {
      {{1, 2}, {1, 2, 3}, -1},
      {{1, 2, 3}, {1, 2}, 1},
      {{1, 4}, {1, 2}, 2},
      {{1, 2}, {1, 4}, -2},
      {{}, {}, 0},
      {{}, {5, 6}, -2},
      {{5, 6}, {}, 2},
      {{3, 4}, {3, 4}, 0},
      {{7, 1}, {2, 9}, 5},  // first differing position decides
  };
  for (const auto& c : cases) {
    Set a(static_cast<int>(c.a.size()), c.a.data());
    Set b(static_cast<int>(c.b.size()), c.b.data());
    EXPECT_EQ(compare(a, b), c.expected)
        << "{" << Join(c.a) << "} vs {" << Join(c.b) << "}";
  }
}

// Returns the single item of b that a lacks, so {1, 3} in {1, 2, 3} gives 2. The result is -1 when
// a is not exactly one item shorter, as with equal sets or {1}, and also when the length fits but
// an item is foreign, as with {1, 4}.
TEST(SetQuery, ImmediateSubset) {
  struct Case {
    std::vector<int> a;
    std::vector<int> b;
    int expected;
  } cases[] = {
      {{1, 3}, {1, 2, 3}, 2},
      {{2, 3}, {1, 2, 3}, 1},
      {{1, 2}, {1, 2, 3}, 3},
      {{}, {4}, 4},
      {{1, 4}, {1, 2, 3}, -1},
      {{1, 2}, {1, 2}, -1},
      {{1}, {1, 2, 3}, -1},
  };
  for (const auto& c : cases) {
    Set a(static_cast<int>(c.a.size()), c.a.data());
    Set b(static_cast<int>(c.b.size()), c.b.data());
    EXPECT_EQ(a.ImmediateSubset(b), c.expected)
        << "{" << Join(c.a) << "} in {" << Join(c.b) << "}";
  }
}

// ---- active suffix -------------------------------------------------------------

TEST(SetSuffix, AccessorsSeeTheActivePart) {
  int a[] = {2, 4, 6, 8};
  Set s(4, a);
  // Each call moves the start relative to where it already is: 1 and then 2 put activeLow at 3,
  // leaving just the 8. The final -3 brings it back to 0, which the destructor requires.
  s.suffix(1);
  EXPECT_EQ(s.size(), 3);
  EXPECT_EQ(s.elements(0), 4);
  s.suffix(2);
  EXPECT_EQ(s.size(), 1);
  EXPECT_EQ(s.elements(0), 8);
  s.suffix(-3);
  EXPECT_EQ(s.activeLow, 0);
  EXPECT_EQ(s.size(), 4);
  EXPECT_EQ(s.elements(0), 2);
}

// ---- printing and the binary record ------------------------------------------

TEST(SetPrint, Format) {
  int a[] = {1, 5, 9};
  Set s(3, a);
  std::ostringstream os;
  os << s;
  EXPECT_EQ(os.str(), "num = 3  activeLow = 0: \t1,5,9");

  // The count limits what is read, so only the 1 is taken from the three-element array. Commas
  // stand between items, with none after the last.
  Set one(1, a);
  std::ostringstream os1;
  os1 << one;
  EXPECT_EQ(os1.str(), "num = 1  activeLow = 0: \t1");

  Set empty(0);
  std::ostringstream os0;
  os0 << empty;
  EXPECT_EQ(os0.str(), "num = 0  activeLow = 0: \t");
}

TEST(SetRecord, WriteThenReadBack) {
  TempDir dir;
  std::string path = dir.File("record");
  int a[] = {7, 9};
  Set s(2, a);
  // Three 4-byte words: the count and two items. The extra value and the terminator that
  // WriteToFile appends are not included, which is why the file below has 20 bytes.
  EXPECT_EQ(s.NumBytes(), 12);
  {
    // The inner scope closes the stream, so the data is on file before it is read back.
    std::ofstream out(path, std::ios::binary);
    s.WriteToFile(out, 12);
  }
  EXPECT_EQ(ReadWords(path), (std::vector<int>{2, 7, 9, 12, -1}));
  EXPECT_EQ(ReadFile(path).size(), 20u);

  std::ifstream in(path, std::ios::binary);
  std::string error;
  Set back(in, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(Items(back), (std::vector<int>{7, 9}));
  EXPECT_EQ(back.maxNumItems, 2);
  // Reading stops after the items, at byte 12 of 20. The extra word and the -1 are left for the
  // caller.
  EXPECT_EQ(static_cast<long>(in.tellg()), 12);
}

TEST(SetRecord, ReadsConsecutiveRecords) {
  TempDir dir;
  std::string path = dir.File("records");
  {
    std::ofstream out(path, std::ios::binary);
    int a[] = {1, 2, 3};
    int b[] = {40};
    Set(3, a).WriteToFile(out, 5);
    Set(1, b).WriteToFile(out, 6);
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::vector<int>> sets;
  std::vector<int> extras;
  std::string error;
  for (int k = 0; k < 2; k++) {
    Set s(in, &error);
    // The two words after the items have to be consumed here, or the next Set would take the extra
    // value as its count.
    int tail[2];
    in.read(reinterpret_cast<char*>(tail), sizeof(tail));
    sets.push_back(Items(s));
    extras.push_back(tail[0]);
    EXPECT_EQ(tail[1], -1);
  }
  EXPECT_EQ(sets, (std::vector<std::vector<int>>{{1, 2, 3}, {40}}));
  EXPECT_EQ(extras, (std::vector<int>{5, 6}));
  EXPECT_EQ(error, "");
}

TEST(SetRecord, ReadsATransactionRecordAfterItsId) {
  TempDir dir;
  std::string path = dir.File("xact");
  // The same count and items, but with an id in front and no extra word before the terminator.
  // Once the id has been read, the Set constructor handles this layout too.
  WriteWords(path, {4, 2, 7, 9, -1});
  std::ifstream in(path, std::ios::binary);
  int tid = 0;
  in.read(reinterpret_cast<char*>(&tid), sizeof(tid));
  std::string error;
  Set s(in, &error);
  int terminator = 0;
  in.read(reinterpret_cast<char*>(&terminator), sizeof(terminator));
  EXPECT_EQ(tid, 4);
  EXPECT_EQ(Items(s), (std::vector<int>{7, 9}));
  EXPECT_EQ(terminator, -1);
}

TEST(SetRecord, ShortStreamGivesEmptySetAndFailedStream) {
  TempDir dir;
  // Running out of data is reported through the stream state alone. The second case promises 3
  // items and holds 2; the third promises 1000. In both, the items that were present are dropped,
  // so a caller sees an empty set and not a partial one.
  struct Case {
    const char* what;
    std::vector<int> words;
  } cases[] = {
      {"empty file", {}},
      {"items cut short", {3, 1, 2}},
      {"count far beyond the data", {1000, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.File("short");
    WriteWords(path, c.words);
    std::ifstream in(path, std::ios::binary);
    std::string error;
    Set s(in, &error);
    EXPECT_FALSE(in.good());
    EXPECT_EQ(s.numItems, 0);
    EXPECT_EQ(error, "") << "a short record is not refused";
  }
}

// A set in memory may be empty, but a record may not: a count of 0 is refused like a negative one.
// The error string tells this apart from a short record, although both leave the stream failed and
// the set empty.
TEST(SetRecord, NonPositiveCountIsRefusedWithTheReport) {
  TempDir dir;
  for (int count : {0, -1, -7}) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::string path = dir.File("bad");
    WriteWords(path, {count, 5, 6, -1});
    std::ifstream in(path, std::ios::binary);
    std::string error;
    Set s(in, &error);
    EXPECT_FALSE(in.good());
    EXPECT_EQ(s.numItems, 0);
    // regex_match requires the whole error text to fit the pattern, so anything before or after
    // the report would fail the test.
    EXPECT_TRUE(std::regex_match(error, std::regex(SetReport("numItems > 0"))))
        << error;
  }
}

// ---- views over a caller's buffer ----------------------------------------------

TEST(SetView, NewArrBorrowsAndNullifyDetaches) {
  int buffer[] = {3, 4, 5, 6};
  {
    Set view(0);
    // Points the set at the caller's array without copying and returns the size of a count and its
    // items in bytes: 4 + 3 x 4 = 16. With 0 items, as further down, that is 4.
    EXPECT_EQ(view.newArr(3, buffer + 1), 16);
    EXPECT_EQ(view.items, buffer + 1);
    EXPECT_EQ(view.numItems, 3);
    EXPECT_EQ(view.maxNumItems, 3);
    EXPECT_EQ(view.activeLow, 0);
    EXPECT_TRUE(view.member(5));
    EXPECT_EQ(view.NumBytes(), 16);
    // Drops the pointer without freeing it. This has to come before the destructor, which would
    // otherwise treat the borrowed array as its own.
    view.Nullify();
    EXPECT_EQ(view.items, nullptr);
  }  // destroying the view must not release the stack buffer
  EXPECT_EQ(buffer[1], 4);

  Set view(0);
  EXPECT_EQ(view.newArr(0, buffer), 4);
  EXPECT_EQ(view.size(), 0);
  view.Nullify();
}

TEST(SetView, NewArrResetsActiveSuffix) {
  int buffer[] = {1, 2, 3};
  Set view(0);
  view.newArr(3, buffer);
  view.suffix(2);
  // The view still has activeLow at 2 from the buffer before. Pointing it at a new one must reset
  // that, so that elements(0) is the 2 at the start of the new range.
  view.newArr(2, buffer + 1);
  EXPECT_EQ(view.activeLow, 0);
  EXPECT_EQ(view.elements(0), 2);
  view.Nullify();
}

// For an array the set owns, in contrast to Nullify, which only lets go of the pointer. Clearing
// items is what allows the second call and the destructor to run without freeing twice.
TEST(SetView, DeleteArrReleasesAndClears) {
  int a[] = {1, 2};
  Set s(2, a);
  s.DeleteArr();
  EXPECT_EQ(s.items, nullptr);
  s.DeleteArr();  // a second call is harmless
  EXPECT_EQ(s.items, nullptr);
}

// ---- checks on the active suffix -----------------------------------------------

// Every operation but the accessors refuses a set whose active part does not
// start at 0.
TEST(SetDeathTest, OperationsRequireInactiveSuffix) {
  // Each statement builds its own set, because it runs in a child process that is expected to die,
  // leaving the array here unaffected.
  int a[] = {1, 2, 3};
  const std::string notActive = SetReport("!activeLow");
  EXPECT_DEATH({ Set s(3, a); s.suffix(1); s.insert(5); }, notActive);
  EXPECT_DEATH({ Set s(3, a); s.suffix(1); delete s.subset(0, 1); }, notActive);
  EXPECT_DEATH({ Set s(3, a); s.suffix(1); delete s.addElement(9); }, notActive);
  EXPECT_DEATH(
      {
        Set s(3, a);
        s.suffix(1);
        Item out;
        s.yankOut(out, 0);
      },
      notActive);
  EXPECT_DEATH({ Set s(3, a); s.suffix(1); s.putBack(0); }, notActive);
  EXPECT_DEATH({ Set s(3, a); s.suffix(1); s.member(2); }, notActive);
  // The destructor: a descent left undone is caught when the set goes.
  EXPECT_DEATH({ Set s(3, a); s.suffix(2); }, notActive);
}

TEST(SetDeathTest, BinaryOperationsCheckBothOperands) {
  int a[] = {1, 2, 3};
  const std::string both = SetReport("!(activeLow || s.activeLow)");
  // Raises activeLow on one operand at a time, so a check that covered just the left or just the
  // right one would be noticed.
  for (int which = 0; which < 2; which++) {
    SCOPED_TRACE(which == 0 ? "left operand" : "right operand");
    EXPECT_DEATH(
        {
          Set l(3, a);
          Set r(3, a);
          (which == 0 ? l : r).suffix(1);
          l = r;
        },
        both);
    EXPECT_DEATH(
        {
          Set l(3, a);
          Set r(3, a);
          (which == 0 ? l : r).suffix(1);
          (void)(l == r);
        },
        both);
    EXPECT_DEATH(
        {
          Set l(3, a);
          Set r(3, a);
          (which == 0 ? l : r).suffix(1);
          (void)(l <= r);
        },
        both);
    // compare takes both sets as parameters, so its report names s1 and s2 where the operators
    // name their own activeLow and that of s.
    EXPECT_DEATH(
        {
          Set l(3, a);
          Set r(3, a);
          (which == 0 ? l : r).suffix(1);
          compare(l, r);
        },
        SetReport("!(s1.activeLow || s2.activeLow)"));
  }
}

TEST(SetDeathTest, CopyRequiresInactiveSource) {
  int a[] = {1, 2, 3};
  // Only the source is tested, as the set under construction has no earlier suffix.
  EXPECT_DEATH(
      {
        Set s(3, a);
        s.suffix(1);
        Set copy(s);
      },
      SetReport("!s.activeLow"));
}

TEST(SetDeathTest, ReportGoesToStandardErrorAsOneLine) {
  int a[] = {1, 2, 3};
  // The anchors make this pattern cover the entire output: one report, one newline and nothing
  // else. The line number is matched as digits so that edits to the set's source do not break the
  // test.
  EXPECT_DEATH({ Set s(3, a); s.suffix(1); s.member(2); },
               "^set/Set:[0-9]+: failed assertion `!activeLow'\n$");
}
