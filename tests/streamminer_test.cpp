// streamminer end to end: a stream added through the store call by call
// equals windowminer over the same blocks; a crash at any point of an add
// leaves the store before or after a block; damaged stores are refused
// without a write; two adds at once both land. And the call add makes,
// StreamStore::AddBlock: one read of the block that records what separate
// reads would, its refusals by kind, its skips and the call before the
// commit.
#include <gtest/gtest.h>
#include <cstring>
#include <sys/file.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store.h"
#include "test_util.h"
#include "trans_utils.h"
#include "window.h"

namespace {

const std::string kStream = STREAMMINER_PATH;
// streamminer with the crash tests' kill point (STREAMMINER_KILL_AT).
const std::string kKillable = STREAMMINER_KILLABLE_PATH;
const std::string kWindow = WINDOWMINER_PATH;

// The lines of a windowminer or streamminer printout without the time
// column; the header once.
std::string Untimed(const std::string& out) {
  std::string kept;
  for (const std::string& line : SplitLines(out)) {
    if (line.rfind("block\t", 0) == 0 && kept.rfind("block\t", 0) == 0)
      continue;
    kept += line.substr(0, line.rfind('\t')) + "\n";
  }
  return kept;
}

std::vector<std::string> Split(const std::string& line, char at) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t to; (to = line.find(at, from)) != std::string::npos; from = to + 1)
    fields.push_back(line.substr(from, to - from));
  fields.push_back(line.substr(from));
  return fields;
}

// Every regular file of dir with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    files[name] = ReadFile(dir + "/" + name);
  }
  closedir(d);
  return files;
}

// A drifting sequence: each block draws its items with densities of its
// own seed, and every third block changes the pattern.
std::vector<Xacts> DriftingBlocks(unsigned seed, int numBlks, int numItems) {
  std::vector<Xacts> blocks;
  std::mt19937 rng(seed);
  for (int b = 0; b < numBlks; b++) {
    const int size = 40 + static_cast<int>(rng() % 60);
    blocks.push_back(RandomXacts(seed * 31 + b / 3 * 7 + (b % 3 == 2 ? b : 0),
                                 size, numItems, 0.25 + 0.05 * (b % 3)));
  }
  return blocks;
}

std::string Blk(const TempDir& dir, int b) {
  return dir.File("d.blk" + std::to_string(b));
}

std::vector<std::string> Args(std::initializer_list<std::string> a) {
  return std::vector<std::string>(a);
}

// Starts program with args and extra environment, output to files of dir.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& env, const std::string& outPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    dup2(out, 1);
    dup2(null, 2);
    dup2(null, 0);
    if (!env.empty()) putenv(const_cast<char*>(env.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- the stream equals windowminer ------------------------------------------

TEST(Streamminer, CallsOfAddEqualWindowminer) {
  const int numItems = 12, numBlks = 7;
  for (unsigned seed : {3u, 11u}) {
    TempDir dir;
    const std::vector<Xacts> blocks = DriftingBlocks(seed, numBlks, numItems);
    for (int b = 0; b < numBlks; b++) {
      // Some blocks as text: the store takes both forms.
      if (b % 3 == 1)
        WriteFile(Blk(dir, b), XactsAsText(blocks[b]));
      else
        WriteXactFile(Blk(dir, b), blocks[b]);
    }
    for (int window : {0, 1, 2, 3}) {
      for (int lazy : {0, 1}) {
        const std::string tag = "seed " + std::to_string(seed) + " W " +
                                std::to_string(window) + " lazy " +
                                std::to_string(lazy);
        SCOPED_TRACE(tag);
        const std::string ref = dir.File("ref" + tag), got = dir.File("got" + tag);
        mkdir(ref.c_str(), 0755);
        mkdir(got.c_str(), 0755);
        RunResult w = RunProgram(
            kWindow, {"-i", dir.File("d"), "-n", std::to_string(numItems), "-m",
                      "0.3", "-k", std::to_string(numBlks), "-W",
                      std::to_string(window > 0 ? window : numBlks), "-l",
                      std::to_string(lazy), "-o", ref});
        ASSERT_EQ(w.status, 0) << w.err;

        const std::string store = dir.File("store" + tag);
        std::vector<std::string> init = {"init", store, "-n",
                                          std::to_string(numItems), "-m", "0.3",
                                          "-l", std::to_string(lazy)};
        if (window > 0) {
          init.push_back("-W");
          init.push_back(std::to_string(window));
        }
        RunResult i = RunProgram(kStream, init);
        ASSERT_EQ(i.status, 0) << i.err;
        // Calls of one, two and three blocks, a different cut per case.
        std::string lines;
        std::mt19937 rng(seed + window * 5 + lazy);
        for (int b = 0; b < numBlks;) {
          const int n = std::min(numBlks - b, 1 + static_cast<int>(rng() % 3));
          std::vector<std::string> add = {"add", store};
          for (int k = 0; k < n; k++) add.push_back(Blk(dir, b + k));
          add.push_back("-o");
          add.push_back(got);
          RunResult a = RunProgram(kStream, add);
          ASSERT_EQ(a.status, 0) << a.err;
          lines += a.out;
          b += n;
        }
        EXPECT_EQ(Untimed(lines), Untimed(w.out));
        EXPECT_EQ(Snapshot(got), Snapshot(ref));
        RunResult f = RunProgram(kStream, {"frequent", store});
        ASSERT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(f.out, ReadFile(ref + "/window." +
                                  std::to_string(numBlks - 1) + ".frequent"));
        // Only the blocks the model may still count over are kept.
        const std::map<std::string, std::string> files = Snapshot(store);
        const int kept = window > 0 ? std::min(window, numBlks) : numBlks;
        int forms = 0;
        for (const auto& file : files) forms += file.first.rfind("block.", 0) == 0;
        EXPECT_EQ(forms, kept);
        EXPECT_EQ(files.size(), static_cast<size_t>(kept + 2));
      }
    }
  }
}

TEST(Streamminer, InfoAndFrequentOfAStore) {
  TempDir dir;
  const std::vector<Xacts> blocks = DriftingBlocks(5, 3, 10);
  for (int b = 0; b < 3; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  const std::string store = dir.File("s");
  ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "10", "-m", "0.25", "-W",
                                 "2"}).status, 0);
  // An empty store: no frequent itemsets, no blocks.
  RunResult empty = RunProgram(kStream, {"frequent", store});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  RunResult a = RunProgram(kStream, {"add", store, Blk(dir, 0), Blk(dir, 1),
                                     Blk(dir, 2)});
  ASSERT_EQ(a.status, 0) << a.err;
  RunResult info = RunProgram(kStream, {"info", store});
  ASSERT_EQ(info.status, 0) << info.err;
  const int inWindow = static_cast<int>(blocks[1].size() + blocks[2].size());
  const std::string threshold =
      std::to_string(static_cast<int>(0.25 * inWindow));
  const std::string frequent = std::to_string(
      SplitLines(RunProgram(kStream, {"frequent", store}).out).size());
  // Every line a field and its value, numbers without units.
  const std::vector<std::string> lines = SplitLines(info.out);
  const std::vector<std::string> want = {
      "field\tvalue", "store\t" + store, "format version\t3",
      "num_items\t10", "min_sup\t0.25", "support rule\tabove", "window\t2",
      "update\teager",
      "blocks added\t3", "blocks in the model\t2",
      "first block in the model\t1", "last block in the model\t2",
      "transactions\t" + std::to_string(inWindow), "threshold\t" + threshold,
      "frequent itemsets\t" + frequent};
  ASSERT_GE(lines.size(), want.size() + 2) << info.out;
  for (size_t k = 0; k < want.size(); k++) EXPECT_EQ(lines[k], want[k]);
  EXPECT_EQ(lines[want.size()].rfind("border itemsets\t", 0), 0u);
  EXPECT_EQ(lines[want.size() + 1].rfind("size on disk\t", 0), 0u);
  // The same as one JSON object.
  RunResult json = RunProgram(kStream, {"info", store, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"store\": \"" + store +
                               "\", \"format version\": 3, \"num_items\": 10, "
                               "\"min_sup\": 0.25, \"support rule\": \"above\", "
                               "\"window\": 2, ",
                           0),
            0u)
      << json.out;
  // One history line per block, with its step.
  RunResult history = RunProgram(kStream, {"history", store});
  ASSERT_EQ(history.status, 0) << history.err;
  const std::vector<std::string> rows = SplitLines(history.out);
  ASSERT_EQ(rows.size(), 4u) << history.out;
  EXPECT_EQ(rows[0],
            "block\tname\tadded\ttransactions\tthreshold\tfrequent\tentered\t"
            "left\tdeviation");
  const std::vector<std::string> steps = SplitLines(a.out);
  for (int b = 0; b < 3; b++) {
    const std::vector<std::string> row = Split(rows[b + 1], '\t');
    const std::vector<std::string> step = Split(steps[b + 1], '\t');
    ASSERT_EQ(row.size(), 9u) << rows[b + 1];
    EXPECT_EQ(row[0], std::to_string(b));
    EXPECT_EQ(row[1], Blk(dir, b));
    EXPECT_EQ(row[3], std::to_string(blocks[b].size()));
    // threshold, frequent, entered, left, deviation: the step line's.
    for (int k = 0; k < 5; k++) EXPECT_EQ(row[4 + k], step[4 + k]) << k;
  }
  // frequent -o writes the file.
  RunResult f = RunProgram(kStream, {"frequent", store, "-o", dir.File("f")});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(ReadFile(dir.File("f")), RunProgram(kStream, {"frequent", store}).out);
  EXPECT_NE(ReadFile(dir.File("f")), "");
}

