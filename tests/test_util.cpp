/*
 * Gives the tests their data, their expected results and their checks. Transactions are made at
 * random or read from text, then written as binary records or text lines for the programs under
 * test, which RunProgram starts as child processes and whose output it hands back as strings.
 * Expected itemsets come from a small miner built on sorted tid lists, and the negative border is
 * derived from its result. Trees are walked recursively, either flattened into a map that can be
 * compared with those results or checked for structure. The mining and counting code relies on
 * items being in ascending order and distinct within a transaction.
 */
#include "test_util.h"

#include "trans_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/bm_test_XXXXXX";
  char* made = mkdtemp(tmpl);
  path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
  std::string cmd = "rm -rf '" + path_ + "'";
  int ignored = std::system(cmd.c_str());
  (void)ignored;
}

TestFileLock::TestFileLock(const char* path)
    : fd_(open(path, O_RDWR | O_CREAT, 0666)) {
  // Blocks until no other open of the file holds the lock.
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

TestFileLock::~TestFileLock() {
  // Closing the descriptor is what gives up the lock; a forked child that still has a copy of it
  // keeps the lock held.
  if (fd_ >= 0) close(fd_);
}

void WriteWords(const std::string& path, const std::vector<int>& words) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(words.data()),
          sizeof(int) * words.size());
}

std::vector<int> ReadWords(const std::string& path) {
  std::string bytes = ReadFile(path);
  // Integer division drops an incomplete last word: 9 bytes give 2 words. A file that cannot be
  // opened reads as no bytes and so gives no words.
  std::vector<int> words(bytes.size() / sizeof(int));
  if (!words.empty())
    std::memcpy(words.data(), bytes.data(), words.size() * sizeof(int));
  return words;
}

// Items are written in the order given, neither sorted nor made distinct. For example {{3, 1}, {}}
// becomes 0 2 3 1 -1 1 0 -1.
void WriteXactFile(const std::string& path, const Xacts& xacts) {
  std::vector<int> words;
  for (size_t t = 0; t < xacts.size(); t++) {
    words.push_back(static_cast<int>(t));
    words.push_back(static_cast<int>(xacts[t].size()));
    words.insert(words.end(), xacts[t].begin(), xacts[t].end());
    words.push_back(-1);
  }
  WriteWords(path, words);
}

Xacts ReadXactFile(const std::string& path) {
  std::vector<int> w = ReadWords(path);
  Xacts xacts;
  size_t p = 0;
  while (p + 1 < w.size()) {
    int n = w[p + 1];
    // Stops at a negative length or a record that runs past the end, keeping the records read so
    // far. The sign test comes first because n is converted to unsigned in the sum.
    if (n < 0 || p + 3 + n > w.size()) break;
    xacts.emplace_back(w.begin() + p + 2, w.begin() + p + 2 + n);
    // A record takes n items plus tid, length and terminator: with 0 2 5 6 -1, the items are words
    // 2 and 3 and the next record starts at 5. The tid and terminator values are not looked at.
    p += n + 3;
  }
  return xacts;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // True for directories too; stat follows links, so a link to a missing target counts as absent.
  return stat(path.c_str(), &st) == 0;
}

Xacts RandomXacts(unsigned seed, int numXacts, int numItems, double density) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> p(numItems);
  // The product of two uniform draws averages 1/4, so with the factor 4 the mean of p[i] is
  // density. A value of 1 or more puts the item in every transaction.
  for (int i = 0; i < numItems; i++) p[i] = density * 2 * u(rng) * u(rng) * 2;
  Xacts xacts(numXacts);
  // Items are tried in ascending order, so each transaction comes out sorted and without
  // duplicates, as ReferenceMine and BruteCount need. A transaction may be empty.
  for (auto& t : xacts)
    for (int i = 0; i < numItems; i++)
      if (u(rng) < p[i]) t.push_back(i);
  return xacts;
}

// One dataset stands for the whole folder.
bool HaveSharedData() { return FileExists(SharedDataPath("mushroom.dat")); }

std::string SharedDataPath(const std::string& name) {
  return std::string(SHARED_DATA_DIR) + "/" + name;
}

std::string XactsAsText(const Xacts& xacts) {
  std::string text;
  for (const auto& x : xacts) {
    for (size_t k = 0; k < x.size(); k++)
      text += (k > 0 ? " " : "") + std::to_string(x[k]);
    text += "\n";
  }
  return text;
}

Xacts ReadTextXacts(const std::string& path) {
  std::ifstream f(path);
  Xacts xacts;
  std::string line;
  // A blank line becomes an empty transaction, which keeps line numbers and tids in step.
  while (std::getline(f, line)) {
    std::istringstream ls(line);
    Itemset t;
    int x;
    while (ls >> x) t.push_back(x);
    // unique removes only adjacent duplicates, hence the sort first: "7 7 2" becomes {2, 7}.
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    xacts.push_back(t);
  }
  return xacts;
}

RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args) {
  TempDir dir;
  // Output goes to files and not pipes, so the child cannot stall on a full pipe while the parent
  // waits for it to end.
  std::string outPath = dir.File("out"), errPath = dir.File("err");
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An empty standard input keeps the program from waiting on the terminal.
    int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. It does no PATH search, so
    // program must be a path.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process, which would otherwise run or be flushed twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  // A program killed by signal 6 reports 134.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status)
                               : 128 + WTERMSIG(status);
  // Both files must be read before dir goes out of scope and removes them.
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

namespace {

typedef std::vector<int> TidSet;

TidSet Intersect(const TidSet& a, const TidSet& b) {
  TidSet r;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                        std::back_inserter(r));
  return r;
}

// Depth-first search: each item of tail is added to prefix, and the recursion gets only the items
// after it, so every itemset is reached once, with its items ascending. tids holds the
// transactions that contain prefix.
void Extend(const Itemset& prefix, const TidSet& tids,
            const std::vector<std::pair<int, TidSet>>& tail, int threshold,
            std::map<Itemset, int>& out) {
  for (size_t k = 0; k < tail.size(); k++) {
    // The empty prefix has no tid list of its own, so a single item keeps its full list. With 1 in
    // {0, 1} and 2 in {0, 1, 2}, {1, 2} gets {0, 1}, count 2.
    TidSet t = prefix.empty() ? tail[k].second : Intersect(tids, tail[k].second);
    // A superset occurs in no more transactions than its subset, so the whole branch can be
    // dropped here.
    if (static_cast<int>(t.size()) < threshold) continue;
    Itemset s = prefix;
    s.push_back(tail[k].first);
    out[s] = static_cast<int>(t.size());
    std::vector<std::pair<int, TidSet>> rest(tail.begin() + k + 1, tail.end());
    Extend(s, t, rest, threshold, out);
  }
}

}  // namespace

std::map<Itemset, int> ReferenceMine(const Xacts& xacts, int threshold) {
  // Tids are appended in rising order, which set_intersection requires, and the map yields items
  // in ascending order. An item repeated within a transaction would enter its tid twice and
  // inflate the count.
  std::map<int, TidSet> vertical;
  for (size_t t = 0; t < xacts.size(); t++)
    for (int x : xacts[t]) vertical[x].push_back(static_cast<int>(t));
  std::vector<std::pair<int, TidSet>> items(vertical.begin(), vertical.end());
  std::map<Itemset, int> out;
  Extend({}, {}, items, threshold, out);
  return out;
}

// std::includes needs both the transactions and items sorted. The empty itemset is counted in
// every transaction.
int BruteCount(const Xacts& xacts, const Itemset& items) {
  int c = 0;
  for (const auto& t : xacts)
    if (std::includes(t.begin(), t.end(), items.begin(), items.end())) c++;
  return c;
}

std::map<Itemset, int> ReferenceNegBorder(const Xacts& xacts, int numItems,
                                          int threshold) {
  std::map<Itemset, int> frequent = ReferenceMine(xacts, threshold);
  std::map<Itemset, int> border;
  std::vector<int> counts(numItems, 0);
  for (const auto& t : xacts)
    for (int x : t)
      if (x < numItems) counts[x]++;
  // An item that never occurs gets no entry, although its count of 0 may be below the threshold.
  for (int i = 0; i < numItems; i++)
    if (counts[i] > 0 && counts[i] < threshold) border[{i}] = counts[i];
  // Candidates: join frequent k-itemsets sharing a (k-1)-prefix.
  std::map<size_t, std::vector<Itemset>> bySize;
  // The map iterates in lexicographic order, so each level is sorted too. Of two sets with the
  // same prefix, the earlier has the smaller last item, and the joined candidate is therefore
  // ascending and built once.
  for (const auto& f : frequent) bySize[f.first.size()].push_back(f.first);
  for (const auto& level : bySize) {
    const auto& sets = level.second;
    for (size_t i = 0; i < sets.size(); i++)
      for (size_t j = i + 1; j < sets.size(); j++) {
        // Compares all but the last item. For single items that range is empty, so every pair is
        // joined.
        if (!std::equal(sets[i].begin(), sets[i].end() - 1, sets[j].begin()))
          continue;
        Itemset c = sets[i];
        c.push_back(sets[j].back());
        if (frequent.count(c)) continue;
        bool all = true;
        // A candidate belongs to the border only if every subset one item smaller is frequent: {1,
        // 2} and {1, 3} join to {1, 2, 3}, which also needs {2, 3}.
        for (size_t p = 0; p < c.size() && all; p++) {
          Itemset sub = c;
          sub.erase(sub.begin() + p);
          all = frequent.count(sub) > 0;
        }
        if (all) border[c] = BruteCount(xacts, c);
      }
  }
  return border;
}

