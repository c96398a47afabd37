// windowminer end to end: its refusals before any work, its per-step lines,
// and the per-step files against mine run on exactly the window's blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deviation_ref.h"
#include "test_util.h"

namespace {

// The program runs as a separate process, so these tests see its exit status, its two output
// streams and the files it leaves.
const std::string kProg = WINDOWMINER_PATH;

// Empty fields are kept, so a column's index never shifts: "a", tab, tab, "b" gives three fields,
// and an empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos;
       start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  // What follows the last tab has no tab after it to end the loop's search, so it is added here.
  fields.push_back(line.substr(start));
  return fields;
}

// Two files compared this way may list their itemsets in different orders. A line written twice
// counts once.
std::set<std::string> LineSet(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  return std::set<std::string>(lines.begin(), lines.end());
}

TEST(Windowminer, RefusesBeforeAnyWork) {
  TempDir dir;
  // Only blocks 0 and 1 of d exist, so the case with -k 3 must be refused for want of d.blk2.
  WriteXactFile(dir.File("d.blk0"), {{1, 2}, {2, 3}});
  WriteXactFile(dir.File("d.blk1"), {{1, 2}});
  WriteWords(dir.File("bad.blk0"), {0, 2, 1});  // cut short
  const std::string d = dir.File("d");
  struct Case {
    std::vector<std::string> args;
    std::string err;  // part of standard error
  };
  // In the -n 3 case, byte 20 is where record 1 of d.blk0 starts: record 0 is five 4-byte words
  // (tid 0, count 2, items 1 and 2, the closing -1). Record 1 holds item 3, which is not below 3.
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
    // A run that is accepted prints a header line first, so empty output shows that not even the
    // header came before the refusal.
    EXPECT_EQ(r.out, "") << "nothing done before the refusal";
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  RunResult help = RunProgram(kProg, {"-help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-W <window>"), std::string::npos);
}