// A store made with the at-least rule keeps it: where min_sup x transactions
// is whole, the itemsets at exactly that count are frequent, as mining the
// window's transactions at that count finds them, step after step.
TEST(Streamminer, AnAtLeastStoreKeepsItsRule) {
  TempDir dir;
  // Blocks of 20 transactions at 0.25: every window's product is whole.
  std::vector<Xacts> blocks;
  for (int b = 0; b < 4; b++)
    blocks.push_back(RandomXacts(70 + b, 20, 8, 0.45));
  for (int b = 0; b < 4; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  const std::string store = dir.File("s");
  ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "8", "-m", "0.25", "-W",
                                 "2", "-r", "at-least"}).status, 0);
  int atTheCount = 0;
  for (int b = 0; b < 4; b++) {
    SCOPED_TRACE("block " + std::to_string(b));
    RunResult a = RunProgram(kStream, {"add", store, Blk(dir, b)});
    ASSERT_EQ(a.status, 0) << a.err;
    Xacts window = blocks[b];
    if (b > 0) window.insert(window.end(), blocks[b - 1].begin(),
                             blocks[b - 1].end());
    const int atLeast = static_cast<int>(window.size()) / 4;
    const std::string info = RunProgram(kStream, {"info", store}).out;
    EXPECT_NE(info.find("support rule\tat-least\n"), std::string::npos) << info;
    EXPECT_NE(info.find("threshold\t" + std::to_string(atLeast - 1) + "\n"),
              std::string::npos) << info;
    std::map<Itemset, int> listed;
    for (const std::string& line :
         SplitLines(RunProgram(kStream, {"frequent", store}).out)) {
      const size_t open = line.rfind(" (");
      Itemset items;
      std::istringstream words(line.substr(0, open));
      for (int x; words >> x;) items.push_back(x);
      listed[items] = std::stoi(line.substr(open + 2));
    }
    const std::map<Itemset, int> want = ReferenceMine(window, atLeast);
    EXPECT_EQ(listed, want);
    for (const auto& f : want) atTheCount += f.second == atLeast;
  }
  EXPECT_GT(atTheCount, 0) << "no itemset tells the rules apart";
}

// ---- refusals ----------------------------------------------------------------

TEST(Streamminer, RefusesBadCommandsAndBlocks) {
  TempDir dir;
  WriteXactFile(Blk(dir, 0), {{1, 2}, {2, 3}, {1, 2, 3}});
  WriteXactFile(Blk(dir, 1), {{1, 2}, {1, 3}});
  WriteXactFile(dir.File("wide"), {{1, 7}});
  WriteWords(dir.File("short"), {0, 2, 1});
  const std::string store = dir.File("s");
  ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "5", "-m", "0.5"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"init", store, "-n", "5", "-m", "0.5"}, store + ": exists already"},
      {{"init", dir.File("t"), "-n", "5"}, "missing required option -m"},
      {{"init", dir.File("t"), "-m", "0.5"}, "missing required option -n"},
      {{"init", dir.File("t"), "-n", "5", "-m", "2"},
       "min_sup (-m) must be greater than 0 and at most 1: 2"},
      {{"init", dir.File("t"), "-n", "5", "-m", "0.5", "-W", "0"},
       "window (-W) must be greater than 0: 0"},
      {{"init", dir.File("t"), "-n", "5", "-m", "0.5", "-l", "2"},
       "lazy (-l) must be 0 or 1: 2"},
      {{"init", dir.File("t"), "-n", "x", "-m", "0.5"}, "invalid number for -n: x"},
      {{"init", dir.File("t"), "-n", "5", "-m", "0.5", "-o", "x"},
       "unrecognized argument -o"},
      {{"init", dir.File("t"), "-n", "5", "-m", "0.5", "-r", "atleast"},
       "rule (-r) must be above or at-least"},
      {{"add", store}, "no block to add"},
      {{"add", store, Blk(dir, 0), "-o", dir.File("none")},
       "output directory (-o) is not a directory"},
      {{"add", dir.File("none"), Blk(dir, 0)}, dir.File("none")},
      {{"add", store, dir.File("missing")}, dir.File("missing")},
      {{"add", store, dir.File("wide")},
       dir.File("wide") + ": damaged transaction file"},
      {{"add", store, dir.File("short")}, dir.File("short") + ": damaged"},
      {{"frequent", store, "extra"}, "unrecognized argument extra"},
      {{"info", store, "-o", "x"}, "unrecognized argument -o"},
      {{"merge", store}, "unknown command merge"},
  };
  const std::map<std::string, std::string> before = Snapshot(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = RunProgram(kStream, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(store), before) << "the store is unchanged";
  }
  EXPECT_FALSE(FileExists(dir.File("t"))) << "no store from a refused init";
  RunResult help = RunProgram(kStream, {"-help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("streamminer add <store> <block>..."), std::string::npos);
  EXPECT_EQ(RunProgram(kStream, {}).status, 1);

  // A bad block stops the call; the blocks before it stay added.
  RunResult r = RunProgram(kStream, {"add", store, Blk(dir, 0), dir.File("wide"),
                                     Blk(dir, 1)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir.File("wide")), std::string::npos) << r.err;
  EXPECT_EQ(SplitLines(r.out).size(), 2u) << r.out;  // header, block 0
  RunResult info = RunProgram(kStream, {"info", store});
  EXPECT_NE(info.out.find("blocks added\t1\n"), std::string::npos) << info.out;
  // The same block again (same name, same bytes) is skipped with a note.
  RunResult again = RunProgram(kStream, {"add", store, Blk(dir, 0), Blk(dir, 1)});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("holds the same bytes as block 0 (" + Blk(dir, 0) +
                           "); skipped (-f adds it again)"),
            std::string::npos) << again.err;
  EXPECT_EQ(SplitLines(again.out).size(), 2u) << again.out;  // header, block 1
  EXPECT_NE(RunProgram(kStream, {"info", store}).out.find("blocks added\t2\n"),
            std::string::npos);
}

