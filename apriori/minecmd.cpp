#include "minecmd.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ItemsetWalk.h"
#include "apriori.h"
#include "trans_utils.h"
#include "support.h"

void usage(const char* s) {
  const std::string blanks(std::strlen(s), ' ');
  std::cerr << "usage: " << s << "  -i <Xfile> -n <num_items> -m <min_sup>\n"
            << blanks
            << "        [-s <sets_per_leaf> -h <hash_h> -a <hash_a> -b <hash_b>]\n"
            << "or     " << s << " -help\n"
            << "\n"
            << "Xfile \t\t- transaction file,\n"
            << "num_items \t- positive integer denoting the number of items "
            << "in the domain\n"
            << "min_sup \t- positive integer denoting the minimum support\n"
            << "sets_per_leaf \t- maximum number of itemsets to be stored in "
            << " a leaf node of a hash tree\n"
            << "hash_h \t\t- parameters for the hash function\n"
            << "hash_a \t\t  ((hash_a) * (int) + (hash_b)) % (hash_h)\n"
            << "hash_b \t\t  hash_h and hash_a must > 0, hash_b must be >= 0\n";
}

void ReportError(bool withUsage, const char* s, const char* s1,
                 const char* s2) {
  std::cout.flush();
  std::cerr << s << ": " << s1 << " " << s2 << "\n";
  if (withUsage) usage(s);
  std::cerr.flush();
}

void error(bool withUsage, const char* s, const char* s1, const char* s2) {
  ReportError(withUsage, s, s1, s2);
  std::exit(1);
}

// ---- mine's command line ---------------------------------------------------

bool CommandLineStop::Refuse(const std::string& why,
                             const std::string& about) {
  message = why;
  detail = about;
  return false;
}

bool CommandLineStop::Refuse(const OptionParser::Refusal& refusal) {
  return Refuse(refusal.message, refusal.detail);
}

namespace {

// The options: a value that is no whole decimal int is refused, naming the
// option, as one outside the int range is; the ranges are checked after
// the walk (CheckMineOptions). Options and values alternate, so an option
// at the end misses its value whether it is declared or not.
void DeclareMineOptions(OptionParser* parser, MineOptions* opt) {
  parser->SetMissingValueFirst(true);
  parser->AddCustom('i', [opt](const char* value, std::string*) {
    opt->input = value;
    return true;
  });
  parser->AddCustom('o', [opt](const char* value, std::string*) {
    opt->output = value;
    return true;
  });
  const auto number = [parser](char letter, int* out) {
    parser->AddInt(letter, out, -MAX_INT, MAX_INT,
                   std::string("invalid number for -") + letter);
  };
  number('n', &opt->numItems);
  number('m', &opt->minSupport);
  number('s', &opt->setsPerLeaf);
  number('h', &opt->hashH);
  number('a', &opt->hashA);
  number('b', &opt->hashB);
  for (char letter : {'i', 'n', 'm'}) parser->Require(letter);
}

// The checks made once every option is read, in the order they are made.
bool CheckMineOptions(const MineOptions& opt, CommandLineStop& stop) {
  if (opt.numItems <= 0)
    return stop.Refuse("num_items must be greater than 0");
  if (opt.minSupport <= 0)
    return stop.Refuse("min_sup must be greater than 0");
  if (opt.hashH <= 0) return stop.Refuse("hash_h must be greater than 0");
  if (opt.hashA <= 0) return stop.Refuse("hash_a must be greater than 0");
  if (opt.hashB < 0) return stop.Refuse("hash_b must be at least 0");
  return true;
}

}  // namespace

bool ParseMineOptions(int argc, char** argv, MineOptions& opt,
                      CommandLineStop& stop) {
  stop = CommandLineStop();
  if (argc == 2 && std::strcmp(argv[1], "-help") == 0) {
    stop.help = true;
    return false;
  }
  OptionParser parser;
  DeclareMineOptions(&parser, &opt);
  OptionParser::Refusal refusal;
  if (!parser.Parse(argc, argv, 1, &refusal)) return stop.Refuse(refusal);
  return CheckMineOptions(opt, stop);
}

void MineHelp(const char* program) {
  usage(program);
  std::cerr << "outfile \t- optional (-o): write every frequent itemset, one "
               "per line, as its items and its count in parentheses\n";
}

int ReportMineStop(const char* program, const CommandLineStop& stop) {
  if (stop.help) {
    MineHelp(program);
    return 0;
  }
  ReportError(true, program, stop.message.c_str(), stop.detail.c_str());
  return 1;
}

namespace {

// Adds one transaction's items and pairs; returns the pairs it brought to
// minSupport.
int CountXact(const Item* items, int len, int* counts1, int* counts2,
              int numItems, int minSupport) {
  const long n = numItems;
  int reached = 0;
  for (int i = 0; i < len; i++) {
    const Item x = items[i];
    if (x < 0 || x >= numItems) continue;
    counts1[x]++;
    for (int j = i + 1; j < len; j++) {
      const Item y = items[j];
      // The record is not validated: an out-of-order item would index
      // outside the upper triangle of the table.
      if (y <= x || y >= numItems) continue;
      if (++counts2[x * n + y] == minSupport) reached++;
    }
  }
  return reached;
}

}  // namespace

