// Transaction files in the text format: the line parser, telling text from
// binary, the binary copy (made once, made anew when the file changes,
// removed at exit), and every reading program given text where it took
// binary: the same results, and a bad token named by file, line and column.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "deviation_ref.h"
#include "test_util.h"
#include "text_input.h"
#include "trans_utils.h"

namespace {

TEST(ParseTextXactLine, ItemsAndFaults) {
  struct Case {
    const char* line;
    std::vector<int> items;  // when accepted
    size_t column;           // of the bad token; 0 when accepted
    const char* what;        // part of the message
  };
  const Case cases[] = {
      {"3 1 2\n", {1, 2, 3}, 0, ""},
      {"  7\t7 5 \r\n", {5, 7}, 0, ""},
      {"\n", {}, 0, ""},
      {"", {}, 0, ""},
      {"0 2147483646", {0, 2147483646}, 0, ""},
      {"1 2 x4\n", {}, 5, "bad item 'x4': not a non-negative integer"},
      {"-1\n", {}, 1, "bad item '-1'"},
      {"4  1.5", {}, 4, "bad item '1.5'"},
      {"1 2147483647", {}, 3, "item '2147483647' is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<int> items = {99};
    std::string what;
    size_t column = 0;
    const bool ok = ParseTextXactLine(c.line, std::string(c.line).size(),
                                      &items, &what, &column);
    EXPECT_EQ(ok, c.column == 0);
    if (ok) {
      EXPECT_EQ(items, c.items);
    } else {
      EXPECT_EQ(column, c.column);
      EXPECT_NE(what.find(c.what), std::string::npos) << what;
    }
  }
  // More items than a record of the reader holds.
  std::string wide;
  for (int i = 0; i <= MAX_XACT_ITEMS; i++) wide += std::to_string(i) + " ";
  std::vector<int> items;
  std::string what;
  size_t column = 7;
  EXPECT_FALSE(ParseTextXactLine(wide.data(), wide.size(), &items, &what,
                                 &column));
  EXPECT_EQ(column, 0u);
  EXPECT_NE(what.find("longer than the reader takes"), std::string::npos);
}

TEST(IsTextXactFile, TextHasNeitherZeroNorFFBytes) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool text;
  };
  const Case cases[] = {
      {"text", "1 2 3\n4\n", true},
      {"empty", "", true},
      {"text with a bad token", "1 2\nx\n", true},
      {"binary", "", false},  // written below from records
      {"binary cut short before its terminator",
       std::string("\x01\x00\x00\x00\x01\x00\x00\x00\x05", 9), false},
      {"a stray 0xFF", "1 2\n\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("f");
    if (std::string(c.name) == "binary")
      WriteXactFile(path, {{1, 2}, {3}});
    else
      WriteFile(path, c.bytes);
    EXPECT_EQ(IsTextXactFile(path.c_str()), c.text);
  }
  EXPECT_FALSE(IsTextXactFile(dir.path().c_str())) << "a directory";
  EXPECT_FALSE(IsTextXactFile(dir.File("absent").c_str()));
}

TEST(XactInputPath, BinaryCopyOfTextMadeOnceAndAnewOnChange) {
  TempDir dir;
  const std::string bin = dir.File("b"), text = dir.File("t");
  WriteXactFile(bin, {{1, 2}});
  std::string error, copy;
  ASSERT_TRUE(XactInputPath(bin.c_str(), &copy, &error));
  EXPECT_EQ(copy, bin);
  ASSERT_TRUE(XactInputPath(dir.File("absent").c_str(), &copy, &error));
  EXPECT_EQ(copy, dir.File("absent"))
      << "a missing file is the reader's to report";

  const Xacts first = {{3, 1}, {}, {7, 7, 2}};
  WriteFile(text, "3 1\n\n7 7 2\n");
  ASSERT_TRUE(XactInputPath(text.c_str(), &copy, &error)) << error;
  const std::string copyPath = copy;
  EXPECT_NE(copyPath, text);
  EXPECT_EQ(ReadWords(copyPath),
            (std::vector<int>{0, 2, 1, 3, -1, 1, 0, -1, 2, 2, 2, 7, -1}))
      << "tids count lines from 0; items sorted, duplicates dropped";
  ASSERT_TRUE(XactInputPath(text.c_str(), &copy, &error));
  EXPECT_EQ(copy, copyPath) << "converted once";

  // Rewritten (another size): a new copy, the old one removed.
  WriteFile(text, "5 6\n");
  std::string again;
  ASSERT_TRUE(XactInputPath(text.c_str(), &again, &error)) << error;
  EXPECT_EQ(ReadWords(again), (std::vector<int>{0, 2, 5, 6, -1}));
  EXPECT_FALSE(FileExists(copyPath));

  WriteFile(dir.File("bad"), "1 2\n3 x4\n");
  EXPECT_FALSE(XactInputPath(dir.File("bad").c_str(), &copy, &error));
  EXPECT_EQ(error, dir.File("bad") +
                       ":2:3: bad item 'x4': not a non-negative integer");
}

TEST(XactInputPath, CopiesAreRemovedAtExit) {
  TempDir dir;
  WriteFile(dir.File("t"), "1 2\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error, path;
    if (!XactInputPath(dir.File("t").c_str(), &path, &error)) path.clear();
    path += "\n";
    if (write(fds[1], path.data(), path.size()) < 0) _exit(2);
    std::exit(0);  // runs the exit handlers
  }
  close(fds[1]);
  std::string path;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') path += c;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(FileExists(path)) << path;
}

TEST(XactInputPath, CopyGoesToTheScratchDirectory) {
  TempDir data, scratch;
  WriteFile(data.File("t"), "1 2\n");
  {
    ScopedEnv env("BLOCKMINER_WORK_DIR", scratch.path().c_str());
    std::string error, copy;
    ASSERT_TRUE(XactInputPath(data.File("t").c_str(), &copy, &error)) << error;
    EXPECT_EQ(copy.rfind(scratch.path() + "/xact-text.", 0), 0u) << copy;
    EXPECT_EQ(ReadWords(copy), (std::vector<int>{0, 2, 1, 2, -1}));
  }
  // A scratch directory that does not exist is named in the failure.
  WriteFile(data.File("u"), "3\n");
  const std::string missing = scratch.path() + "/none";
  ScopedEnv env("BLOCKMINER_WORK_DIR", missing.c_str());
  std::string error, copy;
  EXPECT_FALSE(XactInputPath(data.File("u").c_str(), &copy, &error));
  EXPECT_EQ(error, data.File("u") + ": cannot make its binary copy in " +
                       missing + "/: No such file or directory");
  ForgetXactInputCopies();
}

// The lines of a printout without the timer lines and the file size that
// xact stats prints (the size of the file as given).
std::string Untimed(const std::string& out) {
  std::string kept;
  for (const std::string& line : SplitLines(out))
    if (line.find("Wall:") == std::string::npos &&
        line.rfind("size: ", 0) != 0)
      kept += line + "\n";
  return kept;
}

#if defined(MINE_PATH) && defined(BLOCKMINER_PATH) && \
    defined(DEVTRENDS_PATH) && defined(XACT_PATH)

// Each program run once on binary files and once on the same data as text
// (same-length names, since blockminer prints its name's length).
TEST(TextInput, EveryReaderGivesTheSameResults) {
  PairFilesLock pairLock;
  FixedResultFilesLock resultLock;
  TempDir dir;
  mkdir(dir.File("B").c_str(), 0755);
  mkdir(dir.File("T").c_str(), 0755);
  const std::vector<Xacts> blocks = {RandomXacts(41, 120, 12, 0.3),
                                     RandomXacts(42, 120, 12, 0.35)};
  for (int k = 0; k < 2; k++) {
    const std::string blk = "/d.blk" + std::to_string(k);
    WriteXactFile(dir.File("B") + blk, blocks[k]);
    WriteFile(dir.File("T") + blk, XactsAsText(blocks[k]));
  }
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;  // {} stands for the data's directory
  };
  const Case cases[] = {
      {"mine", MINE_PATH, {"-i", "{}/d.blk0", "-n", "12", "-m", "20",
                           "-o", "{}/out"}},
      {"blockminer", BLOCKMINER_PATH,
       {"-i", "{}/d", "-n", "12", "-m", "0.2", "-k", "2", "-w", "0", "-d",
        "0"}},
      {"devtrends", DEVTRENDS_PATH, {"-i", "{}", "-n", "12", "-m", "0.2",
                                     "-k", "2"}},
      {"xact stats", XACT_PATH, {"stats", "{}/d.blk1"}},
      {"xact split", XACT_PATH, {"split", "{}/d.blk1", "3", "seq", "{}/s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outs[2];
    for (int text = 0; text < 2; text++) {
      const std::string data = dir.File(text ? "T" : "B");
      std::vector<std::string> args;
      for (std::string a : c.args) {
        const size_t at = a.find("{}");
        if (at != std::string::npos) a.replace(at, 2, data);
        args.push_back(a);
      }
      RunResult r = RunProgram(c.program, args);
      ASSERT_EQ(r.status, 0) << r.err;
      std::string out = Untimed(r.out);
      for (size_t at; (at = out.find(data)) != std::string::npos;)
        out.replace(at, data.size(), "DATA");
      outs[text] = out;
    }
    EXPECT_EQ(outs[1], outs[0]);
  }
  EXPECT_EQ(ReadFile(dir.File("T/out")), ReadFile(dir.File("B/out")));
  for (int k = 0; k < 3; k++) {
    const std::string blk = "/s.blk" + std::to_string(k);
    EXPECT_EQ(ReadFile(dir.File("T") + blk), ReadFile(dir.File("B") + blk));
  }
}

// A bad token in a text input: every program stops with status 1 and the
// file, line and column named.
TEST(TextInput, BadTokenNamedByEveryReader) {
  PairFilesLock pairLock;
  FixedResultFilesLock resultLock;
  TempDir dir;
  mkdir(dir.File("D").c_str(), 0755);
  const std::string bad = dir.File("D/d.blk0");
  WriteFile(bad, "1 2\n3 4 y5\n");
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"mine", MINE_PATH, {"-i", bad, "-n", "12", "-m", "1"}},
      {"blockminer", BLOCKMINER_PATH,
       {"-i", dir.File("D/d"), "-n", "12", "-m", "0.5", "-k", "1", "-w",
        "0"}},
      {"devtrends", DEVTRENDS_PATH,
       {"-i", dir.File("D"), "-n", "12", "-m", "0.5", "-k", "1"}},
      {"xact stats", XACT_PATH, {"stats", bad}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunProgram(c.program, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(bad + ":2:5: bad item 'y5'"), std::string::npos)
        << r.err;
  }
}

// An item too large for num_items in a text input is named where the text
// holds it, not by its place in the binary copy.
TEST(TextInput, ItemTooLargeNamedByLineAndColumn) {
  TempDir dir;
  const std::string text = dir.File("t.txt");
  WriteFile(text, "1 2\n\n4  11 3\n");
  const std::string store = dir.File("store");
  ASSERT_EQ(RunProgram(STREAMMINER_PATH,
                       {"init", store, "-n", "10", "-m", "0.5"}).status, 0);
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"mine", MINE_PATH, {"-i", text, "-n", "10", "-m", "1"}},
      {"streamminer add", STREAMMINER_PATH, {"add", store, text}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunProgram(c.program, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(text + ":3:4: item 11 not below num_items (10)"),
              std::string::npos)
        << r.err;
  }
}

#endif

// The public datasets read as text give what their binary form gives.
TEST(TextInput, SharedDatasetAsText) {
  if (!HaveSharedData()) GTEST_SKIP() << "no shared datasets here";
  std::string error;
  const std::string chess = SharedDataPath("chess.dat");
  std::string copy;
  ASSERT_TRUE(XactInputPath(chess.c_str(), &copy, &error)) << error;
  EXPECT_EQ(ReadXactFile(copy), ReadTextXacts(chess));
}

}  // namespace