// A block is known by its bytes: the same file under another spelling of
// its path, through a link or as a copy is skipped with a note naming the
// block it repeats (-q: no note), and an add that only skipped prints no
// header; -f adds it again.
TEST(Streamminer, RepeatedBytesAreSkippedWhateverTheName) {
  TempDir dir;
  const std::vector<Xacts> blocks = DriftingBlocks(5, 2, 10);
  for (int b = 0; b < 2; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  WriteFile(dir.File("copy.blk"), ReadFile(Blk(dir, 0)));
  ASSERT_EQ(symlink(Blk(dir, 0).c_str(), dir.File("link.blk").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // options after the block
    std::string block;
    bool added;
    bool note;
  };
  const std::string spelled = dir.File("./d.blk0");
  const Case cases[] = {
      {"the same path", {}, Blk(dir, 0), false, true},
      {"another spelling of the path", {}, spelled, false, true},
      {"a symbolic link", {}, dir.File("link.blk"), false, true},
      {"a copy", {}, dir.File("copy.blk"), false, true},
      {"a copy, quietly", {"-q"}, dir.File("copy.blk"), false, false},
      {"a copy, forced", {"-f"}, dir.File("copy.blk"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string store = dir.File("store");
    std::system(("rm -rf '" + store + "'").c_str());
    ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "10", "-m", "0.25"})
                  .status, 0);
    ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir, 0), Blk(dir, 1)})
                  .status, 0);
    std::vector<std::string> args = {"add", store, c.block};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = RunProgram(kStream, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SplitLines(r.out).size(), c.added ? 2u : 0u) << r.out;
    EXPECT_EQ(r.err.find("holds the same bytes as block 0 (" + Blk(dir, 0) +
                         ")") != std::string::npos,
              c.note)
        << r.err;
    RunResult info = RunProgram(kStream, {"info", store});
    EXPECT_NE(info.out.find(c.added ? "blocks added\t3\n"
                                    : "blocks added\t2\n"),
              std::string::npos)
        << info.out;
  }
}

TEST(Streamminer, AFirstBlockWithNoModelLeavesTheStoreEmpty) {
  TempDir dir;
  WriteXactFile(Blk(dir, 0), {{1}});
  const std::string store = dir.File("s");
  ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "5", "-m", "0.5"}).status, 0);
  const std::map<std::string, std::string> before = Snapshot(store);
  RunResult r = RunProgram(kStream, {"add", store, Blk(dir, 0)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("threshold of 0"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(store), before);
}

// ---- damage -------------------------------------------------------------------

// A changed copy of a store file: bytes from..from+n replaced, or the file
// cut at an offset.
struct Damage {
  std::string what;
  std::string file;                           // "state", "block.1", ...
  std::function<void(std::string*)> change;
  std::string err;                            // part of the message
};

void Flip(std::string* bytes, size_t at) { (*bytes)[at] ^= 0x20; }

TEST(Streamminer, DamagedStoresAreRefusedWithoutAWrite) {
  TempDir dir;
  const std::vector<Xacts> blocks = DriftingBlocks(9, 4, 10);
  for (int b = 0; b < 4; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  const std::string good = dir.File("good");
  ASSERT_EQ(RunProgram(kStream, {"init", good, "-n", "10", "-m", "0.25", "-W",
                                 "2"}).status, 0);
  ASSERT_EQ(RunProgram(kStream, {"add", good, Blk(dir, 0), Blk(dir, 1),
                                 Blk(dir, 2)}).status, 0);
  const std::map<std::string, std::string> original = Snapshot(good);
  ASSERT_EQ(original.size(), 4u);  // lock, state, block.1, block.2
  const size_t stateSize = original.at("state").size();

  // The version is checked before the checksum: a newer record is named as
  // such, not as damaged.
  auto setVersion = [](std::string* b) { (*b)[12] = 4; };
  std::vector<Damage> cases = {
      {"state cut to nothing", "state", [](std::string* b) { b->clear(); },
       "state: truncated: 0 bytes"},
      {"state cut in the header", "state", [](std::string* b) { b->resize(10); },
       "state: truncated: 10 bytes"},
      {"state cut after the header", "state", [](std::string* b) { b->resize(40); },
       "state: 40 bytes where the header announces"},
      {"state cut at half", "state",
       [stateSize](std::string* b) { b->resize(stateSize / 2); }, "(truncated)"},
      {"state one byte short", "state", [](std::string* b) { b->pop_back(); },
       "(truncated)"},
      {"state with a byte added", "state", [](std::string* b) { b->push_back('x'); },
       "(bytes added)"},
      {"state magic flipped", "state", [](std::string* b) { Flip(b, 0); },
       "state: not a file of a stream store"},
      {"state kind changed", "state", [](std::string* b) { (*b)[8] = 'F'; (*b)[9] = 'O'; (*b)[10] = 'R'; (*b)[11] = 'M'; },
       "state: holds a block form record where a state record belongs"},
      {"state of a newer version", "state", setVersion,
       "state: format version 4; this program reads versions 1 to 3"},
      {"state payload flipped", "state",
       [stateSize](std::string* b) { Flip(b, stateSize / 2); },
       "state: checksum mismatch: the file is damaged"},
      {"state checksum flipped", "state",
       [stateSize](std::string* b) { Flip(b, stateSize - 3); },
       "state: checksum mismatch"},
      {"state replaced by text", "state",
       [](std::string* b) { *b = "1 2 3\n4 5\n"; },
       "state: not a file of a stream store"},
      {"state replaced by a block form", "state",
       [&original](std::string* b) { *b = original.at("block.1"); },
       "state: holds a block form record where a state record belongs"},
      {"oldest form flipped", "block.1",
       [](std::string* b) { Flip(b, b->size() / 2); },
       "block.1: checksum mismatch"},
      {"newest form cut", "block.2",
       [](std::string* b) { b->resize(b->size() - 9); }, "block.2: "},
      {"forms swapped", "block.2",
       [&original](std::string* b) { *b = original.at("block.1"); },
       "block.2: not the file the state names"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string store = dir.File("copy");
    ASSERT_EQ(std::system(("rm -rf '" + store + "' && cp -a '" + good + "' '" +
                           store + "'").c_str()), 0);
    std::string bytes = original.at(c.file);
    c.change(&bytes);
    WriteFile(store + "/" + c.file, bytes);
    const std::map<std::string, std::string> before = Snapshot(store);
    // A form is read when it is wanted: info reads them all, and the next
    // add of a window of two expires block 1 (and reads block 2's
    // neighbours only when it must), so the state's damage shows in every
    // command and a form's in info.
    std::vector<std::vector<std::string>> commands = {{"info", store}};
    if (c.file == "state" || c.file == "block.1") {
      commands.push_back({"add", store, Blk(dir, 3)});
    }
    if (c.file == "state") commands.push_back({"frequent", store});
    for (const auto& command : commands) {
      SCOPED_TRACE(command[0]);
      RunResult r = RunProgram(kStream, command);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(store + "/" + c.file), std::string::npos)
          << "the file is named: " << r.err;
      EXPECT_EQ(Snapshot(store), before) << "nothing written";
    }
  }
  // Not a store at all: an empty directory, a missing lock.
  const std::string empty = dir.File("empty");
  mkdir(empty.c_str(), 0755);
  for (const auto& command : {Args({"add", empty, Blk(dir, 3)}),
                              Args({"frequent", empty}), Args({"info", empty})}) {
    RunResult r = RunProgram(kStream, command);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(empty + "/state: missing: " + empty + " is not a store"),
              std::string::npos) << r.err;
  }
  EXPECT_TRUE(Snapshot(empty).empty());
  const std::string nolock = dir.File("nolock");
  ASSERT_EQ(std::system(("cp -a '" + good + "' '" + nolock + "' && rm '" +
                         nolock + "/lock'").c_str()), 0);
  RunResult r = RunProgram(kStream, {"add", nolock, Blk(dir, 3)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(nolock + "/lock: missing"), std::string::npos) << r.err;
  // The original, untouched, still works.
  EXPECT_EQ(RunProgram(kStream, {"add", good, Blk(dir, 3)}).status, 0);
}

// A state put back from an older copy while later forms are present is
// refused by every command before anything is written, so that no newer
// form is overwritten or removed; putting the newest state back, or moving
// the later forms out, goes on. A stray form of a block the state never
// saw is refused the same way, and files that are not the store's own are
// left alone.
TEST(Streamminer, AnOlderStateIsRefusedAndNothingNewerIsLost) {
  TempDir dir;
  const std::vector<Xacts> blocks = DriftingBlocks(21, 7, 10);
  for (int b = 0; b < 7; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  struct Case {
    const char* name;
    std::string window;  // "0": every block stays
    std::string stray;   // a file put into the sound store, or ""
  };
  const Case cases[] = {
      {"no window", "0", ""},
      {"window of 3", "3", ""},
      {"a stray form", "3", "block.99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string store = dir.File(std::string("s") + c.window + c.stray);
    std::vector<std::string> init = {"init", store, "-n", "10", "-m", "0.25"};
    if (c.window != "0") init.insert(init.end(), {"-W", c.window});
    ASSERT_EQ(RunProgram(kStream, init).status, 0);
    ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir, 0), Blk(dir, 1)})
                  .status, 0);
    const std::string older = ReadFile(store + "/state");
    ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir, 2), Blk(dir, 3),
                                   Blk(dir, 4)}).status, 0);
    const std::string newest = ReadFile(store + "/state");
    WriteFile(store + "/notes.txt", "the operator's own file\n");
    std::string refusedFile = store + "/block.4";
    if (!c.stray.empty()) {
      WriteFile(store + "/" + c.stray, ReadFile(store + "/block.4"));
      refusedFile = store + "/" + c.stray;
    } else {
      WriteFile(store + "/state", older);
    }
    const std::map<std::string, std::string> before = Snapshot(store);
    for (const auto& command :
         {Args({"info", store}), Args({"frequent", store}),
          Args({"add", store, Blk(dir, 5)})}) {
      SCOPED_TRACE(command[0]);
      RunResult r = RunProgram(kStream, command);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.err.find(refusedFile + ": newer than the state"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(Snapshot(store), before) << "nothing written or removed";
    }
    // The way on that the message gives.
    if (!c.stray.empty()) {
      ASSERT_EQ(std::rename(refusedFile.c_str(), dir.File("aside").c_str()),
                0);
    } else {
      WriteFile(store + "/state", newest);
    }
    RunResult next = RunProgram(kStream, {"add", store, Blk(dir, 5)});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(ReadFile(store + "/notes.txt"), "the operator's own file\n");
    RunResult info = RunProgram(kStream, {"info", store});
    EXPECT_NE(info.out.find("blocks added\t6\n"), std::string::npos)
        << info.out;
  }
}

