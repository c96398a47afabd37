/*
 * Checks transaction-id lists kept in files, and the block collection that holds one such list per
 * item, against files and counts worked out independently. A list is opened for writing, collects
 * ids in a cache that is flushed to its file, is closed, and is then reopened with Reset or Open
 * and read until END_LIST. The collection is fed whole transactions, closes its lists in
 * WriteInfoToDisk, and later finds the support of itemsets by intersecting lists. Failures are
 * kept as text inside the list, or handed back through an error string, so the tests compare exact
 * messages and check that nothing reaches standard error.
 */
#include "tid-list.h"
#include "tidlist-colln.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Writes ids through a list with a write cache of cacheBytes, then closes it.
// Returns the list's failure ("" for none); Close says the same.
std::string WriteList(const std::string& path, const std::vector<int>& ids,
                      int cacheBytes) {
  // The last argument opens the list for writing. With a cache of 4 bytes each id causes a flush
  // of its own, while with 4096 bytes a short list reaches the file no earlier than Close.
  TIDList list(path.c_str(), cacheBytes, true);
  for (int id : ids) list.WriteTID(id);
  const bool closed = list.Close();
  // Close, Error and Failed are three views of one state and must agree whether or not the writing
  // worked. The checks sit here so that each test using this helper repeats them.
  EXPECT_EQ(closed, list.Error().empty());
  EXPECT_EQ(list.Failed(), !list.Error().empty());
  return list.Error();
}

// Runs body, which returns a failure report, and checks that it printed
// nothing.
template <typename Body>
std::string QuietFailure(Body body) {
  // Google Test allows one capture of a stream at a time, so body must not capture standard error
  // itself. It may use EXPECT checks, whose failures are printed elsewhere.
  testing::internal::CaptureStderr();
  std::string failure = body();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  return failure;
}

// Whether text starts with prefix.
bool StartsWith(const std::string& text, const std::string& prefix) {
  // With a start position of 0, rfind can match at index 0 and nowhere else, so it doesn't search
  // the rest of the text.
  return text.rfind(prefix, 0) == 0;
}

// Every id up to the first END_LIST.
std::vector<int> ReadAll(TIDList& list) {
  // The list must already be open for reading, and it is left at its end but still open. A failed
  // list also yields END_LIST, so an empty result doesn't tell an empty list from a failed one;
  // look at Error for that.
  std::vector<int> ids;
  for (TIDType t = list.ReadNextTID(); t != END_LIST; t = list.ReadNextTID())
    ids.push_back(t);
  return ids;
}

// The reference answer for one item: the indices of the transactions that hold it, in ascending
// order, which is the order in which the lists are written. An item listed twice in a transaction
// would give its index twice.
std::vector<int> ListOfItem(const Xacts& xacts, int item) {
  std::vector<int> ids;
  for (size_t t = 0; t < xacts.size(); t++)
    for (int x : xacts[t])
      if (x == item) ids.push_back(static_cast<int>(t));
  return ids;
}

}  // namespace

// ---- names -----------------------------------------------------------------

TEST(TIDListName, FormsNamesAndRefusesOnesThatDoNotFit) {
  // A b of -1 leaves out the second number, while 0 is a real number and is kept. The long cases
  // sit on both sides of the limit of 199 characters plus the terminating zero: 197 + ".5" makes
  // 199 and fits, 197 + ".10" makes 200 and doesn't; likewise 195 + ".1.2" fits and 196 + ".1.2"
  // doesn't.
  struct Case {
    std::string prefix;
    int a, b;
    bool fits;
    std::string name;
  } cases[] = {
      {"/d/b0.t", 17, -1, true, "/d/b0.t.17"},
      {"p", 3, 7, true, "p.3.7"},
      {"p", 0, 0, true, "p.0.0"},
      {std::string(197, 'x'), 5, -1, true, std::string(197, 'x') + ".5"},
      {std::string(197, 'x'), 10, -1, false, ""},
      {std::string(195, 'x'), 1, 2, true, std::string(195, 'x') + ".1.2"},
      {std::string(196, 'x'), 1, 2, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix.substr(0, 10) + " a=" + std::to_string(c.a) +
                 " b=" + std::to_string(c.b));
    char buf[MAX_NAME_LENGTH];
    ASSERT_EQ(FormTIDListName(buf, c.prefix.c_str(), c.a, c.b), c.fits);
    // After a refusal the buffer's content is left unchecked, so callers can't count on what it
    // holds then.
    if (c.fits) {
      EXPECT_EQ(std::string(buf), c.name);
    }
  }
}

TEST(TIDListName, PrefixConstructorNamesTheList) {
  TempDir dir;
  std::string prefix = dir.File("b2.t");
  // The two trailing numbers are put together with the prefix as in FormTIDListName, so the -1
  // again means a name with one number.
  TIDList list(prefix.c_str(), 4096, true, 9, -1);
  EXPECT_EQ(std::string(list.FileName()), prefix + ".9");
  TIDList pair(prefix.c_str(), 4096, true, 9, 4);
  EXPECT_EQ(std::string(pair.FileName()), prefix + ".9.4");
}

