// windowminer end to end: its refusals before any work, its per-step lines,
// and the per-step files against mine run on exactly the window's blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const std::string kProg = WINDOWMINER_PATH;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos;
       start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

std::set<std::string> LineSet(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  return std::set<std::string>(lines.begin(), lines.end());
}

TEST(Windowminer, RefusesBeforeAnyWork) {
  TempDir dir;
  WriteXactFile(dir.File("d.blk0"), {{1, 2}, {2, 3}});
  WriteXactFile(dir.File("d.blk1"), {{1, 2}});
  WriteWords(dir.File("bad.blk0"), {0, 2, 1});  // cut short
  const std::string d = dir.File("d");
  struct Case {
    std::vector<std::string> args;
    std::string err;  // part of standard error
  };
  const Case cases[] = {
      {{"-i", d, "-n", "5", "-m", "0.5", "-k", "2", "-W", "0"},
       "window (-W) must be greater than 0: 0"},
      {{"-i", d, "-n", "5", "-m", "0.5", "-k", "2"},
       "missing required option -W"},
      {{"-i", d, "-n", "5", "-m", "0.5", "-k", "3", "-W", "2"},
       d + ".blk2"},
      {{"-i", dir.File("bad"), "-n", "5", "-m", "0.5", "-k", "1", "-W", "1"},
       dir.File("bad.blk0") + ": damaged"},
      {{"-i", d, "-n", "3", "-m", "0.5", "-k", "2", "-W", "1"},
       d + ".blk0: damaged transaction file at byte 20 (record 1): item not below num_items"},
      {{"-i", d, "-n", "5", "-m", "0.5", "-k", "2", "-W", "1", "-l", "2"},
       "lazy (-l) must be 0 or 1: 2"},
      {{"-i", d, "-n", "5", "-m", "1.5", "-k", "2", "-W", "1"},
       "min_sup (-m) must be greater than 0 and at most 1: 1.5"},
      {{"-i", d, "-n", "5", "-m", "0.5", "-k", "2", "-W", "1", "-o",
        dir.File("none")},
       "output directory (-o) is not a directory"},
      {{"-i", d, "-n", "5", "-m", "0.5", "-k", "2", "-W", "1", "-q", "1"},
       "unrecognized argument -q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = RunProgram(kProg, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "nothing done before the refusal";
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  RunResult help = RunProgram(kProg, {"-help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-W <window>"), std::string::npos);
}

TEST(Windowminer, StepsAndFilesMatchMineOnTheWindow) {
  TempDir dir;
  const int numBlks = 5, window = 2, numItems = 10;
  const double minSup = 0.2;
  std::vector<Xacts> blocks;
  for (int b = 0; b < numBlks; b++) {
    blocks.push_back(RandomXacts(70 + b, 40 + 10 * b, numItems, 0.2 + 0.05 * b));
    WriteXactFile(dir.File("d.blk" + std::to_string(b)), blocks[b]);
    WriteFile(dir.File("t.blk" + std::to_string(b)), XactsAsText(blocks[b]));
  }
  mkdir(dir.File("out").c_str(), 0755);
  RunResult r = RunProgram(kProg, {"-i", dir.File("d"), "-n", "10", "-m",
                                   "0.2", "-k", "5", "-W", "2", "-o",
                                   dir.File("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), static_cast<size_t>(numBlks + 1));
  EXPECT_EQ(lines[0],
            "block\tfirst\tlast\ttransactions\tthreshold\tfrequent\tentered\t"
            "left\tdeviation\tseconds");
  for (int b = 0; b < numBlks; b++) {
    SCOPED_TRACE("block " + std::to_string(b));
    const std::vector<std::string> f = Fields(lines[b + 1]);
    ASSERT_EQ(f.size(), 10u);
    const int first = std::max(0, b - window + 1);
    const Xacts all = Concat(std::vector<Xacts>(blocks.begin() + first,
                                                blocks.begin() + b + 1));
    const int t = static_cast<int>(minSup * all.size());
    EXPECT_EQ(f[0], std::to_string(b));
    EXPECT_EQ(f[1], std::to_string(first));
    EXPECT_EQ(f[2], std::to_string(b));
    EXPECT_EQ(f[3], std::to_string(all.size()));
    EXPECT_EQ(f[4], std::to_string(t));
    EXPECT_EQ(f[8] == "-", b == 0);
    // The window's frequent itemsets are mine's at threshold t + 1 over the
    // concatenation of the window's blocks.
    const std::string cat = dir.File("cat"), freq = dir.File("cat.freq");
    WriteXactFile(cat, all);
    RunResult m = RunProgram(MINE_PATH, {"-i", cat, "-n", "10", "-m",
                                         std::to_string(t + 1), "-o", freq});
    ASSERT_EQ(m.status, 0) << m.err;
    const std::string base = dir.File("out/window." + std::to_string(b));
    const std::set<std::string> frequent = LineSet(ReadFile(base + ".frequent"));
    EXPECT_EQ(frequent, LineSet(ReadFile(freq)));
    EXPECT_EQ(f[5], std::to_string(frequent.size()));
    EXPECT_EQ(f[6], std::to_string(SplitLines(ReadFile(base + ".entered")).size()));
    EXPECT_EQ(f[7], std::to_string(SplitLines(ReadFile(base + ".left")).size()));
  }
  // Text blocks give the same lines (times aside); a window longer than the
  // sequence never fills.
  auto untimed = [](const std::string& out) {
    std::string kept;
    for (const std::string& line : SplitLines(out))
      kept += line.substr(0, line.rfind('\t')) + "\n";
    return kept;
  };
  RunResult text = RunProgram(kProg, {"-i", dir.File("t"), "-n", "10", "-m",
                                      "0.2", "-k", "5", "-W", "2", "-l", "1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(untimed(text.out), untimed(r.out));
  RunResult wide = RunProgram(kProg, {"-i", dir.File("d"), "-n", "10", "-m",
                                      "0.2", "-k", "5", "-W", "9"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  for (const std::string& line : SplitLines(wide.out)) {
    if (line.rfind("block", 0) == 0) continue;
    EXPECT_EQ(Fields(line)[1], "0");
  }
}

}  // namespace