// An add stopped between writing its form and switching the state leaves
// the form under its new name, and one stopped just after the switch
// leaves the named form there too: readers read the model either way, and
// the next add removes the first and puts the second in place.
TEST(Streamminer, NewFormsLeftByAStoppedAddAreResolved) {
  TempDir dir;
  const std::vector<Xacts> blocks = DriftingBlocks(23, 4, 10);
  for (int b = 0; b < 4; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  const std::string ref = dir.File("ref");
  ASSERT_EQ(RunProgram(kStream, {"init", ref, "-n", "10", "-m", "0.25", "-W",
                                 "2"}).status, 0);
  ASSERT_EQ(RunProgram(kStream, {"add", ref, Blk(dir, 0), Blk(dir, 1),
                                 Blk(dir, 2)}).status, 0);
  const std::string frequent = RunProgram(kStream, {"frequent", ref}).out;
  for (bool switched : {false, true}) {
    SCOPED_TRACE(switched ? "after the switch" : "before the switch");
    const std::string store = dir.File(switched ? "after" : "before");
    ASSERT_EQ(std::system(("cp -a '" + ref + "' '" + store + "'").c_str()), 0);
    if (switched) {
      ASSERT_EQ(std::rename((store + "/block.2").c_str(),
                            (store + "/block.2.new").c_str()), 0);
    } else {
      WriteFile(store + "/block.3.new", ReadFile(store + "/block.2"));
    }
    RunResult f = RunProgram(kStream, {"frequent", store});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, frequent);
    RunResult add = RunProgram(kStream, {"add", store, Blk(dir, 3)});
    ASSERT_EQ(add.status, 0) << add.err;
    const std::map<std::string, std::string> files = Snapshot(store);
    EXPECT_EQ(files.count("block.2.new") + files.count("block.3.new"), 0u);
    EXPECT_EQ(files.count("block.2"), 1u);
    EXPECT_EQ(files.count("block.3"), 1u);
  }
}

// A damaged or missing form of the window is found by check and by add,
// both naming it and the repair command, and repair rebuilds it from the
// file the block was added from: check is then sound and the next add
// gives what it gives on a store that was never damaged. A file that is no
// block of the stream is refused by repair; one whose block left the window
// needs nothing.
TEST(Streamminer, DamagedFormsAreFoundAndRepaired) {
  TempDir dir;
  const std::vector<Xacts> blocks = DriftingBlocks(11, 5, 10);
  for (int b = 0; b < 5; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  const std::string good = dir.File("good");
  ASSERT_EQ(RunProgram(kStream, {"init", good, "-n", "10", "-m", "0.25", "-W",
                                 "2"}).status, 0);
  ASSERT_EQ(RunProgram(kStream, {"add", good, Blk(dir, 0), Blk(dir, 1),
                                 Blk(dir, 2)}).status, 0);
  RunResult sound = RunProgram(kStream, {"check", good});
  ASSERT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(sound.out,
            good + ": sound (the state, 2 block forms and the labels "
                   "checked)\n");
  const std::string reference = dir.File("reference");
  ASSERT_EQ(std::system(("cp -a '" + good + "' '" + reference + "'").c_str()),
            0);
  RunResult refAdd = RunProgram(kStream, {"add", reference, Blk(dir, 3)});
  ASSERT_EQ(refAdd.status, 0);
  const std::string refFrequent =
      RunProgram(kStream, {"frequent", reference}).out;
  const std::map<std::string, std::string> original = Snapshot(good);

  struct Case {
    const char* what;
    std::string file;  // the form damaged
    int block;         // the block it holds
    std::function<void(const std::string& path)> damage;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a byte flipped", "block.1", 1,
       [&original](const std::string& path) {
         std::string b = original.at("block.1");
         Flip(&b, b.size() / 2);
         WriteFile(path, b);
       },
       "block.1: checksum mismatch"},
      {"cut short", "block.2", 2,
       [&original](const std::string& path) {
         WriteFile(path, original.at("block.2").substr(0, 40));
       },
       "block.2: "},
      {"missing", "block.1", 1,
       [](const std::string& path) { unlink(path.c_str()); },
       "block.1: missing from the store"},
      {"the other block's form", "block.2", 2,
       [&original](const std::string& path) {
         WriteFile(path, original.at("block.1"));
       },
       "block.2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string store = dir.File("copy");
    ASSERT_EQ(std::system(("rm -rf '" + store + "' && cp -a '" + good + "' '" +
                           store + "'").c_str()), 0);
    const std::string path = store + "/" + c.file;
    c.damage(path);
    const std::string hint = "streamminer repair " + store;
    RunResult check = RunProgram(kStream, {"check", store});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find(store + "/" + c.err), std::string::npos)
        << check.err;
    EXPECT_NE(check.err.find(hint), std::string::npos) << check.err;
    EXPECT_NE(check.out.find(store + ": 1 fault\n"), std::string::npos)
        << check.out;
    RunResult add = RunProgram(kStream, {"add", store, Blk(dir, 3)});
    EXPECT_EQ(add.status, 1);
    EXPECT_NE(add.err.find(store + "/" + c.file), std::string::npos)
        << add.err;
    EXPECT_NE(add.err.find(hint), std::string::npos) << add.err;

    RunResult wrong = RunProgram(kStream, {"repair", store, Blk(dir, 4)});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("its bytes are those of no block of the stream"),
              std::string::npos)
        << wrong.err;
    RunResult repair = RunProgram(
        kStream, {"repair", store, Blk(dir, 0), Blk(dir, c.block)});
    ASSERT_EQ(repair.status, 0) << repair.err;
    EXPECT_EQ(repair.out,
              Blk(dir, 0) +
                  ": block 0, which has left the window: the store keeps no "
                  "form of it\n" +
                  path + ": rebuilt from " + Blk(dir, c.block) + "\n");
    EXPECT_EQ(ReadFile(path), original.at(c.file));
    EXPECT_EQ(RunProgram(kStream, {"check", store}).status, 0);
    RunResult again = RunProgram(kStream, {"repair", store, Blk(dir, c.block)});
    EXPECT_EQ(again.out, path + ": sound; nothing to repair\n");
    RunResult next = RunProgram(kStream, {"add", store, Blk(dir, 3)});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Untimed(next.out), Untimed(refAdd.out));
    EXPECT_EQ(RunProgram(kStream, {"frequent", store}).out, refFrequent);
  }

  // A file added twice (again with -f) holds the bytes of both blocks: the
  // one still in the window is repaired, though the first has left it.
  {
    const std::string store = dir.File("twice");
    ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "10", "-m", "0.25",
                                   "-W", "2"}).status, 0);
    ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir, 0), Blk(dir, 1)})
                  .status, 0);
    ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir, 0), "-f"}).status,
              0);
    const std::string form = store + "/block.2";
    const std::string kept = ReadFile(form);
    unlink(form.c_str());
    RunResult repair = RunProgram(kStream, {"repair", store, Blk(dir, 0)});
    ASSERT_EQ(repair.status, 0) << repair.err;
    EXPECT_EQ(repair.out, form + ": rebuilt from " + Blk(dir, 0) + "\n");
    EXPECT_EQ(ReadFile(form), kept);
    EXPECT_EQ(RunProgram(kStream, {"check", store}).status, 0);
  }

  // What check lists beside faults: a leftover of an interrupted add and a
  // file that is not the store's, neither of them a fault.
  const std::string store = dir.File("extra");
  ASSERT_EQ(std::system(("cp -a '" + good + "' '" + store + "'").c_str()), 0);
  WriteFile(store + "/block.3.new", "partial");
  WriteFile(store + "/notes.txt", "mine\n");
  RunResult check = RunProgram(kStream, {"check", store});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find(store +
                           "/block.3.new: left by an interrupted add; the "
                           "next add removes it\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find(store +
                           "/notes.txt: not a file of the store; left alone\n"),
            std::string::npos)
      << check.out;
}