TEST(TIDListName, TooLongNameIsAFailureAndTheListStaysUnnamed) {
  // Five characters and MAX_NAME_LENGTH more, so the name is too long whatever follows. The list
  // can't store it, yet the report must still quote it in full.
  std::string name = "/tmp/" + std::string(MAX_NAME_LENGTH, 'n');
  EXPECT_EQ(QuietFailure([&] {
              TIDList list(name.c_str(), 4096, true);
              EXPECT_STREQ(list.FileName(), "");
              list.WriteTID(1);  // dropped
              EXPECT_FALSE(list.Close());
              return list.Error();
            }),
            "TID-list file name too long: " + name +
                ": the name does not fit in 199 characters");
  // The prefix alone would fit with its 197 characters; ".12" brings it to 200, one too many. The
  // report quotes the prefix, as no complete name was ever formed.
  std::string prefix(197, 'p');
  EXPECT_EQ(QuietFailure([&] {
              TIDList list(prefix.c_str(), 4096, true, 12, -1);
              return list.Error();
            }),
            "TID-list file name too long, prefix " + prefix +
                ": the name does not fit in 199 characters");
}

// ---- writing and reading back ----------------------------------------------

TEST(TIDList, RoundTripsListsOfEverySize) {
  // 256000 ids fill one read cache of 1024000 bytes exactly.
  struct Case {
    // The sizes lie around the points where reading has to refill its cache. At exactly 256000 ids
    // the cache is used up just as the file ends, so the reader has to learn from a further read
    // that nothing follows; at 256001 that further read brings a single id.
    const char* what;
    int numIds;
    int writeCacheBytes;
  } cases[] = {
      {"empty", 0, 4096},
      {"one id", 1, 4096},
      {"two ids, write cache of one id", 2, 4},
      {"several write flushes", 5000, 4096},
      {"one id short of a read cache-full", 255999, 1024000},
      {"exactly a read cache-full", 256000, 1024000},
      {"one id past a read cache-full", 256001, 1024000},
      {"more than two read cache-fulls", 600000, 40960},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.File("list");
    std::vector<int> ids = Range(c.numIds, 3, 2);
    WriteList(path, ids, c.writeCacheBytes);
    // The file is compared before any list reads it, so an error in writing isn't mistaken for one
    // in reading.
    EXPECT_EQ(ReadWords(path), ids) << "file content";

    // A list that has never seen the file reads it in cache-fulls of
    // 1024000 bytes.
    TIDList fresh(path.c_str(), 0, false);
    // The first argument starts at the beginning of the file and the second selects reading. This
    // object didn't write the file and so has no recorded size, which is why the full read cache
    // is expected below even for an empty list.
    fresh.Open(true, true, -1);
    EXPECT_EQ(fresh.MaxCacheSize(), TIDLIST_READ_CACHE_BYTES);
    // Peeking has to work before the first ReadNextTID, so the cache must be filled by then. For
    // the empty list there is no ids[0] to look at, hence the choice.
    EXPECT_EQ(fresh.PeekNextTID(), c.numIds > 0 ? ids[0] : END_LIST);
    EXPECT_EQ(ReadAll(fresh), ids);
    EXPECT_EQ(fresh.ReadNextTID(), END_LIST) << "exhausted list stays so";
    EXPECT_EQ(fresh.ReadNextTID(), END_LIST);
    fresh.Close();

    // Read again from the start after a Reset.
    fresh.Reset();
    EXPECT_EQ(ReadAll(fresh), ids) << "after Reset";
    fresh.Close();
  }
}

// A list that wrote its file knows the size and takes a read cache of the file plus one id, capped
// at 1024000 bytes. So 0 ids give 4 bytes, 1 gives 8 and 7 give 28 + 4 = 32; 255999 ids give
// 1023996 + 4, just the cap, and 300000 would need 1200004 and are held to it.
TEST(TIDList, KnownSizeGivesAWholeFileReadCache) {
  struct Case {
    int numIds;
    int cacheBytes;  // read cache after Reset
  } cases[] = {
      {0, 4}, {1, 8}, {7, 32}, {255999, 1024000}, {300000, 1024000},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("ids " + std::to_string(c.numIds));
    std::string path = dir.File("list");
    std::vector<int> ids = Range(c.numIds);
    // None of the sizes above zero is a multiple of the 1024 ids that fill this write cache, so
    // Close has ids left to flush and records a size. An exact multiple would leave the size at
    // -1.
    TIDList list(path.c_str(), 4096, true);
    for (int id : ids) list.WriteTID(id);
    list.Close();
    EXPECT_EQ(list.FileSize(), 4 * c.numIds);
    list.Reset();
    EXPECT_EQ(list.MaxCacheSize(), c.cacheBytes);
    EXPECT_EQ(ReadAll(list), ids);
    list.Close();
  }
}

TEST(TIDList, SingleIdThenEndList) {
  TempDir dir;
  std::string path = dir.File("one");
  WriteList(path, {42}, 4096);
  TIDList list(path.c_str(), 0, false);
  list.Open(true, true, -1);
  EXPECT_EQ(list.PeekNextTID(), 42);
  EXPECT_EQ(list.PeekNextTID(), 42) << "peeking does not consume";
  EXPECT_EQ(list.ReadNextTID(), 42);
  // Once the last id is consumed, peeking must report the end and not the id still lying in the
  // cache.
  EXPECT_EQ(list.PeekNextTID(), END_LIST);
  EXPECT_EQ(list.ReadNextTID(), END_LIST);
  list.Close();
}

