// Deviation between two datasets, computed from their itemset models, and
// the experiments built on it.
//
// A model is a PrefixTree mined level-wise at a relative support with its
// maximal itemsets marked: it holds the large itemsets (status maximal or
// candidate) with their counts and the dataset's number of transactions.
// The deviation aggregates, over the itemsets large in at least one of two
// models, the difference of their supports, both as the DeviationMeasure
// (trans_utils.h) given to the call says.
//
// This source is built twice: as blockminer links it, and as the object
// module `deviations` (DEVIATIONS_MODULE defined), which samples a chosen
// block, has its own sample size, prints no "Differences" line and offers
// the block experiments (pairwise deviations and trends) instead of
// DeviationBetweenSets.
//
// Output: nothing here writes to the standard output. Each experiment
// prints its progress lines to the report stream it is given (null: no
// lines); in blockminer's build the models it builds report their growth to
// that stream too, in the module's they grow silently. The programs pass
// std::cout.
//
// Failures: no function here ends the process, and none keeps a failure
// past its return. A damaged or empty data file, a name too long, a refused
// argument or a refused result file makes the call stop early and hand the
// report back through its error argument (false, null or -1 as its result
// says), for the program to print before it exits with status 1.
//
// Samples: each sample experiment draws from a SampleSequence of its own
// (trans_utils.h), so every call draws the same samples, whatever else the
// process draws.
//
// Ownership: ConstructPT returns a tree the caller owns. Every experiment
// owns and releases the models, names and arrays it creates. Result files
// are never removed; the two sample files are removed after each use.
#ifndef DEVIATIONS_H
#define DEVIATIONS_H

#include <ostream>
#include <string>

#include "PrefixTree.h"
#include "trans_utils.h"

struct MaximalMarks;

// ---- result files ----------------------------------------------------------

// A text result file written through one descriptor. A file that cannot be
// created or opened gets one warning line on standard error naming it; the
// writes are then dropped and the caller carries on. A write or close that
// fails (a full disk) is warned about the same way, once. With noFollow (the
// fixed names under /tmp) a symbolic link or another user's file at the path
// is refused: nothing is printed, Refused() is true and Refusal() is the
// warning line, which the caller hands up as its failure.
// New files get permission bits 0664 (less the process's mask).
class ResultFile {
 public:
  ResultFile(const char* name, bool append, bool noFollow);
  ~ResultFile();
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Refused() const { return !refusal_.empty(); }
  const std::string& Refusal() const { return refusal_; }
  void Write(const std::string& text);
  // Closes the file: false when it could not be opened, a write failed or
  // the close failed (each warned about already).
  bool Finish();
  const std::string& Name() const { return name_; }

 private:
  void _WarnFailed(const char* reason);

  std::string name_;
  std::string refusal_;  // "" unless the name was refused
  int fd_;
  bool failed_ = false;  // not opened, or a write or the close failed
};

// ---- models and their comparison -------------------------------------------

// The model of datafile at relSupport over items 0..numItems-1, with its
// maximal itemsets marked. A file holding no transaction, a damaged file, or
// a support that gives a threshold of 0 gives null, with the report naming
// the file in *error. The tree reports its growth to growthLog (null:
// none), and the marking its "Total number of Maximal itemsets" line to
// report (null: nowhere). The caller owns the result.
PrefixTree* ConstructPT(const char* datafile, int numItems, double relSupport,
                        std::string* error, std::ostream* growthLog,
                        std::ostream* report);

// Marks the maximal itemsets of pt and records their number in the tree,
// with the "Total number of Maximal itemsets" line on report (null:
// nowhere). Afterwards every large itemset of pt is maximal or candidate.
// found: the marks the search that built pt found (used when found->found),
// or null.
void MarkMaximalIts(PrefixTree* pt, const MaximalMarks* found,
                    std::ostream* report);

// The deviation under measure between the datasets of two models built
// from datafile1 and datafile2 over the same items. Itemsets large in one
// model that the other cannot answer for are recounted over the other's
// file. Both models are left as they were. The deviation is never
// negative; a damaged file gives -1, with the reader's report in *error.
double FindDeviation(PrefixTree* pt1, PrefixTree* pt2, const char* datafile1,
                     const char* datafile2, const DeviationMeasure& measure,
                     std::string* error);

// The deviation after both models have been given each other's missing
// large itemsets and recounted so that each transaction counts only towards
// the largest itemsets it contains. Changes both models for good. A damaged
// file gives -1, with the reader's report in *error. In blockminer's build
// the deviation is also printed to report (null: nowhere) as the line
// "Differences <deviation> 0".
double FindDeviationWithAdjustedCounts(PrefixTree* pt1, PrefixTree* pt2,
                                       const char* datafile1,
                                       const char* datafile2,
                                       const DeviationMeasure& measure,
                                       std::string* error,
                                       std::ostream* report);