TEST(Windowminer, StepsAndFilesMatchMineOnTheWindow) {
  TempDir dir;
  // With a window of 2 the steps cover block 0 alone, then blocks 0-1, 1-2, 2-3 and 3-4.
  const int numBlks = 5, window = 2, numItems = 10;
  const double minSup = 0.2;
  std::vector<Xacts> blocks;
  for (int b = 0; b < numBlks; b++) {
    // The blocks hold 40, 50, 60, 70 and 80 transactions, so the windows hold 40, 90, 110, 130 and
    // 150. The density rises from 0.2 to 0.4, which makes successive windows differ.
    blocks.push_back(RandomXacts(70 + b, 40 + 10 * b, numItems, 0.2 + 0.05 * b));
    WriteXactFile(dir.File("d.blk" + std::to_string(b)), blocks[b]);
    WriteFile(dir.File("t.blk" + std::to_string(b)), XactsAsText(blocks[b]));
  }
  // The directory has to exist before the run, because the program refuses an -o that is not a
  // directory.
  mkdir(dir.File("out").c_str(), 0755);
  RunResult r = RunProgram(kProg, {"-i", dir.File("d"), "-n", "10", "-m",
                                   "0.2", "-k", "5", "-W", "2", "-o",
                                   dir.File("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = SplitLines(r.out);
  // One header line and one line for each block; the loop below relies on this when it reads
  // lines[b + 1].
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
    // An itemset is frequent when its count is above t. For the 90 transactions of blocks 0 and 1,
    // t is 18 and the smallest frequent count is 19.
    const int t = static_cast<int>(minSup * all.size());
    EXPECT_EQ(f[0], std::to_string(b));
    EXPECT_EQ(f[1], std::to_string(first));
    EXPECT_EQ(f[2], std::to_string(b));
    EXPECT_EQ(f[3], std::to_string(all.size()));
    EXPECT_EQ(f[4], std::to_string(t));
    // The first step has no earlier window to deviate from, so its column holds a dash; every
    // later step must give something else.
    EXPECT_EQ(f[8] == "-", b == 0);
    // The window's frequent itemsets are mine's at threshold t + 1 over the
    // concatenation of the window's blocks.
    const std::string cat = dir.File("cat"), freq = dir.File("cat.freq");
    // The files cat and cat.freq are overwritten at each step, so they must be read before the
    // next one.
    WriteXactFile(cat, all);
    // Here mine takes -m as a number of transactions, not as a fraction: for block 0 alone, t is 8
    // and mine is given 9.
    RunResult m = RunProgram(MINE_PATH, {"-i", cat, "-n", "10", "-m",
                                         std::to_string(t + 1), "-o", freq});
    ASSERT_EQ(m.status, 0) << m.err;
    const std::string base = dir.File("out/window." + std::to_string(b));
    const std::set<std::string> frequent = LineSet(ReadFile(base + ".frequent"));
    EXPECT_EQ(frequent, LineSet(ReadFile(freq)));
    EXPECT_EQ(f[5], std::to_string(frequent.size()));
    // For the entered and left files only the number of lines is checked, against the step's own
    // columns.
    EXPECT_EQ(f[6], std::to_string(SplitLines(ReadFile(base + ".entered")).size()));
    EXPECT_EQ(f[7], std::to_string(SplitLines(ReadFile(base + ".left")).size()));
  }
  // Text blocks give the same lines (times aside); a window longer than the
  // sequence never fills.
  auto untimed = [](const std::string& out) {
    // Cutting at the last tab drops the seconds column, from the header too, since times differ
    // between runs.
    std::string kept;
    for (const std::string& line : SplitLines(out))
      kept += line.substr(0, line.rfind('\t')) + "\n";
    return kept;
  };
  // This run also switches to -l 1, so equal lines show that neither the input format nor the lazy
  // setting changes the results. It gets no -o and is compared by its lines alone.
  RunResult text = RunProgram(kProg, {"-i", dir.File("t"), "-n", "10", "-m",
                                      "0.2", "-k", "5", "-W", "2", "-l", "1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(untimed(text.out), untimed(r.out));
  RunResult wide = RunProgram(kProg, {"-i", dir.File("d"), "-n", "10", "-m",
                                      "0.2", "-k", "5", "-W", "9"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  // With room for 9 blocks and only 5 given, no block ever leaves, so the first block of every
  // window stays 0.
  for (const std::string& line : SplitLines(wide.out)) {
    if (line.rfind("block", 0) == 0) continue;
    EXPECT_EQ(Fields(line)[1], "0");
  }
}

// Every name a run of the toolkit may write outside the directories it is
// given: the pair files, the sample files, the result files of the
// deviation experiments, catxform's mapping and the TID-lists of blocks
// 0..numBlks-1 over items 0..numItems-1. For each that exists, its size and
// modification time.
std::map<std::string, std::string> FixedNames(int numBlks, int numItems) {
  std::vector<std::string> names = {
      "/tmp/inserted2Its",         "/tmp/2Its",
      "/tmp/deviations.actual",    "/tmp/trend-times",
      "/tmp/trend-times.1",        "/tmp/mushr.mapping",
      WorkDir() + "sampledFile1",
      WorkDir() + "sampledFile2"};
  for (int b = 0; b < numBlks; b++)
    for (int i = 0; i < numItems; i++)
      names.push_back(WorkDir() + "b" + std::to_string(b) +
                      ".t." + std::to_string(i));
  std::map<std::string, std::string> found;
  // Names that do not exist are left out of the map, so a file created between two calls shows up
  // as an additional key.
  for (const std::string& name : names) {
    struct stat st;
    // lstat describes a symbolic link itself, so replacing a file by a link shows as well.
    if (lstat(name.c_str(), &st) != 0) continue;
    // The nanoseconds are kept so that a file rewritten with the same size within one second still
    // compares as changed.
    found[name] = std::to_string(st.st_size) + " bytes, modified " +
                  std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec);
  }
  return found;
}

// Two runs on different data at the same time: each prints and writes what
// it does alone, and neither creates nor changes a file at a fixed name.
TEST(Windowminer, TwoRunsAtOnceAreEachTheirOwn) {
  // The other tests that write the fixed names wait for this one (the
  // locks in the order every test takes them).
  SampleFilesLock samples;
  // All four locks are held to the end of the test. Released earlier, another test could touch a
  // fixed name between the two snapshots and make this one fail.
  PairFilesLock pairs;
  FixedResultFilesLock results;
  MappingLock mapping;
  TempDir dir;
  const int numBlks = 6, numItems = 40;
  struct Run {
    std::string name;
    std::vector<std::string> args;
    RunResult alone, together;
  };
  Run runs[2];
  for (int k = 0; k < 2; k++) {
    // The runs differ in data, support, window (2 and 3) and the lazy setting (0 and 1), so
    // results that got mixed up would be noticed.
    Run& run = runs[k];
    run.name = "run" + std::to_string(k);
    for (int b = 0; b < numBlks; b++)
      WriteXactFile(dir.File(run.name + ".blk" + std::to_string(b)),
                    RandomXacts(300 + 10 * k + b, 400 + 50 * k, numItems,
                                0.15 + 0.1 * k));
    for (const char* out : {"alone", "together"})
      mkdir(dir.File(run.name + "." + out).c_str(), 0755);
    // The list ends with a bare -o; start adds the directory, which differs between the alone and
    // the together run.
    run.args = {"-i", dir.File(run.name), "-n", std::to_string(numItems),
                "-m", k == 0 ? "0.05" : "0.1", "-k", std::to_string(numBlks),
                "-W", std::to_string(2 + k), "-l", std::to_string(k), "-o"};
  }
  // Both threads call this at once. It works on its own copy of the arguments and writes only to
  // the result it is given, so the two calls share nothing they change.
  auto start = [&](Run& run, const char* out, RunResult* result) {
    std::vector<std::string> args = run.args;
    args.push_back(dir.File(run.name + "." + out));
    *result = RunProgram(kProg, args);
  };
  // These runs finish one after the other before the snapshot, so the later comparison covers just
  // the two simultaneous runs.
  for (Run& run : runs) start(run, "alone", &run.alone);
  const std::map<std::string, std::string> before =
      FixedNames(numBlks, numItems);
  // std::thread copies its arguments, and a copy cannot bind to the Run& parameter, hence
  // std::ref.
  std::thread first(start, std::ref(runs[0]), "together", &runs[0].together);
  std::thread second(start, std::ref(runs[1]), "together", &runs[1].together);
  // Both threads are joined before the first ASSERT, since returning with a thread still joinable
  // would end the whole test process.
  first.join();
  second.join();
  EXPECT_EQ(FixedNames(numBlks, numItems), before);
  // The last column is the step's wall time.
  auto untimed = [](const std::string& out) {
    std::string kept;
    for (const std::string& line : SplitLines(out))
      kept += line.substr(0, line.rfind('\t')) + "\n";
    return kept;
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    ASSERT_EQ(run.alone.status, 0) << run.alone.err;
    ASSERT_EQ(run.together.status, 0) << run.together.err;
    EXPECT_EQ(untimed(run.together.out), untimed(run.alone.out));
    EXPECT_EQ(run.together.err, run.alone.err);
    for (int b = 0; b < numBlks; b++)
      for (const char* kind : {".frequent", ".entered", ".left"}) {
        // Three files for each of the six steps are compared byte for byte, so here the order of
        // the lines counts too.
        const std::string file = "/window." + std::to_string(b) + kind;
        EXPECT_EQ(ReadFile(dir.File(run.name + ".together" + file)),
                  ReadFile(dir.File(run.name + ".alone" + file)))
            << file;
      }
  }
  // The two runs are not the same run twice.
  EXPECT_NE(ReadFile(dir.File("run0.alone/window.5.frequent")),
            ReadFile(dir.File("run1.alone/window.5.frequent")));
}

}  // namespace