TEST(TIDList, EmptyListLeavesAnEmptyFileAndReadsAsEndList) {
  TempDir dir;
  std::string path = dir.File("empty");
  TIDList list(path.c_str(), 4096, true);
  // Nothing was written, so no flush has created the file yet; Close must do that. Without it a
  // later reader would fail with a missing file where it should find an empty list.
  list.Close();
  ASSERT_TRUE(FileExists(path)) << "a list with no ids still has its file";
  EXPECT_EQ(ReadFile(path).size(), 0u);
  EXPECT_EQ(list.FileSize(), 0);
  // With the size recorded as 0, reading goes through the smallest cache, the 4 bytes from the
  // size table above.
  list.Reset();
  EXPECT_EQ(list.PeekNextTID(), END_LIST);
  EXPECT_EQ(list.ReadNextTID(), END_LIST);
  list.Close();
}

// 1024 ids of 4 bytes fill the 4096-byte cache exactly, so the last WriteTID flushes and Close
// finds an empty cache. FileSize then stays at -1 for unknown, and Reset falls back to the full
// read cache instead of one of 4100 bytes. Code that uses FileSize must be ready for that -1.
TEST(TIDList, ExactCacheFullIsFlushedAtOnceAndRecordsNoSize) {
  TempDir dir;
  std::string path = dir.File("full");
  std::vector<int> ids = Range(1024);  // 4096 bytes
  TIDList list(path.c_str(), 4096, true);
  for (int id : ids) list.WriteTID(id);
  EXPECT_EQ(ReadWords(path), ids) << "flushed by the last WriteTID";
  list.Close();
  EXPECT_EQ(ReadWords(path), ids) << "Close writes nothing more";
  EXPECT_EQ(list.FileSize(), -1);
  list.Reset();
  EXPECT_EQ(list.MaxCacheSize(), TIDLIST_READ_CACHE_BYTES);
  EXPECT_EQ(ReadAll(list), ids);
  list.Close();
}

// The first flush of a session replaces the old content and the later ones append to it. Ten old
// ids are longer than the new lists, so an overwrite in place would leave a visible tail.
TEST(TIDList, WriteSessionReplacesAStaleFile) {
  TempDir dir;
  std::string path = dir.File("stale");
  WriteWords(path, Range(10, 100));
  WriteList(path, {1, 2, 3}, 4096);
  EXPECT_EQ(ReadWords(path), (std::vector<int>{1, 2, 3}));
  // A session with no ids must still empty the old file, or the previous run's ids would pass for
  // this one's.
  WriteList(path, {}, 4096);
  EXPECT_EQ(ReadWords(path), std::vector<int>{});
  // Also when the first flush comes from a full cache.
  WriteWords(path, Range(10, 100));
  // The cache holds one id, so there are two flushes: 5 must replace the old file and 6 must be
  // added after it. Replacing at each flush would leave just 6.
  WriteList(path, {5, 6}, 4);
  EXPECT_EQ(ReadWords(path), (std::vector<int>{5, 6}));
}

TEST(TIDList, OpeningForWritingAgainRecordsTheNewSize) {
  TempDir dir;
  std::string path = dir.File("again");
  TIDList list(path.c_str(), 4096, true);
  for (int id : {1, 2, 3}) list.WriteTID(id);
  list.Close();
  ASSERT_EQ(list.FileSize(), 12);

  // The recorded size has to grow from 12 by two ids of 4 bytes to 20. It also decides how much
  // the next Reset reads, so a size of 8 for the new ids alone would cut the list short.
  list.Open(false, false, -1);  // append
  for (int id : {4, 5}) list.WriteTID(id);
  list.Close();
  EXPECT_EQ(list.FileSize(), 20);
  EXPECT_EQ(ReadWords(path), (std::vector<int>{1, 2, 3, 4, 5}));
  list.Reset();
  EXPECT_EQ(ReadAll(list), (std::vector<int>{1, 2, 3, 4, 5}));
  list.Close();

  // Here the size must start again from nothing: 4 bytes for one id, not 20 + 4.
  list.Open(true, false, -1);  // rewrite from the start
  list.WriteTID(9);
  list.Close();
  EXPECT_EQ(list.FileSize(), 4);
  EXPECT_EQ(ReadWords(path), (std::vector<int>{9}));
}

TEST(TIDList, OpeningAListBeingWrittenKeepsItsIds) {
  TempDir dir;
  std::string path = dir.File("open");
  TIDList list(path.c_str(), 4096, true);
  for (int id : {7, 8}) list.WriteTID(id);
  // There is no Close before this. The two ids are still in the cache, 8 of 4096 bytes, so Reset
  // must finish the write session before it opens the file for reading, or they would be lost.
  list.Reset();
  EXPECT_EQ(ReadAll(list), (std::vector<int>{7, 8}));
  list.Close();
}