// Adds to pt the adjusted counts of one scan of datafile. A damaged file
// ends the scan: false, with the reader's report in *error (the counts are
// then partial).
bool ScanDataFileToCount(const char* datafile, PrefixTree* pt,
                         std::string* error);

// countArr[i] receives the number of transactions of datafile containing
// itemsets[i] (items below nitems). The itemsets stay the caller's. A
// damaged file leaves countArr untouched: false, with the reader's report in
// *error.
bool CountItemsets(Set** itemsets, int* countArr, int numItemsets, int nitems,
                   const char* datafile, std::string* error);

// The aggregate under measure over the large itemsets of pt1 that pt2
// holds; copies of those pt2 cannot answer for go to itSetsOf1in2 (cleared
// first; the caller owns the copies). Presence marks left in pt2 are the
// caller's to clear.
double ComparePT1withPT2(PrefixTree* pt1, PrefixTree* pt2,
                         SetList& itSetsOf1in2,
                         const DeviationMeasure& measure);

// ---- experiments -----------------------------------------------------------

// Every experiment compares its models under the measure it is given; the
// sample experiments name their results file after it
// ("...<difference>.<aggregate>", each 0 or 1). Each prints its lines to
// report (null: nowhere) and returns false at its first failure, with the
// report (no line end) in *error; what it printed and wrote until then
// stays.

// sizes[k] = maxSize x F[k], truncated, for k < numSizes; nothing is filled
// unless 1 <= numSizes <= 10. The fractions differ between the two builds.
void InitSizes(int* sizes, int numSizes, int maxSize);

#ifdef DEVIATIONS_MODULE

class OneDArray;

// Deviations between pairs of random samples of block blkNum of prefixName
// ("%s/d.blk%d"), of one size, 0.15 x numXacts. Results go to
// "%s/devns/devnsFromSamples.%d.%f.%d.%d". numSizes other than 1 is refused.
bool DeviationsFromSamples(const char* prefixName, int numSizes,
                           int numSamplesPerSz, int numItems,
                           double relSupport, int numXacts, int blkNum,
                           const DeviationMeasure& measure,
                           std::string* error, std::ostream* report);

// The deviation between every pair of blocks 0..numBlks-1, appended with the
// time taken to "/tmp/deviations.actual".
bool DeviationBetweenBlks(const char* prefixName, int numItems,
                          double relSupport, int numBlks,
                          const DeviationMeasure& measure,
                          std::string* error, std::ostream* report);

// Fills devns[j * numBlks + i], j < i, with the deviation between blocks i
// and j and writes the per-block times to "/tmp/trend-times.1" and
// "/tmp/trend-times". REQUIRES: devns has numBlks x numBlks entries.
bool ComputePairwiseDevns(const char* prefixName, int numItems,
                          double relSupport, int numBlks,
                          const DeviationMeasure& measure, double* devns,
                          std::string* error, std::ostream* report);

// Groups blocks into trends and prints the groups. numBlks below 1 is
// refused.
bool DeviationTrends(const char* prefixName, int numItems, double relSupport,
                     int numBlks, const DeviationMeasure& measure,
                     std::string* error, std::ostream* report);

// Whether block blkNum deviates by at most maxDevnInGroup from every member
// of group, testing members in ascending order and stopping at the first
// that fails; each comparison made is printed to report (null: nowhere).
// numGroups, prefixName, numItems and relSupport are not used.
bool Appendable(const OneDArray* group, int numGroups, int blkNum,
                const char* prefixName, int numItems, double relSupport,
                const double* devns, int numBlks, std::ostream* report);

#else

// Deviations between pairs of random samples of block 0 of prefixName, for
// numSizes sizes (InitSizes of numXacts). Results go to
// "%s/devns/devnsFromSamples.%d.%f.%d.%d". numSizes outside 1..10 is refused.
bool DeviationsFromSamples(const char* prefixName, int numSizes,
                           int numSamplesPerSz, int numItems,
                           double relSupport, int numXacts,
                           const DeviationMeasure& measure,
                           std::string* error, std::ostream* report);

// The deviation between blocks 0 and 1 of prefixName, appended with the time
// taken to "%s/devns/deviations.actual". numBlks and sValue are unused.
bool DeviationBetweenSets(const char* prefixName, int numItems,
                          double relSupport, int numBlks, int sValue,
                          const DeviationMeasure& measure,
                          std::string* error, std::ostream* report);

#endif  // DEVIATIONS_MODULE

#endif  // DEVIATIONS_H
