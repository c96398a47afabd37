// Helpers shared by the tests: scratch directories, transaction files,
// damaged files, running programs, a reference miner, a tree checker, text
// checks on program output and a fixture that restores the process-wide
// settings.
#ifndef TEST_UTIL_H
#define TEST_UTIL_H

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PrefixTree.h"
#include "globals.h"

typedef std::vector<int> Itemset;
typedef std::vector<Itemset> Xacts;

// A fresh directory under /tmp, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Holds an exclusive lock (flock) on path for its lifetime, so that test
// processes that share a fixed file under /tmp take turns.
class TestFileLock {
 public:
  explicit TestFileLock(const char* path);
  ~TestFileLock();
  TestFileLock(const TestFileLock&) = delete;
  TestFileLock& operator=(const TestFileLock&) = delete;

 private:
  int fd_;
};

// The pair files "/tmp/inserted2Its" and "/tmp/2Its" are rewritten by every
// assimilation of a block; tests that assimilate or read them hold this.
// A test that holds several of the fixed-name locks takes them in the order
// SampleFilesLock, PairFilesLock, FixedResultFilesLock, MappingLock, so that
// two test processes never wait for each other.
class PairFilesLock {
 public:
  PairFilesLock() : lock_("/tmp/bm_test_pairFiles.lock") {}

 private:
  TestFileLock lock_;
};

// catxform always writes the one mapping file "/tmp/mushr.mapping": every
// test that runs catxform holds this for its whole body, so runs, reads of
// the mapping and a planted link never overlap.
class MappingLock {
 public:
  MappingLock() : lock_("/tmp/catxform_tests.lock") {}

 private:
  TestFileLock lock_;
};

// Writes transactions in the binary format (tid from 0, n, items, -1).
void WriteXactFile(const std::string& path, const Xacts& xacts);
// Reads a binary transaction file back (no validation).
Xacts ReadXactFile(const std::string& path);
// Raw 32-bit words of a file, and the reverse.
std::vector<int> ReadWords(const std::string& path);
void WriteWords(const std::string& path, const std::vector<int>& words);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

// Seeded random transactions: each item of 0..numItems-1 is taken with a
// probability drawn per item, so some items are frequent and some rare.
Xacts RandomXacts(unsigned seed, int numXacts, int numItems, double density);

// A dataset of ../shared/data in the text format, read into memory; empty
// when the shared folder is absent (tests then skip).
bool HaveSharedData();
std::string SharedDataPath(const std::string& name);
Xacts ReadTextXacts(const std::string& path);
// The transactions in the text format: one line each, items blank-separated.
std::string XactsAsText(const Xacts& xacts);

// Runs a program with arguments; captures standard output and error.
struct RunResult {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};
RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args);

// Frequent itemsets by vertical tid-set intersection: every itemset (size
// >= 1) whose count is >= threshold, with its count.
std::map<Itemset, int> ReferenceMine(const Xacts& xacts, int threshold);
// The classic negative border of those frequent itemsets over items
// 0..numItems-1 (size-1 entries are the items with count < threshold).
std::map<Itemset, int> ReferenceNegBorder(const Xacts& xacts, int numItems,
                                          int threshold);
// Count of one itemset by brute force.
int BruteCount(const Xacts& xacts, const Itemset& items);

// Every itemset stored in a tree (root entries included) with count and
// status.
struct NodeInfo {
  int count;
  PrefixNodeStatus status;
};
std::map<Itemset, NodeInfo> TreeItemsets(const PrefixTree& tree);
// Structural invariants: items increase along every path, each node sits in
// bucket item mod h, items of an array are distinct, numNodes <= slots <=
// maxSize, a hash node counts its non-empty buckets, every bucket and hash
// node comes from one pool.
// Returns an empty string when they hold, else a description.
std::string CheckTree(const PrefixTree& tree);

std::string Join(const Itemset& items);
// The lines of a program's output, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);
// s with the characters that mean something in a regular expression escaped,
// for death-test messages that quote paths.
std::string RegexEscaped(const std::string& s);

// A double in the stream's default form (six significant digits), as the
// programs print it.
std::string Fmt(double v);
// Regex of the assertion report of module label for the literal expression
// expr.
std::string AssertionReport(const std::string& label, const std::string& expr);
// Whether parts occur in text in this order, without overlapping.
bool InOrder(const std::string& text, const std::vector<std::string>& parts);
// Number of non-overlapping occurrences of needle in text.
int CountOf(const std::string& text, const std::string& needle);
// Regex of a number as the programs print it.
extern const char* const kNumber;
// Regex of one timer report line: "<name> Sys: <n> User: <n> Total: <n>
// Wall: <n>" and its line end.
std::string TimerLine(const std::string& name);

// The blocks' transactions one after another.
Xacts Concat(const std::vector<Xacts>& parts);
// n ints first, first + step, ...
std::vector<int> Range(int n, int first = 0, int step = 1);
// The items of s (its whole array, whatever its active part).
Itemset Items(const Set& s);

// Clears the file-creation mask for its lifetime, as blockminer does at its
// start, and puts the old mask back.
class ClearedUmask {
 public:
  ClearedUmask() : old_(umask(0)) {}
  ~ClearedUmask() { umask(old_); }
  ClearedUmask(const ClearedUmask&) = delete;
  ClearedUmask& operator=(const ClearedUmask&) = delete;

 private:
  mode_t old_;
};

// Sets the environment variable name to value (unsets it when value is
// null) for its lifetime, and puts the old state back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    Put(value);
  }
  ~ScopedEnv() { Put(had_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Put(const char* value) {
    if (value != nullptr)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
  }

  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Runs call with a report stream of its own and returns what it printed
// there; nothing may reach the standard output meanwhile.
template <typename Call>
std::string Reported(Call call) {
  std::ostringstream report;
  testing::internal::CaptureStdout();
  call(&report);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "")
      << "written to the standard output";
  return report.str();
}

#endif  // TEST_UTIL_H