TEST(TIDList, CloseOnAListNotOpenChangesNothing) {
  TIDList blank;
  EXPECT_FALSE(blank.BeingUsed());
  // Closing a list that was never given a name or opened counts as success, so cleanup code may
  // close without asking first.
  EXPECT_TRUE(blank.Close());
  EXPECT_FALSE(blank.BeingUsed());

  TempDir dir;
  std::string path = dir.File("closed");
  TIDList list(path.c_str(), 4096, true);
  list.WriteTID(1);
  EXPECT_TRUE(list.Close());
  EXPECT_FALSE(list.BeingUsed());
  WriteWords(path, {5, 6, 7});  // changed behind the list's back
  // Were the second Close to flush or to empty the file again, these three ids would vanish. The
  // recorded size stays that of the one id the list wrote itself, 4 bytes, and doesn't follow the
  // changed file.
  EXPECT_TRUE(list.Close());
  EXPECT_EQ(ReadWords(path), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(list.FileSize(), 4);
}

TEST(TIDList, StatesAfterInitOpenAndClose) {
  TempDir dir;
  std::string path = dir.File("states");
  TIDList writer(path.c_str(), 4096, true);
  EXPECT_TRUE(writer.BeingUsed());
  EXPECT_FALSE(writer.BeingRead());
  EXPECT_EQ(writer.MaxCacheSize(), 4096);
  // Closing leaves an empty file behind, so the reader below has something to open and sees an
  // ended list, not a failure.
  writer.Close();
  TIDList reader(path.c_str(), 4096, false);
  EXPECT_TRUE(reader.BeingUsed());
  EXPECT_TRUE(reader.BeingRead());
  EXPECT_EQ(reader.PeekNextTID(), END_LIST);
  reader.Close();
  EXPECT_FALSE(reader.BeingUsed());
}

// Lists are data: no execute bits, whatever the mask.
TEST(TIDList, NewFilesGetPermissionBits0664UnderAClearedMask) {
  TempDir dir;
  std::string path = dir.File("mode");
  {
    // The mask has to be cleared while the file is created, since that is when its permission bits
    // are set. With no mask in the way the bits are just those the list asked for.
    ClearedUmask cleared;
    WriteList(path, {1}, 4096);
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask 0777 strips the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST(TIDList, ChainLinkOwnsItsListAndTheRestOfTheChain) {
  TempDir dir;
  std::string path = dir.File("link");
  // A new link already holds a blank, unopened list; Init then names that list and opens it.
  // Deleting the head must release the lists and the links behind it.
  TIDList_HTEntry* head = new TIDList_HTEntry();
  EXPECT_FALSE(head->tidListptr->BeingUsed());
  head->Init(path.c_str(), 4096, true);
  head->tidListptr->WriteTID(3);
  head->tidListptr->Close();
  EXPECT_EQ(ReadWords(path), std::vector<int>{3});
  // A long chain is released without deep recursion (the sanitizer build
  // would report a leak or a stack overflow).
  TIDList_HTEntry* tail = head;
  for (int k = 0; k < 50000; k++) {
    tail->next = new TIDList_HTEntry();
    tail = tail->next;
  }
  // This list shares the head's file and is still open for writing when the chain is deleted.
  // Opening alone hasn't emptied the file, and destruction neither flushes nor replaces it, so the
  // 3 written earlier must survive. Ids not yet flushed are lost unless the owner calls Close
  // first.
  tail->Init(path.c_str(), 4096, true);  // an open list with a cache
  delete head;
  EXPECT_EQ(ReadWords(path), std::vector<int>{3}) << "destroying leaves files";
}

// ---- I/O failures ----------------------------------------------------------

TEST(TIDList, IOFailuresNameTheFileAndReasonAndEndTheList) {
  TempDir dir;
  std::string missing = dir.File("no/such/list");
  EXPECT_EQ(QuietFailure([&] {
              // Neither the constructor nor Reset can return a status, so the failure is stored
              // and shows up as END_LIST on reading and false from Close.
              TIDList list(missing.c_str(), 0, false);
              list.Reset();
              EXPECT_EQ(list.ReadNextTID(), END_LIST);
              EXPECT_FALSE(list.Close());
              return list.Error();
            }),
            "Cannot open TID-list file " + missing +
                ": No such file or directory");
  // Two ids don't fill 4096 bytes, so this failure arises in Close; with the 4-byte cache of the
  // next check it arises in the first WriteTID. The report must be the same for both.
  EXPECT_EQ(QuietFailure([&] { return WriteList(missing, {1, 2}, 4096); }),
            "Cannot open TID-list file " + missing +
                ": No such file or directory");
  // A full cache is flushed inside WriteTID; the ids after it are dropped.
  EXPECT_EQ(QuietFailure([&] { return WriteList(missing, {1, 2}, 4); }),
            "Cannot open TID-list file " + missing +
                ": No such file or directory");
  // The list's directory is a directory, not a file.
  EXPECT_TRUE(StartsWith(
      QuietFailure([&] { return WriteList(dir.path(), {1}, 4096); }),
      "Cannot open TID-list file " + dir.path() + ": "));
}

// A failure belongs to the list that met it, and only until the list is
// opened again.
TEST(TIDList, AFailureIsTheListsOwnUntilItIsOpenedAgain) {
  TempDir dir;
  const std::string missingDir = dir.File("later");
  const std::string failing = missingDir + "/list";
  const std::string report =
      "Cannot open TID-list file " + failing + ": No such file or directory";
  TIDList bad(failing.c_str(), 4, true);
  bad.WriteTID(1);  // the full cache's flush fails
  bad.WriteTID(2);  // dropped
  EXPECT_EQ(bad.Error(), report);

  // Another list goes on as if nothing happened.
  const std::string good = dir.File("good");
  EXPECT_EQ(WriteList(good, {4, 5, 6}, 4), "");
  TIDList reader(good.c_str(), 0, false);
  reader.Reset();
  EXPECT_EQ(ReadAll(reader), (std::vector<int>{4, 5, 6}));
  EXPECT_FALSE(reader.Failed());
  reader.Close();

  // The directory appears. Opening the list while it is still written
  // closes it first: the failed session stays failed and reads as ended.
  ASSERT_EQ(mkdir(missingDir.c_str(), 0777), 0);
  bad.Reset();
  EXPECT_EQ(bad.Error(), report) << "the first failure is the one kept";
  EXPECT_EQ(bad.ReadNextTID(), END_LIST);
  EXPECT_FALSE(bad.Close());
  // The next session starts without it.
  bad.Open(true, false, -1);
  EXPECT_FALSE(bad.Failed());
  for (int id : {7, 8}) bad.WriteTID(id);
  EXPECT_TRUE(bad.Close());
  bad.Reset();
  EXPECT_EQ(ReadAll(bad), (std::vector<int>{7, 8}));
  EXPECT_TRUE(bad.Close());
}

TEST(TIDList, ShortReadsAreFailures) {
  TempDir dir;
  std::string path = dir.File("cut");
  // A file that ends inside an id.
  WriteFile(path, std::string(6, '\1'));
  EXPECT_TRUE(StartsWith(QuietFailure([&] {
                           TIDList list(path.c_str(), 0, false);
                           list.Reset();
                           EXPECT_EQ(list.ReadNextTID(), END_LIST);
                           return list.Error();
                         }),
                         "Cannot read TID-list file " + path + ": short read"));
  // A file that shrank below the size the list recorded.
  EXPECT_TRUE(StartsWith(QuietFailure([&] {
                           // The same object has to write and read, because it carries the
                           // recorded size: ten ids make 40 bytes, and the file is then cut to 16.
                           // A new list would have no size to compare with and would take four ids
                           // for the full list.
                           TIDList list(path.c_str(), 4096, true);
                           for (int id : Range(10)) list.WriteTID(id);
                           EXPECT_TRUE(list.Close());
                           WriteWords(path, Range(4));
                           list.Reset();
                           EXPECT_EQ(list.ReadNextTID(), END_LIST);
                           return list.Error();
                         }),
                         "Cannot read TID-list file " + path + ": short read"));
}

// ---- block collection: names -----------------------------------------------

TEST(TIDListColln, NamesListsWithOneSlashAfterTheDirectory) {
  // Trailing slashes are reduced to one, and a bare "/" must stay the root directory rather than
  // become an empty name. The item number is added behind this prefix by each list.
  struct Case {
    const char* dir;
    int block;
    const char* prefix;
  } cases[] = {
      {"/x/y", 3, "/x/y/b3.t"},
      {"/x/y/", 3, "/x/y/b3.t"},
      {"/x/y//", 0, "/x/y/b0.t"},
      {"/", 12, "/b12.t"},
      {"rel", 1, "rel/b1.t"},
  };
  // The collection takes one buffer size per list, so the array must have as many entries as the
  // first constructor argument.
  int bufSizes[20];
  for (int& s : bufSizes) s = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::string error;
    // The false opens the collection for reading, which checks no directory, so these made-up
    // paths needn't exist.
    TIDListColln blk(20, c.block, c.dir, bufSizes, false, "data.blk", &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(std::string(blk.FileNamePrefix()), c.prefix);
    EXPECT_EQ(std::string(blk.List(17).FileName()),
              std::string(c.prefix) + ".17");
    EXPECT_EQ(blk.NumBlk(), c.block);
    EXPECT_EQ(std::string(blk.DataFile()), "data.blk");
    EXPECT_EQ(blk.NextBlk(), nullptr);
    EXPECT_EQ(blk.PrevBlk(), nullptr);
  }
}

TEST(TIDListColln, UnusableDirectoryOrNamesAreFailures) {
  TempDir dir;
  int bufSizes[3] = {1, 1, 1};
  std::string missing = dir.File("absent");
  std::string file = dir.File("plain");
  WriteFile(file, "x");
  // This is 195 characters, and "/b0.t" alone brings it to 200, so no item number could fit any
  // more.
  std::string longDir = "/tmp/" + std::string(190, 'd');
  std::string longData(MAX_NAME_LENGTH, 'f');
  struct Case {
    std::string dir;
    bool write;
    std::string datafile;
    std::string failure;
  } cases[] = {
      {missing, true, "d",
       "Cannot write TID-lists into directory " + missing +
           ": No such file or directory"},
      {file, true, "d",
       "Cannot write TID-lists into directory " + file + ": Not a directory"},
      {longDir, false, "d",
       "TID-list directory name too long: " + longDir +
           ": the list names do not fit in 199 characters"},
      {dir.path(), false, longData,
       "Block file name too long: " + longData +
           ": the name does not fit in 199 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(QuietFailure([&] {
                std::string error;
                TIDListColln blk(3, 0, c.dir.c_str(), bufSizes, c.write,
                                 c.datafile.c_str(), &error);
                return error;
              }),
              c.failure);
  }
}

// ---- block collection: writing and counting --------------------------------

namespace {

// A block written into a temp directory: its transaction file and lists.
class WrittenBlock {
 public:
  // The order matters: the collection is opened for writing, gets the transactions in index order
  // so that the lists come out ascending, and then WriteInfoToDisk closes the lists, which flushes
  // what is left in their caches. Before that last call the files may be incomplete.
  WrittenBlock(const Xacts& xacts, int numItems, int bufUnits)
      : xacts_(xacts), numItems_(numItems) {
    dataFile_ = dir_.File("data.blk");
    WriteXactFile(dataFile_, xacts);
    std::vector<int> bufSizes(numItems, bufUnits);
    std::string error;
    blk_ = new TIDListColln(numItems, 4, dir_.path().c_str(), bufSizes.data(),
                            true, dataFile_.c_str(), &error);
    // The checks here must be EXPECT ones, because the ASSERT macros return from the function and
    // can't be used in a constructor.
    EXPECT_EQ(error, "");
    for (size_t t = 0; t < xacts.size(); t++) {
      Set xact(static_cast<int>(xacts[t].size()), xacts[t].data());
      EXPECT_TRUE(blk_->WriteXact(&xact, static_cast<int>(t), &error))
          << error;
    }
    EXPECT_TRUE(blk_->WriteInfoToDisk(nullptr, &error)) << error;
  }
  // The collection goes first and dir_ after it, as members are destroyed once this body is done.
  ~WrittenBlock() { delete blk_; }
  // A copy would hold the same blk_ and delete it a second time.
  WrittenBlock(const WrittenBlock&) = delete;
  WrittenBlock& operator=(const WrittenBlock&) = delete;

  TIDListColln& blk() { return *blk_; }
  const std::string& dir() const { return dir_.path(); }
  const std::string& dataFile() const { return dataFile_; }
  // A collection that reads the lists written above, as a later run would.
  TIDListColln* Reader() const {
    // The caller must delete the result. The block number 4 and the directory have to match those
    // of the writer, since the file names are built from them. The buffer sizes needn't match.
    std::vector<int> bufSizes(numItems_, 1);
    std::string error;
    TIDListColln* reader =
        new TIDListColln(numItems_, 4, dir_.path().c_str(), bufSizes.data(),
                         false, dataFile_.c_str(), &error);
    EXPECT_EQ(error, "");
    return reader;
  }

 private:
  TempDir dir_;
  Xacts xacts_;
  int numItems_;
  std::string dataFile_;
  TIDListColln* blk_;
};

struct Batch {
  std::vector<Set*> sets;
  // The batch owns its sets, so pointers taken from it must not be used after it is gone. It has
  // no guard against copying; pass sets.data() instead.
  ~Batch() {
    for (Set* s : sets) delete s;
  }
  void Add(const Itemset& items) {
    sets.push_back(new Set(static_cast<int>(items.size()), items.data()));
  }
};

}  // namespace

TEST(TIDListColln, WritesOneListPerItemInTransactionOrder) {
  // Transaction 3 is empty and still uses up its id, so item 2 gets 0, 2 and 4. Item 3 occurs
  // nowhere and must have an empty file all the same.
  Xacts xacts = {{0, 2}, {1}, {0, 1, 2}, {}, {2}};
  WrittenBlock w(xacts, 4, 1);
  for (int item = 0; item < 4; item++) {
    SCOPED_TRACE("item " + std::to_string(item));
    std::string path = w.dir() + "/b4.t." + std::to_string(item);
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(ReadWords(path), ListOfItem(xacts, item));
    EXPECT_FALSE(w.blk().List(item).BeingUsed()) << "closed after writing";
  }
}

TEST(TIDListColln, CountByIntersectionAgreesWithTheTreeAndBruteForce) {
  struct Case {
    unsigned seed;
    int numXacts;
    int numItems;   // items that may occur
    int extra;      // further items that never occur in the block
    double density;
    int bufUnits;   // write cache per list in units of 1024 bytes
  } cases[] = {
      {1, 50, 6, 2, 0.3, 1},
      {2, 700, 10, 1, 0.25, 1},  // several write flushes per list
      {3, 400, 15, 3, 0.1, 2},
      {4, 1, 5, 0, 0.5, 1},
      {5, 0, 4, 1, 0.5, 1},      // an empty block
      {6, 300, 8, 0, 0.45, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    Xacts xacts = RandomXacts(c.seed, c.numXacts, c.numItems, c.density);
    // The extra items have empty lists, so an itemset containing one must come out with a support
    // of 0.
    const int n = c.numItems + c.extra;
    WrittenBlock w(xacts, n, c.bufUnits);

    std::mt19937 rng(c.seed * 7919);
    Batch batch;
    for (int i = 0; i < n; i++) batch.Add({i});  // every 1-itemset
    for (int k = 0; k < 40; k++) {
      int size = 2 + static_cast<int>(rng() % 3);
      Itemset items;
      // Shuffling all items and cutting the front off gives distinct items without redrawing; the
      // sort then puts them in ascending order. The sizes are 2 to 4, and n is at least 5 in the
      // table, so the lower bound by n has no effect at present.
      for (int i = 0; i < n; i++) items.push_back(i);
      std::shuffle(items.begin(), items.end(), rng);
      items.resize(std::min(size, n));
      std::sort(items.begin(), items.end());
      batch.Add(items);
    }
    const int num = static_cast<int>(batch.sets.size());
    std::vector<int> counts(num, 0);
    // std::vector<bool> packs its values into bits and can't give out a bool pointer, so the flags
    // live in chars holding 1.
    std::vector<char> toCountStore(num, 1);
    bool* toCount = reinterpret_cast<bool*>(toCountStore.data());
    std::string error;
    EXPECT_TRUE(w.blk().Count(batch.sets.data(), counts.data(), toCount, num,
                              &error))
        << error;

    // The tree holds the 2-or-more itemsets and counts them by a scan.
    std::vector<Set*> longer;
    for (Set* s : batch.sets)
      if (s->size() >= 2) longer.push_back(s);
    PrefixTree tree(n, longer.data(), static_cast<int>(longer.size()), 20, 1,
                    0);
    EXPECT_TRUE(w.blk().CountUsingPT(&tree, &error)) << error;

    TIDListColln* reader = w.Reader();
    std::vector<int> readerCounts(num, 0);
    EXPECT_TRUE(reader->Count(batch.sets.data(), readerCounts.data(), toCount,
                              num, &error))
        << error;
    // The batch can contain the same itemset more than once: with n = 5 there are 10 + 10 + 5 = 25
    // possible sets for 40 draws. Each copy must get the full support, not a share of it.
    for (int i = 0; i < num; i++) {
      Set& s = *batch.sets[i];
      Itemset items(s.items, s.items + s.numItems);
      SCOPED_TRACE("itemset " + Join(items));
      int expected = BruteCount(xacts, items);
      EXPECT_EQ(counts[i], expected);
      EXPECT_EQ(readerCounts[i], expected) << "lists read by a new collection";
      if (s.size() >= 2) {
        EXPECT_EQ(tree.count(s), expected) << "tree count";
      } else {
        // The tree was given no 1-itemsets, so for these the length of the item's own list serves
        // as the second opinion.
        EXPECT_EQ(expected,
                  static_cast<int>(ListOfItem(xacts, s.items[0]).size()));
      }
    }
    for (int i = 0; i < n; i++) {
      EXPECT_FALSE(reader->List(i).BeingUsed()) << "list " << i << " closed";
      EXPECT_FALSE(w.blk().List(i).BeingUsed()) << "list " << i << " closed";
    }
    delete reader;
  }
}

TEST(TIDListColln, CountAddsToCountsAndSkipsItemsetsNotToCount) {
  Xacts xacts = {{0, 1, 2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}, {3}};
  WrittenBlock w(xacts, 5, 1);
  Batch batch;
  batch.Add({0, 1});     // 3
  batch.Add({1, 2});     // 3
  batch.Add({0, 1, 2});  // 2
  batch.Add({4});        // item that never occurs: 0
  batch.Add({2, 4});     // 0
  batch.Add({3});        // 1
  // The nonzero starting values show whether Count adds or overwrites: {0, 1} goes from 10 to 13,
  // and the skipped {1, 2} must stay at 20 although its support is 3. Callers have to clear the
  // counts themselves if they want plain supports.
  std::vector<int> counts = {10, 20, 30, 40, 50, 60};
  bool toCount[] = {true, false, true, true, true, true};
  std::string error;
  EXPECT_TRUE(w.blk().Count(batch.sets.data(), counts.data(), toCount, 6,
                            &error));
  EXPECT_EQ(counts, (std::vector<int>{13, 20, 32, 40, 50, 61}));
  for (int i = 0; i < 5; i++)
    EXPECT_FALSE(w.blk().List(i).BeingUsed()) << "list " << i;

  // A second call adds the support again.
  EXPECT_TRUE(w.blk().Count(batch.sets.data(), counts.data(), toCount, 6,
                            &error));
  EXPECT_EQ(counts, (std::vector<int>{16, 20, 34, 40, 50, 62}));

  // Nothing to count: no list is opened, the closing changes nothing.
  bool none[] = {false, false, false, false, false, false};
  EXPECT_TRUE(w.blk().Count(batch.sets.data(), counts.data(), none, 6,
                            &error));
  EXPECT_EQ(counts, (std::vector<int>{16, 20, 34, 40, 50, 62}));
  // With num at 0 the arrays aren't to be looked at, although six sets are passed.
  EXPECT_TRUE(w.blk().Count(batch.sets.data(), counts.data(), none, 0,
                            &error));
  EXPECT_EQ(error, "");
}

TEST(TIDListColln, CountsOneItemsetsWithGapsBetweenIds) {
  // Ids far apart and not starting at 0: each 1-itemset is its list length.
  Xacts xacts(40);
  // Item 0 gets the list 5, 17, 39 and item 1 gets 17, 39. For the pair, the intersection has to
  // step over the 5 before it finds its two matches.
  xacts[5] = {0};
  xacts[17] = {0, 1};
  xacts[39] = {0, 1};
  WrittenBlock w(xacts, 2, 1);
  Batch batch;
  batch.Add({0});
  batch.Add({1});
  batch.Add({0, 1});
  std::vector<int> counts(3, 0);
  bool toCount[] = {true, true, true};
  std::string error;
  EXPECT_TRUE(w.blk().Count(batch.sets.data(), counts.data(), toCount, 3,
                            &error))
      << error;
  EXPECT_EQ(counts, (std::vector<int>{3, 2, 2}));
}

TEST(TIDListColln, CountsListsLongerThanOneReadCache) {
  // 300000 transactions: each list spans more than one read cache-full.
  const int numXacts = 300000;
  Xacts xacts(numXacts);
  for (int t = 0; t < numXacts; t++) {
    if (t % 2 == 0) xacts[t].push_back(0);
    if (t % 3 == 0) xacts[t].push_back(1);
    // Item 2 is in each transaction, so its list takes 300000 * 4 = 1200000 bytes and the reader
    // must refill its cache once past 1024000.
    xacts[t].push_back(2);
  }
  WrittenBlock w(xacts, 3, 64);
  TIDListColln* reader = w.Reader();
  Batch batch;
  batch.Add({0, 1});
  batch.Add({0, 1, 2});
  batch.Add({2});
  std::vector<int> counts(3, 0);
  bool toCount[] = {true, true, true};
  std::string error;
  EXPECT_TRUE(reader->Count(batch.sets.data(), counts.data(), toCount, 3,
                            &error))
      << error;
  // Items 0 and 1 meet at the multiples of 6, which are 300000 / 6 = 50000 transactions. Adding
  // item 2 to the set changes nothing, since it is always present.
  EXPECT_EQ(counts, (std::vector<int>{50000, 50000, 300000}));
  delete reader;
}

TEST(TIDListColln, ClosingAgainChangesNothing) {
  Xacts xacts = {{0}, {0, 1}};
  WrittenBlock w(xacts, 2, 1);
  std::string path = w.dir() + "/b4.t.0";
  // The lists were closed when the block was built. If closing again flushed or emptied a file,
  // these planted ids would be gone.
  WriteWords(path, {8, 9, 10});
  std::string error;
  EXPECT_TRUE(w.blk().WriteInfoToDisk(nullptr, &error)) << error;
  EXPECT_EQ(ReadWords(path), (std::vector<int>{8, 9, 10}));

  // A collection that only reads: its lists were never opened.
  TIDListColln* reader = w.Reader();
  EXPECT_TRUE(reader->WriteInfoToDisk(nullptr, &error)) << error;
  EXPECT_EQ(ReadWords(path), (std::vector<int>{8, 9, 10}));
  delete reader;
}

TEST(TIDListColln, AllocatesSpaceUnderTheListNames) {
  TempDir dir;
  int bufSizes[3] = {1, 1, 1};
  std::string error;
  TIDListColln blk(3, 2, dir.path().c_str(), bufSizes, false, "d", &error);
  // Sizes are given in ids, not bytes: 20000 means a file of 80000 bytes, filled with zeros.
  int sizes[3] = {0, 3, 20000};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(blk.AllocateSpaceForFiles(sizes, std::cout, &error)) << error;
  std::string out = testing::internal::GetCapturedStdout();
  std::string prefix = dir.path() + "/b2.t.";
  EXPECT_EQ(out, "Allocating space for " + prefix + "0 0\n" +
                     "Allocating space for " + prefix + "1 3\n" +
                     "Allocating space for " + prefix + "2 20000\n");
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE("list " + std::to_string(i));
    std::vector<int> words = ReadWords(prefix + std::to_string(i));
    EXPECT_EQ(words, std::vector<int>(sizes[i], 0));
  }
}

TEST(TIDListColln, AllocatingSpaceInAMissingDirectoryIsAFailure) {
  TempDir dir;
  std::string missing = dir.File("gone");
  int bufSizes[2] = {1, 1};
  int sizes[2] = {2, 2};
  std::string error;
  TIDListColln blk(2, 0, missing.c_str(), bufSizes, false, "d", &error);
  EXPECT_EQ(error, "") << "a collection that reads checks no directory";
  testing::internal::CaptureStdout();
  EXPECT_EQ(QuietFailure([&] {
              // The progress line is printed before the file is opened, so the log still names the
              // file that failed, while the second list is never mentioned.
              EXPECT_FALSE(blk.AllocateSpaceForFiles(sizes, std::cout, &error));
              return error;
            }),
            "Cannot open TID-list file " + missing +
                "/b0.t.0: No such file or directory");
  // It stops at the first file.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Allocating space for " + missing + "/b0.t.0 2\n");
}

TEST(PrefixNodeHTEntry, ChainOwnsNodesAndTheirHashNodes) {
  // The pool is declared before the chain is built and outlives it, because the hash nodes placed
  // in it are still needed while delete head runs.
  NodePool pool;
  PrefixNode_HTEntry* head = new PrefixNode_HTEntry();
  EXPECT_EQ(head->pfnptr->count, 0);
  EXPECT_EQ(head->pfnptr->child, nullptr);
  PrefixNode_HTEntry* tail = head;
  for (int k = 0; k < 50000; k++) {
    tail->next = new PrefixNode_HTEntry();
    tail = tail->next;
  }
  // One hash node hangs on each end of the chain of 50001 entries, so a release that stops early
  // would miss this one.
  tail->pfnptr->child = new (&pool) HashNode(20, 1, 0);
  head->pfnptr->child = new (&pool) HashNode(20, 1, 0);
  delete head;  // the sanitizer build reports anything left behind
}