namespace {

// path holds the items from the root down to node; each push is undone after the subtree, so the
// caller gets it back unchanged.
void Collect(const HashNode* node, Itemset& path,
             std::map<Itemset, NodeInfo>& out) {
  for (int k = 0; k < node->H(); k++) {
    const PrefixNodeArray* bucket = node->BucketAt(k);
    if (!bucket) continue;
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& n = bucket->Node(i);
      path.push_back(n.item);
      out[path] = {n.count, n.status};
      if (n.child) Collect(n.child, path, out);
      path.pop_back();
    }
  }
}

// Returns the first violation found at or below node, or an empty string. path must not be empty,
// since its last item is the lower bound for the items here; CheckTree starts it with the root
// item.
std::string Check(const HashNode* node, Itemset& path, const NodePool* pool) {
  if (NodePool::Of(node) != pool)
    return "hash node outside the tree's pool under " + Join(path);
  int numBuckets = 0;
  for (int k = 0; k < node->H(); k++)
    if (node->BucketAt(k)) numBuckets++;
  if (numBuckets != node->NumBuckets())
    return "bucket count wrong under " + Join(path);
  for (int k = 0; k < node->H(); k++) {
    const PrefixNodeArray* bucket = node->BucketAt(k);
    if (!bucket) continue;
    if (NodePool::Of(bucket) != pool)
      return "bucket outside the tree's pool under " + Join(path);
    if (bucket->NumNodes() > bucket->MaxSize()) return "numNodes > maxSize";
    if (bucket->Capacity() < bucket->NumNodes() ||
        bucket->Capacity() > bucket->MaxSize())
      return "slots outside numNodes .. maxSize under " + Join(path);
    for (int i = 0; i < bucket->NumNodes(); i++) {
      const PrefixNode& n = bucket->Node(i);
      // With H() equal to 4, item 7 belongs in bucket 3.
      if (n.item % node->H() != k)
        return "node in wrong bucket under " + Join(path);
      if (n.item <= path.back()) return "items not increasing under " + Join(path);
      for (int j = 0; j < i; j++)
        if (bucket->Node(j).item == n.item)
          return "repeated item under " + Join(path);
      if (n.child) {
        path.push_back(n.item);
        std::string e = Check(n.child, path, pool);
        path.pop_back();
        if (!e.empty()) return e;
      }
    }
  }
  return "";
}

}  // namespace

std::map<Itemset, NodeInfo> TreeItemsets(const PrefixTree& tree) {
  std::map<Itemset, NodeInfo> out;
  for (int i = 0; i < tree.NumItems(); i++) {
    const PrefixNode& e = tree.RootEntry(i);
    Itemset path{i};
    out[path] = {e.count, e.status};
    if (e.child) Collect(e.child, path, out);
  }
  return out;
}

std::string CheckTree(const PrefixTree& tree) {
  const NodePool* pool = nullptr;
  for (int i = 0; i < tree.NumItems(); i++) {
    const PrefixNode& e = tree.RootEntry(i);
    if (e.item != i) return "root entry " + std::to_string(i) + " has wrong item";
    if (e.child) {
      // The first child found sets the pool that all later subtrees must share.
      if (pool == nullptr) pool = NodePool::Of(e.child);
      Itemset path{i};
      std::string err = Check(e.child, path, pool);
      if (!err.empty()) return err;
    }
  }
  return "";
}

std::string Join(const Itemset& items) {
  std::string s = "{";
  for (size_t i = 0; i < items.size(); i++)
    s += (i ? " " : "") + std::to_string(items[i]);
  return s + "}";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Puts a backslash before each special character, so "a.b" becomes "a\.b" and matches only itself.
std::string RegexEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string("()|.*+?[]{}\\^$").find(c) != std::string::npos)
      out += '\\';
    out += c;
  }
  return out;
}

std::string Fmt(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& p : parts) {
    // Takes the earliest match and resumes after its end, so "aba" does not contain "ab" then "ba"
    // in order.
    size_t found = text.find(p, at);
    if (found == std::string::npos) return false;
    at = found + p.size();
  }
  return true;
}

// needle must not be empty: the search moves on by its length and would never advance. "aaaa"
// holds "aa" twice.
int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    n++;
  return n;
}

// Loose on purpose of matching forms such as 1e-05; the last '-' in the brackets is literal.
const char* const kNumber = "[0-9.e+-]+";

// name goes into the regex unescaped, so special characters in it keep their meaning.
std::string TimerLine(const std::string& name) {
  return name + " Sys: " + kNumber + " User: " + kNumber + " Total: " +
         kNumber + " Wall: " + kNumber + "\n";
}

std::string AssertionReport(const std::string& label, const std::string& expr) {
  return label + ":[0-9]+: failed assertion `" + RegexEscaped(expr) + "'";
}

Xacts Concat(const std::vector<Xacts>& parts) {
  Xacts all;
  for (const Xacts& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<int> Range(int n, int first, int step) {
  std::vector<int> r(n);
  for (int i = 0; i < n; i++) r[i] = first + i * step;
  return r;
}

Itemset Items(const Set& s) { return Itemset(s.items, s.items + s.numItems); }