// While an add holds the store (its lock taken here), -w bounds the wait
// of the commands that need the lock, which then end with status 75 and
// say so; frequent and rules read the state an add replaces whole, without
// the lock, and so are never kept waiting.
TEST(Streamminer, WaitsForTheLockAreBoundedAndReadersGoOn) {
  TempDir dir;
  const std::vector<Xacts> blocks = DriftingBlocks(13, 2, 10);
  for (int b = 0; b < 2; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  const std::string store = dir.File("store");
  ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "10", "-m", "0.25"})
                .status, 0);
  ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir, 0)}).status, 0);
  const std::string frequent = RunProgram(kStream, {"frequent", store}).out;
  const int fd = open((store + "/lock").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"add", store, Blk(dir, 1), "-w", "0.2"}, 75},
      {{"info", store, "-w", "0"}, 75},
      {{"check", store, "-w", "0.1"}, 75},
      {{"frequent", store}, 0},
      {{"rules", store, "-c", "0.5"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = RunProgram(kStream, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 75) {
      EXPECT_NE(r.err.find(store + "/lock: another add holds the store; gave "
                                   "up after"),
                std::string::npos)
          << r.err;
    }
  }
  EXPECT_EQ(RunProgram(kStream, {"frequent", store}).out, frequent);
  flock(fd, LOCK_UN);
  close(fd);
  EXPECT_EQ(RunProgram(kStream, {"add", store, Blk(dir, 1), "-w", "5"}).status,
            0);
  RunResult bad = RunProgram(kStream, {"info", store, "-w", "-1"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("wait (-w) must be a number of seconds"),
            std::string::npos)
      << bad.err;
}

// A store written in format version 1 (no step kept per block) is read as
// it is, and the next add carries it over to the current version: it goes
// on exactly as a store built by this version from the same blocks, and its
// history shows the steps it kept and "-" for the ones it never had.
TEST(Streamminer, AVersionOneStoreIsCarriedOver) {
  TempDir dir;
  const std::string fixture = STORE_V1_FIXTURE;
  const std::string store = dir.File("old");
  ASSERT_EQ(std::system(("cp -a '" + fixture + "/store' '" + store + "'").c_str()),
            0);
  RunResult info = RunProgram(kStream, {"info", store});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("format version\t1\n"), std::string::npos) << info.out;
  RunResult history = RunProgram(kStream, {"history", store});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("\n1\td.txt1\t"), std::string::npos)
      << history.out;
  EXPECT_NE(history.out.find("\t30\t-\t-\t-\t-\t-\n"), std::string::npos)
      << history.out;

  const std::string fresh = dir.File("fresh");
  ASSERT_EQ(RunProgram(kStream, {"init", fresh, "-n", "8", "-m", "0.3", "-W",
                                 "2"}).status, 0);
  std::vector<std::string> first = {"add", fresh};
  for (int b = 0; b < 3; b++)
    first.push_back(fixture + "/d.txt" + std::to_string(b));
  ASSERT_EQ(RunProgram(kStream, first).status, 0);
  EXPECT_EQ(RunProgram(kStream, {"frequent", store}).out,
            RunProgram(kStream, {"frequent", fresh}).out);
  const std::string next = fixture + "/d.txt3";
  RunResult oldAdd = RunProgram(kStream, {"add", store, next});
  RunResult newAdd = RunProgram(kStream, {"add", fresh, next});
  ASSERT_EQ(oldAdd.status, 0) << oldAdd.err;
  ASSERT_EQ(newAdd.status, 0) << newAdd.err;
  EXPECT_EQ(Untimed(oldAdd.out), Untimed(newAdd.out));
  EXPECT_EQ(RunProgram(kStream, {"frequent", store}).out,
            RunProgram(kStream, {"frequent", fresh}).out);
  const std::string carried = RunProgram(kStream, {"info", store}).out;
  EXPECT_NE(carried.find("format version\t3\n"), std::string::npos);
  EXPECT_NE(carried.find("support rule\tabove\n"), std::string::npos);
  const std::vector<std::string> rows =
      SplitLines(RunProgram(kStream, {"history", store}).out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Split(rows[3], '\t')[8], "-");
  const std::vector<std::string> last = Split(rows[4], '\t');
  const std::vector<std::string> step = Split(SplitLines(newAdd.out)[1], '\t');
  for (int k = 0; k < 5; k++) EXPECT_EQ(last[4 + k], step[4 + k]) << k;
  EXPECT_EQ(RunProgram(kStream, {"check", store}).status, 0);
}

// An add ended by SIGTERM while it converts a text block leaves no binary
// copy behind, and ends by the signal as it would have.
TEST(Streamminer, ATermSignalLeavesNoTextCopy) {
  TempDir dir;
  const std::string text = dir.File("big.txt");
  {
    std::string lines;
    std::mt19937 rng(3);
    for (int t = 0; t < 600000; t++) {
      for (int k = 0; k < 8; k++)
        lines += std::to_string(k * 50 + rng() % 50) + (k < 7 ? " " : "\n");
    }
    WriteFile(text, lines);
  }
  const std::string store = dir.File("store");
  ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "400", "-m", "0.1"})
                .status, 0);
  pid_t pid = Spawn(kStream, {"add", store, text}, "", dir.File("out"));
  // The copy the add writes, seen among its open files.
  std::string copy;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int tries = 0; tries < 20000 && copy.empty(); tries++) {
    if (DIR* d = opendir(fds.c_str())) {
      while (const struct dirent* e = readdir(d)) {
        char target[512];
        const std::string link = fds + "/" + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::strstr(target, "xact-text.") != nullptr) copy = target;
      }
      closedir(d);
    }
    if (copy.empty()) usleep(100);
  }
  if (copy.empty()) {
    Wait(pid);
    GTEST_SKIP() << "the conversion ended before it could be seen";
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 128 + SIGTERM);
  EXPECT_FALSE(FileExists(copy)) << copy;
  EXPECT_NE(RunProgram(kStream, {"info", store}).out.find("blocks added\t0\n"),
            std::string::npos);
}

// ---- the add as a library call ---------------------------------------------------

// A new store at dir, opened for writing with its window.
struct WritableStore {
  std::unique_ptr<StreamStore> store;
  std::unique_ptr<SlidingWindow> window;
};

WritableStore OpenWritable(const std::string& dir) {
  WritableStore s;
  std::string error;
  s.store = StreamStore::Open(dir, true, &error);
  EXPECT_NE(s.store, nullptr) << error;
  if (s.store != nullptr) s.window = s.store->TakeWindow();
  return s;
}

