// An independent computation of the deviation between two datasets, for the
// deviation tests of both builds: large itemsets from the reference miner,
// supports by brute force, and the rule for which large itemsets take part.
//
// Which itemsets take part: every itemset large in the first dataset, then
// every itemset large only in the second. A single item always takes part.
// A longer itemset X takes part unless the other model's lookup answers 0:
// walking X's prefixes through the other model's stored itemsets, the walk
// ends with "missing" (the itemset is recounted, so it takes part) at a
// prefix with no stored one-item extension, and with 0 (left out) at a
// prefix that has extensions but not the next one, or at X itself stored
// with count 0. A model stores every single item, its large itemsets and
// the candidates of three or more items that turned out small (its
// negative border without the pairs).
#ifndef DEVIATION_REF_H
#define DEVIATION_REF_H

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "test_util.h"
#include "trans_utils.h"

struct RefModel {
  Xacts xacts;
  int numItems;
  int threshold;
  std::map<Itemset, int> large;
  std::set<Itemset> stored;
};

inline RefModel MakeRefModel(const Xacts& xacts, int numItems,
                             double relSupport) {
  RefModel m;
  m.xacts = xacts;
  m.numItems = numItems;
  m.threshold = static_cast<int>(relSupport * static_cast<int>(xacts.size()));
  m.large = ReferenceMine(xacts, m.threshold);
  for (int i = 0; i < numItems; i++) m.stored.insert({i});
  for (const auto& kv : m.large) m.stored.insert(kv.first);
  for (const auto& kv : ReferenceNegBorder(xacts, numItems, m.threshold))
    if (kv.first.size() >= 3) m.stored.insert(kv.first);
  return m;
}

inline bool HasExtension(const RefModel& m, const Itemset& prefix) {
  for (const Itemset& s : m.stored)
    if (s.size() == prefix.size() + 1 &&
        std::equal(prefix.begin(), prefix.end(), s.begin()))
      return true;
  return false;
}

enum RefAnswerKind { kCompared, kMissing, kLeftOut };

// How the other model answers for X (see the header comment).
inline RefAnswerKind RefAnswer(const RefModel& other, const Itemset& X) {
  if (X.size() == 1) return kCompared;
  for (size_t j = 1; j < X.size(); j++) {
    Itemset prefix(X.begin(), X.begin() + j);
    if (!HasExtension(other, prefix)) return kMissing;
    Itemset next(X.begin(), X.begin() + j + 1);
    if (!other.stored.count(next)) return kLeftOut;
  }
  return BruteCount(other.xacts, X) > 0 ? kCompared : kLeftOut;
}

struct RefTally {
  int compared = 0, missing = 0, leftOut = 0;
};

inline double RefSupport(const RefModel& m, const Itemset& X) {
  return static_cast<double>(BruteCount(m.xacts, X)) /
         static_cast<int>(m.xacts.size());
}

// The deviation under measure.
inline double RefDeviation(const RefModel& m1, const RefModel& m2,
                           const DeviationMeasure& measure,
                           RefTally* tally = nullptr) {
  RefTally t;
  double diff = 0.0;
  auto fold = [&](const RefModel& own, const RefModel& other,
                  const Itemset& X) {
    RefAnswerKind kind = RefAnswer(other, X);
    if (kind == kLeftOut) {
      t.leftOut++;
      return;
    }
    (kind == kMissing ? t.missing : t.compared)++;
    measure.Aggregate(
        measure.Difference(RefSupport(own, X), RefSupport(other, X)), diff);
  };
  for (const auto& kv : m1.large) fold(m1, m2, kv.first);
  for (const auto& kv : m2.large)
    if (!m1.large.count(kv.first)) fold(m2, m1, kv.first);
  if (tally != nullptr) *tally = t;
  return diff;
}

// Sampling without replacement as the sampler draws it: drand48 seeded with
// seed, each transaction kept when its draw is at most sampleSize/numXacts.
inline Xacts RefSample(const Xacts& xacts, int sampleSize, int seed,
                       int numXacts) {
  srand48(seed);
  double p = static_cast<double>(sampleSize) / numXacts;
  Xacts kept;
  for (const Itemset& t : xacts)
    if (drand48() <= p) kept.push_back(t);
  return kept;
}

// One line of a sample experiment's results file for one sample size, as
// the experiment draws it from a fresh sample sequence (its seeds are the
// draws of random() after srandom(1)): the size as a fraction of numXacts,
// the size, the deviation under measure of each pair of samples followed by
// a blank, and their average. *average receives the average.
inline std::string RefSampleResultLine(const Xacts& block, int numXacts,
                                       int sampleSize, int numPairs,
                                       int numItems, double relSupport,
                                       const DeviationMeasure& measure,
                                       double* average) {
  srandom(1);
  std::ostringstream line;
  line << static_cast<double>(sampleSize) / numXacts << "\t" << sampleSize
       << "\t";
  double sum = 0;
  for (int j = 0; j < numPairs; j++) {
    int seed1 = static_cast<int>(random() % 10000);
    int seed2 = static_cast<int>(random() % 10000);
    double d = RefDeviation(
        MakeRefModel(RefSample(block, sampleSize, seed1, numXacts), numItems,
                     relSupport),
        MakeRefModel(RefSample(block, sampleSize, seed2, numXacts), numItems,
                     relSupport),
        measure);
    sum += d;
    line << d << " ";
  }
  *average = sum / numPairs;
  line << *average << "\n";
  return line.str();
}

// The sample experiments share the two fixed sample files of the scratch
// directory, and the block experiments the fixed result files under /tmp:
// test processes running them take turns.
class SampleFilesLock {
 public:
  SampleFilesLock() : lock_("/tmp/bm_test_sampledFiles.lock") {}

 private:
  TestFileLock lock_;
};

class FixedResultFilesLock {
 public:
  FixedResultFilesLock() : lock_("/tmp/bm_test_fixedResultFiles.lock") {}

 private:
  TestFileLock lock_;
};

#endif  // DEVIATION_REF_H
