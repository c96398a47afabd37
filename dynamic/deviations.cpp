#include "deviations.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include "VerticalCount.h"
#include "apriori.h"
#include "sampling.h"
#include "timeutil.h"
#include "trans_utils.h"
#include "utils.h"

#ifdef DEVIATIONS_MODULE
#include "OneDArray.h"
#endif

namespace {

// Where the experiments' models report their growth: blockminer prints it
// with the rest of its output, the module's models grow silently.
#ifdef DEVIATIONS_MODULE
std::ostream* const kGrowthLog = nullptr;
#else
std::ostream* const kGrowthLog = &std::cout;
#endif

// The failure of the last call of the module (see DeviationsFailed).
bool failed = false;
std::string failure;

void ClearFailure() {
  failed = false;
  failure.clear();
}

// Records message as the failure, keeping the first one; returns false so
// that a step can end with `return Fail(...)`.
bool Fail(const std::string& message) {
  if (!failed) {
    failed = true;
    failure = message;
  }
  return false;
}

bool Refuse(const std::string& what) { return Fail("deviations: " + what); }

// Formats a file name into a MAX_NAME_LENGTH buffer; a name that does not
// fit is refused rather than cut (a cut name would name another file).
bool FormName(char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int len = std::vsnprintf(name, MAX_NAME_LENGTH, format, args);
  va_end(args);
  if (len >= 0 && len < MAX_NAME_LENGTH) return true;
  return Refuse("file name longer than " + std::to_string(MAX_NAME_LENGTH - 1) +
                " characters: " + name + "...");
}

double Support(int count, int numXacts) {
  return static_cast<double>(count) / numXacts;
}

// Counts list's itemsets over datafile into a new zeroed array of
// list.num entries (caller deletes it). On a damaged file the counts are
// left at 0 and DeviationsFailed() holds the report.
int* RecountOver(const SetList& list, int nitems, const char* datafile) {
  int* counts = new int[list.num > 0 ? list.num : 1]();
  std::string error;
  if (list.num > 0 &&
      !CountItemsets(list.its, counts, list.num, nitems, datafile, &error))
    Fail(error);
  return counts;
}

// Folds in the terms of the recounted itemsets of one model: its own count
// against the count recounted over the other dataset.
void AddRecounted(const DeviationMeasure& measure, PrefixTree* own,
                  const SetList& list, const int* counts, int otherXacts,
                  double& diff) {
  for (int i = 0; i < list.num; i++)
    measure.Aggregate(
        measure.Difference(Support(own->count(*list.its[i]), own->getNumXacts()),
                           Support(counts[i], otherXacts)),
        diff);
}

// Gives model `into` every itemset of list as a maximal itemset of count 0.
void InsertMissing(PrefixTree* into, const SetList& list) {
  for (int i = 0; i < list.num; i++) into->insert(*list.its[i], 0, maximal);
}

std::string Text(double value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

std::string TimerReport(Timer& timer) {
  std::ostringstream os;
  os << timer;
  return os.str();
}

}  // namespace

// ---- result files ----------------------------------------------------------

ResultFile::ResultFile(const char* name, bool append, bool noFollow)
    : name_(name) {
  const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  fd_ = noFollow ? OpenScratchFile(name, flags) : open(name, flags, 0664);
  if (fd_ >= 0) return;
  const bool refused = noFollow && ScratchNameRefused(errno);
  const std::string warning = std::string("deviations: cannot open result file ") +
                              name + ": " + std::strerror(errno);
  if (refused) {
    refusal_ = warning;
    return;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", warning.c_str());
}

ResultFile::~ResultFile() {
  if (fd_ >= 0 && close(fd_) != 0) _WarnFailed(std::strerror(errno));
}

// Warns and drops the later writes, as for a file that could not be opened.
void ResultFile::_WarnFailed(const char* reason) {
  std::fprintf(stderr, "deviations: cannot write result file %s: %s\n",
               name_.c_str(), reason);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void ResultFile::Write(const std::string& text) {
  if (fd_ < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      _WarnFailed(n < 0 ? std::strerror(errno) : "short write");
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// ---- models and their comparison -------------------------------------------

PrefixTree* ConstructPT(const char* datafile, int numItems, double relSupport,
                        std::ostream* growthLog) {
  ClearFailure();
  std::string error;
  PrefixTree* pt = BuildModel(datafile, numItems, relSupport, kDefaultHash.h,
                              kDefaultHash.a, kDefaultHash.b, false, nullptr,
                              &error, growthLog);
  if (pt == nullptr) {
    Fail(error);
    return nullptr;
  }
  MarkMaximalIts(pt);
  return pt;
}

void MarkMaximalIts(PrefixTree* pt) {
  int totMaxItSup = 0;
  int totUnMarkedSup = 0;
  int numMaxIts = pt->MarkPossMaximalIts(totMaxItSup);
  int numUnMaxed = pt->UnMarkNonMaximalIts(totUnMarkedSup, nullptr);
  pt->SetNumMaxIts(numMaxIts - numUnMaxed);
}

// Terms come in a fixed order: itemsets both models hold, first walk then
// second, then the recounted itemsets of each list in order.
double FindDeviation(PrefixTree* pt1, PrefixTree* pt2, const char* datafile1,
                     const char* datafile2, const DeviationMeasure& measure) {
  ClearFailure();
  double diff = 0.0;
  SetList itSetsOf1in2(MAX_SETCNT);
  SetList itSetsOf2in1(MAX_SETCNT);
  const int nitems = pt1->NumItems();
  pt1->DiffwithPT2(pt2, measure, itSetsOf1in2, diff);
  int* countsOf1in2 = RecountOver(itSetsOf1in2, nitems, datafile2);
  int* countsOf2in1 = nullptr;
  if (!failed) {
    pt2->DiffwithPT2(pt1, measure, itSetsOf2in1, diff);
    countsOf2in1 = RecountOver(itSetsOf2in1, nitems, datafile1);
  }
  if (!failed) {
    AddRecounted(measure, pt1, itSetsOf1in2, countsOf1in2, pt2->getNumXacts(),
                 diff);
    AddRecounted(measure, pt2, itSetsOf2in1, countsOf2in1, pt1->getNumXacts(),
                 diff);
  }
  pt1->UnPRESENTIts();
  pt2->UnPRESENTIts();
  itSetsOf1in2.DeleteAll();
  itSetsOf2in1.DeleteAll();
  delete[] countsOf1in2;
  delete[] countsOf2in1;
  return failed ? 0.0 : diff;
}

double FindDeviationWithAdjustedCounts(PrefixTree* pt1, PrefixTree* pt2,
                                       const char* datafile1,
                                       const char* datafile2,
                                       const DeviationMeasure& measure) {
  ClearFailure();
  double diff = 0.0;  // only the walks' side effects are wanted here
  SetList itSetsOf1in2(MAX_SETCNT);
  SetList itSetsOf2in1(MAX_SETCNT);
  pt1->DiffwithPT2(pt2, measure, itSetsOf1in2, diff);
  pt2->DiffwithPT2(pt1, measure, itSetsOf2in1, diff);
  pt1->UnPRESENTIts();
  pt2->UnPRESENTIts();
  InsertMissing(pt2, itSetsOf1in2);
  InsertMissing(pt1, itSetsOf2in1);
  itSetsOf1in2.DeleteAll();
  itSetsOf2in1.DeleteAll();
  pt1->clearCounts();
  pt2->clearCounts();
  std::string error;
  if (!ScanDataFileToCount(datafile1, pt1, &error) ||
      !ScanDataFileToCount(datafile2, pt2, &error)) {
    Fail(error);
    return 0.0;
  }
  double diff1 = 0.0;
  pt1->DiffwithPT2(pt2, measure, itSetsOf1in2, diff1);
  itSetsOf1in2.DeleteAll();
#ifndef DEVIATIONS_MODULE
  std::cout << "Differences " << diff1 << " " << 0 << "\n";
#endif
  pt1->UnPRESENTIts();
  pt2->UnPRESENTIts();
  return diff1;
}

bool ScanDataFileToCount(const char* datafile, PrefixTree* pt,
                         std::string* error) {
  SetList supportedItSets(MAX_SUPCNT_PERXACT);
  ItemPath arr;
  XactScan scan(datafile);
  while (scan.Next()) pt->IncrCountsForDevn(scan.Xact(), supportedItSets, arr);
  supportedItSets.DeleteAll();
  if (!scan.Failed()) return true;
  *error = scan.Error();
  return false;
}

// The file is read once into its vertical form; the itemsets are counted
// over it by intersection.
bool CountItemsets(Set** itemsets, int* countArr, int numItemsets, int nitems,
                   const char* datafile, std::string* error) {
  VerticalForm form;
  if (!BuildVerticalForm(datafile, nitems, 0, &form, error)) return false;
  CountItemsetsVertical(itemsets, countArr, numItemsets, nitems, form);
  return true;
}

bool DeviationsFailed() { return failed; }
const char* DeviationsFailure() { return failure.c_str(); }

double ComparePT1withPT2(PrefixTree* pt1, PrefixTree* pt2,
                         SetList& itSetsOf1in2,
                         const DeviationMeasure& measure) {
  double accumulator = 0.0;
  pt1->DiffwithPT2(pt2, measure, itSetsOf1in2, accumulator);
  return accumulator;
}

// ---- experiments -----------------------------------------------------------

namespace {

#ifdef DEVIATIONS_MODULE
const double kSizeFractions[10] = {0.2, 0.05, 0.1, 0.2, 0.3,
                                   0.4, 0.5,  0.6, 0.7, 0.8};
#else
const double kSizeFractions[10] = {0.01, 0.05, 0.1, 0.2, 0.3,
                                   0.4,  0.5,  0.6, 0.7, 0.8};
#endif

// One run of a sample experiment: the data it samples, how the samples'
// models are built and compared, and the sequence the samples come from.
struct SampleRun {
  const char* datafile;  // borrowed
  int numXacts;          // the transactions of datafile, as the caller says
  int numItems;
  double relSupport;
  DeviationMeasure measure;
  SampleSequence samples;
};

// Draws the run's next sample of sampleSize transactions into sampleFile
// and returns its model, or null with the failure recorded.
PrefixTree* SampleModel(SampleRun& run, int sampleSize,
                        const char* sampleFile) {
  std::string error;
  if (run.samples.Next(run.datafile, sampleSize, sampleFile, run.numXacts,
                       &error) < 0) {
    Fail(error);
    return nullptr;
  }
  return ConstructPT(sampleFile, run.numItems, run.relSupport, kGrowthLog);
}

// The deviation of one pair of samples into *deviation; both sample files
// are removed when it succeeds. False when a step failed (DeviationsFailed() holds it).
bool SamplePairDeviation(SampleRun& run, int sampleSize, double* deviation) {
  char sample1[MAX_NAME_LENGTH];
  char sample2[MAX_NAME_LENGTH];
  if (!FormName(sample1, "%s%s", WORK_DIR, "sampledFile1") ||
      !FormName(sample2, "%s%s", WORK_DIR, "sampledFile2"))
    return false;
  PrefixTree* pt1 = SampleModel(run, sampleSize, sample1);
  PrefixTree* pt2 =
      pt1 == nullptr ? nullptr : SampleModel(run, sampleSize, sample2);
  if (pt2 != nullptr)
    *deviation = FindDeviation(pt1, pt2, sample1, sample2, run.measure);
  delete pt1;
  delete pt2;
  // After a failure the files stay as they are: a refused name may be
  // another user's file.
  if (failed) return false;
  unlink(sample1);
  unlink(sample2);
  return true;
}

// One line of the results file: the size, then each pair's deviation, then
// their average.
bool DeviationsForSize(SampleRun& run, int size, int numSamplesPerSz,
                       ResultFile& results) {
  double sumDevn = 0.0;
  results.Write(Text(static_cast<double>(size) / run.numXacts) + "\t" +
                std::to_string(size) + "\t");
  for (int j = 0; j < numSamplesPerSz; j++) {
    double deviation = 0.0;
    if (!SamplePairDeviation(run, size, &deviation)) return false;
    sumDevn += deviation;
    results.Write(Text(deviation) + " ");
    std::cout << "Deviation for sample " << j << " of size " << size << " = "
              << deviation << std::endl;
  }
  double average = sumDevn / numSamplesPerSz;
  results.Write(Text(average) + "\n");
  std::cout << "Average deviation for size " << size << " = " << average
            << "\n\n"
            << std::endl;
  return true;
}

// The pairs of every size of sizes, their results written to the results
// file of the run's measure under prefixName.
void RunSampleDeviations(const char* prefixName, SampleRun& run,
                         const int* sizes, int numSizes, int numSamplesPerSz) {
  if (numSamplesPerSz < 1)
    return (void)Refuse("number of samples per size must be at least 1");
  if (run.numXacts < 1)
    return (void)Refuse("number of transactions must be at least 1");
  char resultName[MAX_NAME_LENGTH];
  if (!FormName(resultName, "%s/devns/devnsFromSamples.%d.%f.%d.%d",
                prefixName, run.numXacts, run.relSupport,
                static_cast<int>(run.measure.difference),
                static_cast<int>(run.measure.aggregate)))
    return;
  ResultFile results(resultName, false, false);
  std::cout << run.numXacts << std::endl;
  for (int i = 0; i < numSizes; i++)
    if (!DeviationsForSize(run, sizes[i], numSamplesPerSz, results)) return;
}

}  // namespace

void InitSizes(int* sizes, int numSizes, int maxSize) {
  if (numSizes < 1 || numSizes > 10) return;
  for (int k = 0; k < numSizes; k++)
    sizes[k] = static_cast<int>(maxSize * kSizeFractions[k]);
}

#ifndef DEVIATIONS_MODULE

void DeviationsFromSamples(const char* prefixName, int numSizes,
                           int numSamplesPerSz, int numItems,
                           double relSupport, int numXacts,
                           const DeviationMeasure& measure) {
  ClearFailure();
  if (numSizes < 1 || numSizes > 10) {
    Refuse("number of sample sizes must be 1 to 10, not " +
           std::to_string(numSizes));
    return;
  }
  char datafile[MAX_NAME_LENGTH];
  if (!FormName(datafile, "%s/d.blk0", prefixName)) return;
  int* sizes = new int[numSizes];
  InitSizes(sizes, numSizes, numXacts);
  SampleRun run = {datafile, numXacts, numItems, relSupport, measure,
                   SampleSequence()};
  RunSampleDeviations(prefixName, run, sizes, numSizes, numSamplesPerSz);
  delete[] sizes;
}

void DeviationBetweenSets(const char* prefixName, int numItems,
                          double relSupport, int /*numBlks*/, int /*sValue*/,
                          const DeviationMeasure& measure) {
  ClearFailure();
  char block0[MAX_NAME_LENGTH];
  char block1[MAX_NAME_LENGTH];
  char resultName[MAX_NAME_LENGTH];
  if (!FormName(block0, "%s/d.blk0", prefixName) ||
      !FormName(block1, "%s/d.blk1", prefixName) ||
      !FormName(resultName, "%s/devns/deviations.actual", prefixName))
    return;
  ResultFile results(resultName, true, false);
  std::cout << block0 << std::endl << block1 << std::endl;
  results.Write(std::string(block0) + " " + block1 + " ");
  Timer timer("Time for computing Deviations");
  PrefixTree* pt0 = ConstructPT(block0, numItems, relSupport, kGrowthLog);
  PrefixTree* pt1 =
      pt0 == nullptr ? nullptr
                     : ConstructPT(block1, numItems, relSupport, kGrowthLog);
  if (pt1 != nullptr) {
    timer.Start();
    double deviation = FindDeviation(pt0, pt1, block0, block1, measure);
    timer.Stop();
    if (!failed)
      results.Write(Text(deviation) + "\n" + TimerReport(timer) + "\n\n");
  }
  delete pt0;
  delete pt1;
}

#else  // the object module's experiments

void DeviationsFromSamples(const char* prefixName, int numSizes,
                           int numSamplesPerSz, int numItems,
                           double relSupport, int numXacts, int blkNum,
                           const DeviationMeasure& measure) {
  ClearFailure();
  if (numSizes != 1) {
    Refuse("number of sample sizes must be 1, not " + std::to_string(numSizes));
    return;
  }
  int sizes[1] = {static_cast<int>(0.15 * numXacts)};
  char datafile[MAX_NAME_LENGTH];
  if (!FormName(datafile, "%s/d.blk%d", prefixName, blkNum)) return;
  SampleRun run = {datafile, numXacts, numItems, relSupport, measure,
                   SampleSequence()};
  RunSampleDeviations(prefixName, run, sizes, 1, numSamplesPerSz);
}

namespace {

const char* const kDeviationsActual = "/tmp/deviations.actual";
const char* const kTrendTimesDown = "/tmp/trend-times.1";
const char* const kTrendTimesUp = "/tmp/trend-times";

// Names of blocks 0..numBlks-1, each in its own buffer, and a null model
// for each. False when a name does not fit (the arrays are made all the
// same, for DeleteBlocks).
bool BlockNames(const char* prefixName, int numBlks, char*** datafiles,
                PrefixTree*** pt) {
  *datafiles = new char*[numBlks > 0 ? numBlks : 1];
  *pt = new PrefixTree*[numBlks > 0 ? numBlks : 1];
  bool named = true;
  for (int i = 0; i < numBlks; i++) {
    (*datafiles)[i] = new char[MAX_NAME_LENGTH];
    (*pt)[i] = nullptr;
    named = named && FormName((*datafiles)[i], "%s/d.blk%d", prefixName, i);
  }
  return named;
}

void DeleteBlocks(PrefixTree** pt, char** datafiles, int numBlks) {
  for (int i = 0; i < numBlks; i++) {
    delete pt[i];
    delete[] datafiles[i];
  }
  delete[] pt;
  delete[] datafiles;
}

bool WriteAllPairs(PrefixTree** pt, char** datafiles, int numBlks,
                   const DeviationMeasure& measure, Timer& timer) {
  ResultFile out(kDeviationsActual, true, true);
  if (out.Refused()) return Fail(out.Refusal());
  for (int i = 0; i < numBlks; i++)
    for (int j = i + 1; j < numBlks; j++) {
      out.Write("Deviation between Blocks " + std::to_string(i) + " " +
                std::to_string(j) + " ");
      timer.Clear();
      timer.Start();
      double deviation =
          FindDeviation(pt[i], pt[j], datafiles[i], datafiles[j], measure);
      timer.Stop();
      if (failed) return false;
      out.Write(Text(deviation) + "\n" + TimerReport(timer) + "\n\n");
    }
  return true;
}

bool WriteTimesDown(const double* times, int numBlks) {
  ResultFile out(kTrendTimesDown, false, true);
  if (out.Refused()) return Fail(out.Refusal());
  for (int i = numBlks - 1; i >= 0; i--)
    out.Write(std::to_string(i) + "  " + Text(times[i]) + "\n");
  return true;
}

// Deviations of each block against all earlier ones, last block first.
bool FillDeviations(PrefixTree** pt, char** datafiles, int numBlks,
                    const DeviationMeasure& measure, double* devns,
                    double* times, Timer& timer) {
  for (int i = numBlks - 1; i >= 0; i--) {
    timer.Clear();
    timer.Start();
    for (int j = 0; j < i; j++) {
      devns[static_cast<long>(j) * numBlks + i] =
          FindDeviation(pt[i], pt[j], datafiles[i], datafiles[j], measure);
      if (failed) return false;
    }
    timer.Stop();
    times[i] += timer.WallClockTime();
    std::cout << "Finding deviation " << i << " ::: " << timer << std::endl;
  }
  return true;
}

// The model of every block, each build timed and reported.
bool BuildModels(PrefixTree** pt, char** datafiles, int numBlks, int numItems,
                 double relSupport, Timer& timer) {
  for (int i = 0; i < numBlks; i++) {
    timer.Clear();
    timer.Start();
    std::cout << datafiles[i] << std::endl;
    pt[i] = ConstructPT(datafiles[i], numItems, relSupport,
                        kGrowthLog);
    if (pt[i] == nullptr) return false;
    timer.Stop();
    std::cout << "Tree building time for block " << i << " ::: " << timer
              << std::endl;
  }
  return true;
}

// The model of every block into pt, with the time each took into times.
bool BuildTimedModels(PrefixTree** pt, char** datafiles, int numBlks,
                      int numItems, double relSupport, double* times,
                      Timer& timer) {
  for (int i = 0; i < numBlks; i++) {
    times[i] = 0;
    timer.Clear();
    timer.Start();
    pt[i] = ConstructPT(datafiles[i], numItems, relSupport,
                        kGrowthLog);
    if (pt[i] == nullptr) return false;
    timer.Stop();
    times[i] = timer.WallClockTime();
    std::cout << " Time for constructing PT for block " << i << " ::: "
              << timer << std::endl;
  }
  return true;
}

bool WriteTimesUp(const double* times, int numBlks) {
  ResultFile out(kTrendTimesUp, false, true);
  if (out.Refused()) return Fail(out.Refusal());
  for (int i = 0; i < numBlks; i++)
    out.Write(std::to_string(i) + "\t" + Text(times[i]) + "\n");
  return true;
}

void PrintGroups(OneDArray** groups, int numGroups, int numBlks) {
  std::cout << "Number of Groups " << numGroups << "; Number of Blks "
            << numBlks << std::endl;
  for (int g = 0; g < numGroups; g++) {
    std::cout << "Group " << g << " :: ";
    for (int k = 0; k < groups[g]->Size(); k++)
      std::cout << groups[g]->Get(k) + 1 << " ";
    std::cout << std::endl;
  }
}

}  // namespace

void DeviationBetweenBlks(const char* prefixName, int numItems,
                          double relSupport, int numBlks,
                          const DeviationMeasure& measure) {
  ClearFailure();
  if (numBlks < 0) numBlks = 0;
  PrefixTree** pt = nullptr;
  char** datafiles = nullptr;
  if (BlockNames(prefixName, numBlks, &datafiles, &pt)) {
    Timer timer("Time for computing Deviations");
    if (BuildModels(pt, datafiles, numBlks, numItems, relSupport, timer))
      WriteAllPairs(pt, datafiles, numBlks, measure, timer);
  }
  DeleteBlocks(pt, datafiles, numBlks);
}

void ComputePairwiseDevns(const char* prefixName, int numItems,
                          double relSupport, int numBlks,
                          const DeviationMeasure& measure, double* devns) {
  ClearFailure();
  if (numBlks < 0) numBlks = 0;
  PrefixTree** pt = nullptr;
  char** datafiles = nullptr;
  double* times = new double[numBlks > 0 ? numBlks : 1];
  Timer timer("Assimilation time for a new block");
  if (BlockNames(prefixName, numBlks, &datafiles, &pt) &&
      BuildTimedModels(pt, datafiles, numBlks, numItems, relSupport, times,
                       timer) &&
      WriteTimesDown(times, numBlks) &&
      FillDeviations(pt, datafiles, numBlks, measure, devns, times, timer))
    WriteTimesUp(times, numBlks);
  DeleteBlocks(pt, datafiles, numBlks);
  delete[] times;
}

bool Appendable(const OneDArray* group, int /*numGroups*/, int blkNum,
                const char* /*prefixName*/, int /*numItems*/,
                double /*relSupport*/, const double* devns, int numBlks) {
  for (int k = 0; k < group->Size(); k++) {
    int m = group->Get(k);
    double d = devns[static_cast<long>(m) * numBlks + blkNum];
    std::cout << "Deviation between " << m << " and " << blkNum << " is " << d
              << std::endl;
    if (d > maxDevnInGroup) return false;
  }
  return true;
}

void DeviationTrends(const char* prefixName, int numItems, double relSupport,
                     int numBlks, const DeviationMeasure& measure) {
  ClearFailure();
  if (numBlks < 1) {
    Refuse("trends need at least 1 block, not " + std::to_string(numBlks));
    return;
  }
  OneDArray** groups = new OneDArray*[numBlks];
  double* devns = new double[static_cast<long>(numBlks) * numBlks]();
  std::cout << "Inside DeviationTrends " << numBlks << std::endl;
  groups[0] = new OneDArray(numBlks);
  groups[0]->Append(0);
  int numGroups = 1;
  ComputePairwiseDevns(prefixName, numItems, relSupport, numBlks, measure,
                       devns);
  for (int b = 1; b < numBlks && !failed; b++) {
    for (int g = 0; g < numGroups; g++)
      if (Appendable(groups[g], numGroups, b, prefixName, numItems, relSupport,
                     devns, numBlks))
        groups[g]->Append(b);
    groups[numGroups] = new OneDArray(numBlks);
    groups[numGroups]->Append(b);
    numGroups++;
  }
  if (!failed) PrintGroups(groups, numGroups, numBlks);
  for (int g = 0; g < numGroups; g++) delete groups[g];
  delete[] groups;
  delete[] devns;
}

#endif  // DEVIATIONS_MODULE