WritableStore NewStore(const std::string& dir, int numItems = 12,
                       double minSup = 0.3, int window = 0) {
  std::system(("rm -rf '" + dir + "'").c_str());
  StoreParams params;
  params.numItems = numItems;
  params.minSup = minSup;
  params.window = window;
  std::string error;
  EXPECT_TRUE(StreamStore::Create(dir, params, &error)) << error;
  return OpenWritable(dir);
}

// Adds file (again if it repeats); the call's outcome.
AddedBlock Add(const WritableStore& s, const std::string& file,
               RepeatedBlock repeated = RepeatedBlock::kAdd,
               const std::string& name = "") {
  BlockToAdd block;
  block.file = file;
  block.name = name;
  block.repeated = repeated;
  AddedBlock added;
  const bool ok = s.store->AddBlock(*s.window, block, &added);
  EXPECT_EQ(ok, added.error.kind == StoreError::kNone) << added.error.message;
  return added;
}

// The message the transaction reader's check gives for file.
std::string CheckMessage(const std::string& file, int numItems) {
  char message[512] = "";
  EXPECT_LT(ValidateXactFile(file.c_str(), numItems, message, sizeof message), 0);
  return message;
}

// AddBlock reads a block once; what it records (the checksum of the bytes,
// the transactions, the form) is what ChecksumFile, the window's step and
// Commit record from reads of their own, for binary and text blocks of
// every shape, as the first block (whose form the window does not keep)
// and as a later one.
TEST(StoreAddBlock, RecordsWhatSeparateReadsRecord) {
  TempDir dir;
  const std::string base = dir.File("base");
  WriteXactFile(base, RandomXacts(9, 300, 12, 0.3));
  const std::string big = dir.File("big");
  WriteXactFile(big, RandomXacts(4, 60000, 12, 0.3));
  ASSERT_GT(ReadFile(big).size(), static_cast<size_t>(TRANS_BLOCK_SIZE));
  WriteXactFile(dir.File("small"), RandomXacts(3, 200, 12, 0.3));
  // Records of 28 bytes: the first piece read ends 12 bytes into one, so
  // that the pieces after it are summed off the checksum's 8-byte words.
  Xacts four;
  for (int t = 0; t < 80000; t++) four.push_back({t % 3, 4, 6 + t % 2, 9});
  WriteXactFile(dir.File("four"), four);
  struct Case {
    const char* what;
    std::string content;
    bool first;  // also as the first block (an empty one gives no model)
    bool formsLetGo = false;  // the windows keep no form of a later block
  };
  const std::string edges =
      "3 1 1\r\n\n2\t5  7\n4 2\n\n  0 11 3\n1 2 3 4\n2 3\n11 0";
  const std::vector<Case> cases = {
      {"binary", ReadFile(dir.File("small")), true},
      {"binary past the read buffer", ReadFile(big), true},
      {"binary cut off the checksum's words", ReadFile(dir.File("four")),
       false},
      {"text: blank lines, CR LF, tabs, repeated and unsorted items, no "
       "last line end",
       edges, true},
      {"binary, its form let go by the window", ReadFile(dir.File("small")),
       true, true},
      {"text, its form let go by the window", edges, true, true},
      {"text past the read buffer, a line longer than it",
       XactsAsText(RandomXacts(5, 150000, 12, 0.3)) + "1" +
           std::string(TRANS_BLOCK_SIZE + 100, ' ') + "2\n5 6",
       true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.File("blk");
    WriteFile(file, c.content);
    const std::string once = dir.File("once"), apart = dir.File("apart");
    WritableStore a = NewStore(once), b = NewStore(apart);
    ASSERT_TRUE(a.window != nullptr && b.window != nullptr);
    const std::vector<std::string> order =
        c.first ? std::vector<std::string>{file, base, file}
                : std::vector<std::string>{base, file};
    for (size_t k = 0; k < order.size(); k++) {
      SCOPED_TRACE("block " + std::to_string(k));
      // A window lets a block's form go when it passes the budget of the
      // forms; here once the step is taken.
      const bool letGo = c.formsLetGo && k > 0;
      auto letFormGo = [letGo](const SlidingWindow& window) {
        if (letGo) window.Sequence()->LastBlk()->DropVertical();
      };
      BlockToAdd block;
      block.file = order[k];
      block.repeated = RepeatedBlock::kAdd;
      block.beforeCommit = [&](const WindowStep&, StoreError*) {
        letFormGo(*a.window);
        return true;
      };
      AddedBlock added;
      ASSERT_TRUE(a.store->AddBlock(*a.window, block, &added))
          << added.error.message;
      StoredBlock apartBlock;
      apartBlock.number = static_cast<int>(k);
      apartBlock.name = order[k];
      std::string error;
      ASSERT_TRUE(ChecksumFile(order[k].c_str(), &apartBlock.contentSum, &error))
          << error;
      WindowStep step;
      ASSERT_TRUE(b.window->Step(order[k].c_str(), &step, &error)) << error;
      RecordStep(step, &apartBlock);
      letFormGo(*b.window);
      ASSERT_TRUE(b.store->Commit(*b.window, apartBlock, order[k].c_str(), &error))
          << error;
      EXPECT_EQ(added.step.numXacts, step.numXacts);
      EXPECT_EQ(added.step.threshold, step.threshold);
      EXPECT_EQ(added.step.entered, step.entered);
      EXPECT_EQ(added.step.left, step.left);
      const StoredBlock& got = a.store->History()[k];
      EXPECT_EQ(got.name, order[k]);
      EXPECT_EQ(got.contentSum, apartBlock.contentSum);
      EXPECT_EQ(got.numXacts, b.store->History()[k].numXacts);
      const std::string form = "/block." + std::to_string(k);
      EXPECT_EQ(ReadFile(once + form), ReadFile(apart + form));
    }
  }
}

// A block AddBlock refuses leaves the store as it was, with the kind of the
// fault and the message add has always printed for it: the reader's check
// names the file and the line and column of a text or the byte and record
// of a binary file.
TEST(StoreAddBlock, RefusalsTellTheirKindAndLeaveTheStore) {
  TempDir dir;
  const std::string base = dir.File("base");
  WriteXactFile(base, RandomXacts(9, 300, 12, 0.3));
  mkdir(dir.File("adir").c_str(), 0755);
  WriteWords(dir.File("short"), {0, 2, 1});
  WriteWords(dir.File("wide"), {0, 2, 1, 12, -1});
  WriteWords(dir.File("unsorted"), {0, 2, 5, 3, -1});
  WriteWords(dir.File("stray"), {0, 2, 1, 3, -1});
  WriteFile(dir.File("stray"), ReadFile(dir.File("stray")) + "ab");
  WriteFile(dir.File("token"), "1 2\n3 x4\n");
  WriteFile(dir.File("large"), "1 2\n3 40\n");
  // Text to the eye in the first piece read, with a 0xFF byte past it.
  std::string late;
  while (late.size() <= static_cast<size_t>(TRANS_BLOCK_SIZE)) late += "1 2\n";
  WriteFile(dir.File("late"), late + "\xff\n");
  WriteFile(dir.File("empty"), "");
  struct Case {
    const char* what;
    std::string file;
    bool first;  // as the first block; else after base
    StoreError::Kind kind;
    std::string message;  // "": as the reader's check tells it
  };
  const Case cases[] = {
      {"missing", dir.File("missing"), false, StoreError::kFile,
       dir.File("missing") + ": cannot read: No such file or directory"},
      {"a directory", dir.File("adir"), false, StoreError::kFile, ""},
      {"a record cut short", dir.File("short"), false, StoreError::kData, ""},
      {"an item past num_items", dir.File("wide"), false, StoreError::kData, ""},
      {"items out of order", dir.File("unsorted"), false, StoreError::kData, ""},
      {"bytes after the last record", dir.File("stray"), false,
       StoreError::kData, ""},
      {"a bad text token", dir.File("token"), false, StoreError::kData, ""},
      {"a text item past num_items", dir.File("large"), false,
       StoreError::kData, ""},
      {"a 0xFF byte past the first piece", dir.File("late"), false,
       StoreError::kData, ""},
      {"no transaction for a first model", dir.File("empty"), true,
       StoreError::kData, dir.File("empty") + ": holds no transaction to mine"},
  };
  const std::string path = dir.File("store");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritableStore s = NewStore(path);
    ASSERT_TRUE(s.window != nullptr);
    if (!c.first) {
      ASSERT_EQ(Add(s, base).error.kind, StoreError::kNone);
    }
    const std::map<std::string, std::string> before = Snapshot(path);
    const size_t history = s.store->History().size();
    const AddedBlock added = Add(s, c.file);
    EXPECT_EQ(added.error.kind, c.kind);
    EXPECT_EQ(added.error.message,
              c.message.empty() ? CheckMessage(c.file, 12) : c.message);
    EXPECT_EQ(s.store->History().size(), history);
    EXPECT_EQ(Snapshot(path), before);
  }

  // A form of the store that the step reads, damaged in place.
  const std::vector<Xacts> blocks = DriftingBlocks(11, 4, 10);
  for (int b = 0; b < 4; b++) WriteXactFile(Blk(dir, b), blocks[b]);
  {
    WritableStore s = NewStore(path, 10, 0.25, 2);
    for (int b = 0; b < 3; b++)
      ASSERT_EQ(Add(s, Blk(dir, b)).error.kind, StoreError::kNone);
  }
  std::string form = ReadFile(path + "/block.1");
  Flip(&form, form.size() / 2);
  WriteFile(path + "/block.1", form);
  WritableStore s = OpenWritable(path);
  ASSERT_TRUE(s.window != nullptr);
  const std::map<std::string, std::string> before = Snapshot(path);
  const AddedBlock added = Add(s, Blk(dir, 3));
  EXPECT_EQ(added.error.kind, StoreError::kStore);
  EXPECT_EQ(added.error.message.rfind(path + "/block.1: checksum mismatch", 0),
            0u)
      << added.error.message;
  EXPECT_EQ(Snapshot(path), before);
}