int count1and2Itemsets(XactScan& scan, int* counts1, int* counts2,
                       int numItems, int minSupport, int* numXacts) {
  return count1and2Itemsets(scan, counts1, counts2, numItems, minSupport,
                            numXacts, nullptr);
}

int count1and2Itemsets(XactScan& scan, int* counts1, int* counts2,
                       int numItems, int minSupport, int* numXacts,
                       VerticalBuilder* vertical) {
  int large2Itemsets = 0;
  int read = 0;
  while (scan.Next()) {
    const Set& xact = scan.Xact();
    if (vertical != nullptr) vertical->Add(xact.items, xact.numItems);
    large2Itemsets += CountXact(xact.items, xact.numItems, counts1, counts2,
                                numItems, minSupport);
    read++;
  }
  if (numXacts != nullptr) *numXacts = read;
  return large2Itemsets;
}

double ExactRelSupport(int minSupport, int numXacts) {
  double rel = static_cast<double>(minSupport) / numXacts;
  while (CountAtSupport(rel, numXacts) < minSupport)
    rel = std::nextafter(rel, 2.0);
  return rel;
}

PrefixTree* driverApriori(char* fileName, int numItems, int minSupport) {
  std::string error;
  return driverApriori(fileName, numItems, minSupport, nullptr, &error);
}

namespace {

// Ends a scan that poll stopped: false with kInterrupted in *error.
bool Stopped(std::string* error) {
  *error = kInterrupted;
  return false;
}

// The first scan of driverApriori: the item counts, and the vertical form
// when it is given. False with the reader's report in *error when the file
// is damaged, or with kInterrupted once poll says stop.
bool CountItems(const char* fileName, int numItems, int* counts1,
                VerticalBuilder* vertical, int* numXacts, StopPoll* poll,
                std::string* error) {
  XactScan scan(fileName);
  while (scan.Next()) {
    if (poll->Tick()) return Stopped(error);
    const Set& xact = scan.Xact();
    if (vertical != nullptr) vertical->Add(xact.items, xact.numItems);
    for (int i = 0; i < xact.numItems; i++)
      if (xact.items[i] >= 0 && xact.items[i] < numItems)
        counts1[xact.items[i]]++;
    (*numXacts)++;
  }
  if (!scan.Failed()) return true;
  *error = scan.Error();
  return false;
}

}  // namespace

PrefixTree* driverApriori(char* fileName, int numItems, int minSupport,
                          VerticalForm* vertical, std::string* error,
                          std::ostream* growthLog, const StopCheck* stop,
                          PairCounts* pairs) {
  std::unique_ptr<char[]> name(fileName);
  StopPoll poll(stop);
  // A num_items too large for the item tables is refused before anything
  // is allocated and cleared.
  if (!ItemTablesFit(numItems, error)) return nullptr;
  VerticalBuilder builder(vertical != nullptr ? numItems : 0);
  std::unique_ptr<int[]> counts1(new int[numItems > 0 ? numItems : 1]());
  int numXacts = 0;
  if (!CountItems(fileName, numItems, counts1.get(),
                  vertical != nullptr ? &builder : nullptr, &numXacts, &poll,
                  error))
    return nullptr;
  if (vertical != nullptr) builder.Finish(vertical, minSupport);
  // The pairs of frequent items only, in a second scan: no other pair can
  // enter the tree.
  std::vector<bool> frequent(numItems);
  for (int i = 0; i < numItems; i++) frequent[i] = counts1[i] >= minSupport;
  PairCounts counts2;
  try {
    counts2 = PairCounts(numItems, frequent);
    if (!CountFrequentPairs(fileName, numItems, &counts2, error, &poll))
      return nullptr;
  } catch (const std::bad_alloc&) {
    *error = PairCountsRefusal(counts2);
    return nullptr;
  }
  // With no transaction the tree still gets threshold minSupport (every
  // item then stays in the negative border).
  int base = numXacts > 0 ? numXacts : minSupport;
  PrefixTree* tree = new PrefixTree(numItems, counts1.get(), counts2,
                                    ExactRelSupport(minSupport, base), base,
                                    kDefaultHash.h, kDefaultHash.a,
                                    kDefaultHash.b, false, nullptr,
                                    growthLog);
  tree->SetNumXact(numXacts);
  if (pairs != nullptr) *pairs = std::move(counts2);
  return tree;
}

long WriteFrequentItemsets(const PrefixTree& tree, const FlatModel& model,
                           std::ostream& out) {
  return PrintModel(tree, model, nullptr, &out);
}

long WriteFrequentItemsets(const PrefixTree& tree, std::ostream& out) {
  ItemsetWriter writer(out);
  WalkFrequent(tree, WalkOrder::kTree, FrequentRule::Mined(tree),
               [&writer](const Item* path, int size, const PrefixNode& n) {
                 writer.Write(path, size, n.count);
               });
  return writer.Written();
}
