// The item labels a stream store may keep beside its model (the "labels"
// file, store.h): they come back as written, byte strings of any content; a
// store without them has none; a damaged or truncated file and one with more
// labels than the store has items are refused with the file named; the
// programs leave the file alone, and a writer removes an interrupted copy
// ("labels.tmp") as it removes every leftover.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store.h"
#include "test_util.h"

namespace {

// A store over numItems items at dir/store, with no block.
std::string NewStore(const TempDir& dir, int numItems) {
  const std::string path = dir.File("store");
  StoreParams params;
  params.numItems = numItems;
  params.minSup = 0.1;
  std::string error;
  EXPECT_TRUE(StreamStore::Create(path, params, &error)) << error;
  return path;
}

void Write(const std::string& store, const std::vector<std::string>& labels) {
  std::string error;
  std::unique_ptr<StreamStore> s = StreamStore::Open(store, true, &error);
  ASSERT_NE(s, nullptr) << error;
  ASSERT_TRUE(s->WriteLabels(labels, &error)) << error;
}

// The labels read back, or the refusal as "refused: <message>".
std::string Read(const std::string& store, std::vector<std::string>* labels) {
  std::string error;
  std::unique_ptr<StreamStore> s = StreamStore::Open(store, false, &error);
  if (s == nullptr) return "cannot open: " + error;
  return s->ReadLabels(labels, &error) ? "" : "refused: " + error;
}

const std::vector<std::string> kLabels = {"sbread", std::string("s\0milk", 6),
                                          "i-12", "", "s\xff\xfe"};

TEST(StoreLabels, ComeBackAsWrittenAndReplaceTheOldOnes) {
  TempDir dir;
  const std::string store = NewStore(dir, 5);
  std::vector<std::string> got = {"left over"};
  EXPECT_EQ(Read(store, &got), "");
  EXPECT_TRUE(got.empty());
  Write(store, {"sa"});
  Write(store, kLabels);
  EXPECT_EQ(Read(store, &got), "");
  EXPECT_EQ(got, kLabels);
  EXPECT_FALSE(FileExists(store + "/labels.tmp"));
}

TEST(StoreLabels, DamageIsRefusedWithTheFileNamed) {
  TempDir dir;
  const std::string store = NewStore(dir, 5);
  Write(store, kLabels);
  const std::string path = store + "/labels";
  const std::string whole = ReadFile(path);
  struct Case {
    std::string name;
    std::string bytes;
    std::string words;
  };
  std::string flipped = whole;
  flipped[30] ^= 0x40;
  std::string stateKind = whole;
  stateKind.replace(8, 4, "STAT");
  std::vector<Case> cases = {{"empty", "", "truncated: 0 bytes"},
                             {"a byte changed", flipped, "checksum mismatch"},
                             {"another kind", stateKind,
                              "holds a state record where a labels record"},
                             {"not a store file", "hello, labels",
                              "not a file of a stream store"}};
  for (size_t n = 1; n < whole.size(); n += 7)
    cases.push_back({"cut to " + std::to_string(n), whole.substr(0, n), ""});
  for (const Case& c : cases) {
    WriteFile(path, c.bytes);
    std::vector<std::string> got;
    const std::string outcome = Read(store, &got);
    EXPECT_EQ(outcome.rfind("refused: " + path + ": ", 0), 0u)
        << c.name << ": " << outcome;
    EXPECT_NE(outcome.find(c.words), std::string::npos)
        << c.name << ": " << outcome;
    EXPECT_TRUE(got.empty()) << c.name;
  }
}

TEST(StoreLabels, MoreLabelsThanItemsAreRefused) {
  TempDir wide, narrow;
  const std::string five = NewStore(wide, 5);
  const std::string two = NewStore(narrow, 2);
  Write(five, {"sa", "sb", "sc"});
  WriteFile(two + "/labels", ReadFile(five + "/labels"));
  std::vector<std::string> got;
  EXPECT_EQ(Read(two, &got), "refused: " + two +
                                 "/labels: damaged: more labels than the "
                                 "store has items");
}

TEST(StoreLabels, StreamminerKeepsThemAndAWriterRemovesAnInterruptedCopy) {
  TempDir dir;
  const std::string store = NewStore(dir, 5);
  Write(store, kLabels);
  WriteFile(store + "/labels.tmp", "an interrupted write");
  const std::string block = dir.File("b.txt");
  WriteFile(block, "0 1\n1 2\n0 1 2\n0\n1\n2\n0 1\n1 2\n0 2\n0 1 2\n");
  RunResult add = RunProgram(STREAMMINER_PATH, {"add", store, block});
  ASSERT_EQ(add.status, 0) << add.err;
  RunResult info = RunProgram(STREAMMINER_PATH, {"info", store});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_FALSE(FileExists(store + "/labels.tmp"));
  std::vector<std::string> got;
  EXPECT_EQ(Read(store, &got), "");
  EXPECT_EQ(got, kLabels);
}

}  // namespace