// Which repeats AddBlock skips: by bytes under any name (streamminer add),
// by name and bytes (the Python package), or none; a block added is
// recorded under the name given, else its file's.
TEST(StoreAddBlock, RepeatsAreSkippedAsAsked) {
  TempDir dir;
  const std::string first = dir.File("first"), copy = dir.File("copy"),
                    other = dir.File("other");
  WriteXactFile(first, RandomXacts(9, 300, 12, 0.3));
  WriteFile(copy, ReadFile(first));
  WriteXactFile(other, RandomXacts(10, 300, 12, 0.3));
  struct Case {
    const char* what;
    RepeatedBlock repeated;
    std::string file;
    std::string name;
    int skippedAs;
  };
  const Case cases[] = {
      {"same bytes in another file", RepeatedBlock::kSkip, copy, "", 0},
      {"same bytes under another name", RepeatedBlock::kSkipSameName, copy, "",
       -1},
      {"same file, same name", RepeatedBlock::kSkipSameName, first, "", 0},
      {"same bytes given the first's name", RepeatedBlock::kSkipSameName, copy,
       first, 0},
      {"other bytes given the first's name", RepeatedBlock::kSkipSameName,
       other, first, -1},
      {"same file, added again", RepeatedBlock::kAdd, first, "", -1},
      {"other bytes under a name of their own", RepeatedBlock::kSkip, other,
       "hourly 07", -1},
  };
  const std::string path = dir.File("store");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritableStore s = NewStore(path);
    ASSERT_TRUE(s.window != nullptr);
    ASSERT_EQ(Add(s, first).error.kind, StoreError::kNone);
    const AddedBlock added = Add(s, c.file, c.repeated, c.name);
    ASSERT_EQ(added.error.kind, StoreError::kNone) << added.error.message;
    EXPECT_EQ(added.skippedAs, c.skippedAs);
    ASSERT_EQ(s.store->History().size(), c.skippedAs >= 0 ? 1u : 2u);
    EXPECT_EQ(s.store->History().back().name,
              c.skippedAs >= 0 ? first : c.name.empty() ? c.file : c.name);
  }
}

// The call before the commit sees the step taken and the store not yet
// changed; a refusal stops the add with its kind (kFile when it names
// none) and leaves the store as it was. A skipped block makes no call.
TEST(StoreAddBlock, TheCallBeforeTheCommitSeesTheStepAndMayStopIt) {
  TempDir dir;
  const std::string first = dir.File("first"), second = dir.File("second");
  WriteXactFile(first, RandomXacts(9, 300, 12, 0.3));
  WriteXactFile(second, RandomXacts(10, 300, 12, 0.3));
  struct Case {
    const char* what;
    bool refuse;
    StoreError::Kind given;
    StoreError::Kind kind;
  };
  const Case cases[] = {
      {"accepts", false, StoreError::kNone, StoreError::kNone},
      {"refuses with a kind", true, StoreError::kData, StoreError::kData},
      {"refuses naming no kind", true, StoreError::kNone, StoreError::kFile},
  };
  const std::string path = dir.File("store");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritableStore s = NewStore(path);
    ASSERT_TRUE(s.window != nullptr);
    ASSERT_EQ(Add(s, first).error.kind, StoreError::kNone);
    const std::map<std::string, std::string> before = Snapshot(path);
    int calls = 0;
    BlockToAdd block;
    block.file = second;
    block.beforeCommit = [&](const WindowStep& step, StoreError* error) {
      calls++;
      EXPECT_EQ(step.block, 1);
      EXPECT_EQ(step.numXacts, 600);
      EXPECT_EQ(Snapshot(path), before) << "nothing committed yet";
      if (!c.refuse) return true;
      error->kind = c.given;
      error->message = path + "/labels: cannot write: refused";
      return false;
    };
    AddedBlock added;
    EXPECT_EQ(s.store->AddBlock(*s.window, block, &added), !c.refuse);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(added.error.kind, c.kind);
    EXPECT_EQ(s.store->History().size(), c.refuse ? 1u : 2u);
    if (c.refuse) {
      EXPECT_EQ(added.error.message, path + "/labels: cannot write: refused");
      EXPECT_EQ(Snapshot(path), before);
    }
  }
  WritableStore s = NewStore(path);
  ASSERT_TRUE(s.window != nullptr);
  ASSERT_EQ(Add(s, first).error.kind, StoreError::kNone);
  BlockToAdd again;
  again.file = first;
  bool called = false;
  again.beforeCommit = [&called](const WindowStep&, StoreError*) {
    called = true;
    return true;
  };
  AddedBlock added;
  ASSERT_TRUE(s.store->AddBlock(*s.window, again, &added));
  EXPECT_EQ(added.skippedAs, 0);
  EXPECT_FALSE(called);
}

// A block whose file is rewritten while AddBlock reads it (still being
// delivered) is refused, whichever of its reads sees the change, and the
// store is left as it was.
TEST(StoreAddBlock, AFileChangedWhileReadIsRefused) {
  TempDir dir;
  // Two contents of one shape whose every mix is a sound block (each
  // record's items are {0 or 2, 4 or 6}), so that only the change refuses
  // it.
  std::vector<int> a, b;
  for (int t = 0; t < 300000; t++) {
    a.insert(a.end(), {t, 2, 0, 4, -1});
    b.insert(b.end(), {t, 2, 2, 6, -1});
  }
  const std::string file = dir.File("arriving");
  WriteWords(file, a);
  const std::string base = dir.File("base");
  WriteXactFile(base, RandomXacts(9, 300, 12, 0.3));
  const std::string path = dir.File("store");
  WritableStore s = NewStore(path);
  ASSERT_TRUE(s.window != nullptr);
  ASSERT_EQ(Add(s, base).error.kind, StoreError::kNone);
  const std::map<std::string, std::string> before = Snapshot(path);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int fd = open(file.c_str(), O_WRONLY);
    for (bool flip = false; !stop; flip = !flip) {
      const std::vector<int>& words = flip ? b : a;
      if (pwrite(fd, words.data(), words.size() * sizeof(int), 0) < 0) break;
    }
    close(fd);
  });
  const AddedBlock added = Add(s, file);
  stop = true;
  writer.join();
  EXPECT_EQ(added.error.kind, StoreError::kChanged);
  EXPECT_EQ(added.error.message.rfind(file + ": changed while it was read (", 0),
            0u)
      << added.error.message;
  EXPECT_EQ(Snapshot(path), before);
}

