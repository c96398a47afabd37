// Front end of the standalone miner: its usage text, the error routine of
// the command lines, mine's option parser, and the counting front end that
// builds the tree of the large items and pairs at an absolute support
// threshold.
#ifndef MINECMD_H
#define MINECMD_H

#include <iostream>
#include <string>

#include "DepthFirst.h"
#include "PrefixTree.h"
#include "Vertical.h"
#include "interrupt.h"
#include "options.h"
#include "trans_utils.h"

void usage(const char* s);
// Flushes standard output, then writes "s: s1 s2" on standard error and the
// usage text when usage is true.
void ReportError(bool usage, const char* s, const char* s1, const char* s2);
// ReportError, then exits with status 1.
[[noreturn]] void error(bool usage, const char* s, const char* s1,
                        const char* s2);

// Why a command line leads to no run: a request for help (the program then
// ends with status 0), or an error (status 1) with the message and detail
// of the error routine. An error with an empty message prints nothing.
struct CommandLineStop {
  bool help = false;
  std::string message;
  std::string detail;

  // Records an error with its message and detail; returns false, for the
  // parser to pass on.
  bool Refuse(const std::string& why, const std::string& about = "");
  // Records the refusal of an option walk: its message, and the argument or
  // value it names as the detail.
  bool Refuse(const OptionParser::Refusal& refusal);
};

// mine's command line. Every field has the value the program starts with;
// an option sets its own field.
struct MineOptions {
  const char* input = nullptr;   // -i, required; borrows argv
  const char* output = nullptr;  // -o: the frequent-itemset file
  int numItems = 0;              // -n, required, > 0
  int minSupport = 0;            // -m, required, > 0 (a count)
  int setsPerLeaf = 20;          // -s
  int hashH = kDefaultHash.h;    // -h > 0, -a > 0, -b >= 0
  int hashA = kDefaultHash.a;
  int hashB = kDefaultHash.b;
};

// Parses mine's command line (argv[0] is the program) into opt and returns
// true when it leads to a run. Otherwise returns false with stop saying
// why: "-help" as the only argument asks for help. Options and values
// alternate; an option is "-" and one of the letters above (OptionParser's
// style kLetters), its value a whole decimal int where a number is wanted.
// The first fault found ends the walk, an option at the end missing its
// value whether it is declared or not; the required options and the ranges
// are checked after it. Prints nothing.
bool ParseMineOptions(int argc, char** argv, MineOptions& opt,
                      CommandLineStop& stop);
// The usage text and the line on -o, on standard error.
void MineHelp(const char* program);
// Prints what mine prints for a command line that leads to no run (the
// help, or the error with the usage text) and returns the exit status.
int ReportMineStop(const char* program, const CommandLineStop& stop);

// A relative support that gives exactly minSupport over numXacts
// transactions once truncated, so that the tree's threshold and the one it
// recomputes while joining are both minSupport.
double ExactRelSupport(int minSupport, int numXacts);

// The tree of the large 1- and 2-itemsets of fileName at the absolute
// threshold minSupport (h = 20, a = 1, b = 0), read in two scans (a file
// that cannot be opened has no transaction). Takes over fileName (array
// new) and releases it; the caller owns the tree. Null when the item tables
// or the pair counts cannot be allocated or the file is damaged.
PrefixTree* driverApriori(char* fileName, int numItems, int minSupport);
// As above; when vertical is given it also receives the vertical form of the
// file (items below minSupport with empty sets), read in the first scan.
// Null with the report in *error (the text mine prints before it exits with
// status 1) when tables cannot be allocated or the file is damaged (the
// reader's report). The tree reports its growth to growthLog (null: none).
// The scans ask stop (null: never) every few thousand transactions
// (interrupt.h): once it says stop, null with kInterrupted in *error. When
// pairs is given it receives the counts of every pair of two frequent
// items, the pairs taken into the tree marked -1.
PrefixTree* driverApriori(char* fileName, int numItems, int minSupport,
                          VerticalForm* vertical, std::string* error,
                          std::ostream* growthLog = nullptr,
                          const StopCheck* stop = nullptr,
                          PairCounts* pairs = nullptr);

// Counts items and pairs of the transactions scan reads from where it is;
// returns the number of pairs whose count reached minSupport. When numXacts
// is given it receives the number of transactions read. The caller asks the
// scan whether it read the whole file.
int count1and2Itemsets(XactScan& scan, int* counts1, int* counts2,
                       int numItems, int minSupport, int* numXacts = nullptr);
// As above; every transaction read also goes into vertical when given.
int count1and2Itemsets(XactScan& scan, int* counts1, int* counts2,
                       int numItems, int minSupport, int* numXacts,
                       VerticalBuilder* vertical);

// Writes every frequent itemset of the tree (count >= the tree's threshold,
// status neither negBorder nor small), one per line: its items separated by
// blanks, a blank and its count in parentheses. Returns the number written.
long WriteFrequentItemsets(const PrefixTree& tree, std::ostream& out);
// The same lines for the model tree and model hold together (FindModelFlat).
long WriteFrequentItemsets(const PrefixTree& tree, const FlatModel& model,
                           std::ostream& out);

#endif  // MINECMD_H