// ---- crashes --------------------------------------------------------------------

class StreamminerCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    const int numItems = 12;
    for (int b = 0; b < 5; b++) {
      // Blocks large enough that an add takes a while (random kills).
      WriteXactFile(Blk(dir_, b), RandomXacts(40 + b * (b % 2 ? 3 : 1), 3000,
                                               numItems, 0.3));
    }
    mkdir(dir_.File("ref").c_str(), 0755);
    ref_ = dir_.File("refstore");
    Init(ref_);
    ASSERT_EQ(RunProgram(kStream, {"add", ref_, Blk(dir_, 0), Blk(dir_, 1)}).status, 0);
    for (int b = 2; b < 5; b++) {
      RunResult r = RunProgram(kStream, {"add", ref_, Blk(dir_, b), "-o",
                                         dir_.File("ref")});
      ASSERT_EQ(r.status, 0) << r.err;
      lines_.push_back(Untimed(r.out));
      frequentAfter_.push_back(RunProgram(kStream, {"frequent", ref_}).out);
    }
  }
  void Init(const std::string& store) {
    ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "12", "-m", "0.3",
                                   "-W", "2"}).status, 0);
  }
  // After an interrupted "add store blk2 blk3": the store is the one after
  // block 1, 2 or 3; repeating the add, then adding block 4, gives the
  // uninterrupted run's lines, files and model.
  void CheckRecovery(const std::string& store) {
    RunResult f = RunProgram(kStream, {"frequent", store});
    ASSERT_EQ(f.status, 0) << f.err;
    RunResult info = RunProgram(kStream, {"info", store});
    ASSERT_EQ(info.status, 0) << info.err;
    const bool before = info.out.find("blocks added\t2\n") != std::string::npos;
    const bool afterOne = info.out.find("blocks added\t3\n") != std::string::npos;
    const bool afterTwo = info.out.find("blocks added\t4\n") != std::string::npos;
    ASSERT_TRUE(before || afterOne || afterTwo) << info.out;
    if (afterOne) {
      EXPECT_EQ(f.out, frequentAfter_[0]);
    }
    if (afterTwo) {
      EXPECT_EQ(f.out, frequentAfter_[1]);
    }
    const std::string out = dir_.File("out");
    std::system(("rm -rf '" + out + "'").c_str());
    mkdir(out.c_str(), 0755);
    RunResult again = RunProgram(kStream, {"add", store, Blk(dir_, 2),
                                           Blk(dir_, 3), "-o", out});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(RunProgram(kStream, {"frequent", store}).out, frequentAfter_[1]);
    RunResult next = RunProgram(kStream, {"add", store, Blk(dir_, 4), "-o", out});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Untimed(next.out), lines_[2]);
    EXPECT_EQ(ReadFile(out + "/window.4.frequent"),
              ReadFile(dir_.File("ref/window.4.frequent")));
    EXPECT_EQ(ReadFile(out + "/window.4.entered"),
              ReadFile(dir_.File("ref/window.4.entered")));
    EXPECT_EQ(ReadFile(out + "/window.4.left"),
              ReadFile(dir_.File("ref/window.4.left")));
    const std::map<std::string, std::string> files = Snapshot(store);
    EXPECT_EQ(files.size(), 4u) << "lock, state and two forms: no leftovers";
  }

  TempDir dir_;
  std::string ref_;
  std::vector<std::string> lines_;
  std::vector<std::string> frequentAfter_;
};

TEST_F(StreamminerCrash, KilledAtEveryWriteAndRename) {
  int killed = 0;
  for (int at = 1; at < 200; at++) {
    SCOPED_TRACE("kill point " + std::to_string(at));
    const std::string store = dir_.File("s" + std::to_string(at));
    Init(store);
    ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir_, 0), Blk(dir_, 1)}).status, 0);
    pid_t pid = Spawn(kKillable, {"add", store, Blk(dir_, 2), Blk(dir_, 3)},
                      "STREAMMINER_KILL_AT=" + std::to_string(at),
                      dir_.File("spawned"));
    const int status = Wait(pid);
    if (status == 0) break;  // past the last point
    ASSERT_EQ(status, 128 + SIGKILL);
    killed++;
    CheckRecovery(store);
    std::system(("rm -rf '" + store + "'").c_str());
  }
  // Two blocks: per block a form and a state, each written, flushed,
  // renamed and the directory flushed, and one removal of a form that left.
  EXPECT_GE(killed, 12);
}

// The kill point is the test program's alone: streamminer holds no trace of
// it and, with the variable set, adds as it does without.
TEST_F(StreamminerCrash, TheProgramHoldsNoKillPoint) {
  EXPECT_EQ(ReadFile(kStream).find("STREAMMINER_KILL_AT"), std::string::npos);
  const std::string store = dir_.File("plain");
  Init(store);
  ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir_, 0), Blk(dir_, 1)}).status, 0);
  pid_t pid = Spawn(kStream, {"add", store, Blk(dir_, 2), Blk(dir_, 3)},
                    "STREAMMINER_KILL_AT=1", dir_.File("spawned"));
  ASSERT_EQ(Wait(pid), 0);
  EXPECT_EQ(RunProgram(kStream, {"frequent", store}).out, frequentAfter_[1]);
  EXPECT_NE(RunProgram(kStream, {"info", store}).out.find("blocks added\t4\n"),
            std::string::npos);
}

TEST_F(StreamminerCrash, KilledAtRandomTimes) {
  std::mt19937 rng(17);
  for (int run = 0; run < 12; run++) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string store = dir_.File("r" + std::to_string(run));
    Init(store);
    ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir_, 0), Blk(dir_, 1)}).status, 0);
    pid_t pid = Spawn(kStream, {"add", store, Blk(dir_, 2), Blk(dir_, 3)}, "",
                      dir_.File("spawned"));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
    kill(pid, SIGKILL);
    Wait(pid);
    CheckRecovery(store);
  }
}

// ---- two writers ------------------------------------------------------------------

TEST(Streamminer, TwoAddsAtOnceBothLand) {
  TempDir dir;
  for (int b = 0; b < 3; b++)
    WriteXactFile(Blk(dir, b), RandomXacts(60 + b, 4000, 12, 0.3));
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string store = dir.File("s" + std::to_string(round));
    ASSERT_EQ(RunProgram(kStream, {"init", store, "-n", "12", "-m", "0.3"}).status, 0);
    ASSERT_EQ(RunProgram(kStream, {"add", store, Blk(dir, 0)}).status, 0);
    pid_t one = Spawn(kStream, {"add", store, Blk(dir, 1)}, "", dir.File("o1"));
    pid_t two = Spawn(kStream, {"add", store, Blk(dir, 2)}, "", dir.File("o2"));
    ASSERT_EQ(Wait(one), 0);
    ASSERT_EQ(Wait(two), 0);
    RunResult info = RunProgram(kStream, {"info", store});
    ASSERT_NE(info.out.find("blocks added\t3\n"), std::string::npos) << info.out;
    // The order the store recorded, replayed in one call.
    const bool oneFirst =
        RunProgram(kStream, {"history", store}).out.find("\n1\t" + Blk(dir, 1)) !=
        std::string::npos;
    const std::string replay = dir.File("replay" + std::to_string(round));
    ASSERT_EQ(RunProgram(kStream, {"init", replay, "-n", "12", "-m", "0.3"}).status, 0);
    ASSERT_EQ(RunProgram(kStream, {"add", replay, Blk(dir, 0),
                                   Blk(dir, oneFirst ? 1 : 2),
                                   Blk(dir, oneFirst ? 2 : 1)}).status, 0);
    EXPECT_EQ(RunProgram(kStream, {"frequent", store}).out,
              RunProgram(kStream, {"frequent", replay}).out);
    RunResult replayInfo = RunProgram(kStream, {"info", replay});
    auto totals = [](const std::string& text) {
      const size_t from = text.find("\ntransactions\t");
      return text.substr(from, text.find("size on disk") - from);
    };
    EXPECT_EQ(totals(info.out), totals(replayInfo.out));
  }
}

}  // namespace
