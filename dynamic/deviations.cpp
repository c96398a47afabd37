#include "deviations.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "DepthFirst.h"
#include "VerticalCount.h"
#include "apriori.h"
#include "fd_io.h"
#include "sampling.h"
#include "timeutil.h"
#include "trans_utils.h"
#include "utils.h"

#ifdef DEVIATIONS_MODULE
#include "OneDArray.h"
#endif

namespace {

// The growth log of an experiment's models, given the experiment's report
// stream: blockminer's models print their growth with the rest of its
// lines, the module's grow silently.
std::ostream* GrowthLog(std::ostream* report) {
#ifdef DEVIATIONS_MODULE
  (void)report;
  return nullptr;
#else
  return report;
#endif
}

// Puts message into *error; returns false so that a step can end with
// `return Fail(...)`.
bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

#ifdef DEVIATIONS_MODULE
// Closes a result file of the module's experiments: a write that failed
// fails the experiment.
bool Finished(ResultFile* out, std::string* error) {
  if (out->Finish()) return true;
  return Fail(error, "cannot write the result file " + out->Name());
}
#endif

bool Refuse(std::string* error, const std::string& what) {
  return Fail(error, "deviations: " + what);
}

// Formats a file name into a MAX_NAME_LENGTH buffer; a name that does not
// fit is refused rather than cut (a cut name would name another file).
bool FormName(std::string* error, char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int len = std::vsnprintf(name, MAX_NAME_LENGTH, format, args);
  va_end(args);
  if (len >= 0 && len < MAX_NAME_LENGTH) return true;
  return Refuse(error, "file name longer than " +
                           std::to_string(MAX_NAME_LENGTH - 1) +
                           " characters: " + name + "...");
}

double Support(int count, int numXacts) {
  return static_cast<double>(count) / numXacts;
}

// Counts list's itemsets over datafile into a new zeroed array of
// list.num entries (caller deletes it). On a damaged file the counts are
// left at 0: false, with the reader's report in *error.
bool RecountOver(const SetList& list, int nitems, const char* datafile,
                 int** counts, std::string* error) {
  *counts = new int[list.num > 0 ? list.num : 1]();
  return list.num == 0 ||
         CountItemsets(list.its, *counts, list.num, nitems, datafile, error);
}

// Folds in the terms of the recounted itemsets of one model: its own count
// (ownCounts, as its difference walk found them) against the count
// recounted over the other dataset.
void AddRecounted(const DeviationMeasure& measure, const PrefixTree* own,
                  const std::vector<int>& ownCounts, const int* counts,
                  int otherXacts, double& diff) {
  for (size_t i = 0; i < ownCounts.size(); i++)
    measure.Aggregate(
        measure.Difference(Support(ownCounts[i], own->getNumXacts()),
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
  failed_ = true;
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

bool ResultFile::Finish() {
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) _WarnFailed(std::strerror(errno));
  }
  return !failed_;
}

// Warns and drops the later writes, as for a file that could not be opened.
void ResultFile::_WarnFailed(const char* reason) {
  failed_ = true;
  std::fprintf(stderr, "deviations: cannot write result file %s: %s\n",
               name_.c_str(), reason);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void ResultFile::Write(const std::string& text) {
  if (fd_ < 0) return;
  if (!WriteAll(fd_, text.data(), text.size()))
    _WarnFailed(errno != 0 ? std::strerror(errno) : "short write");
}

// ---- models and their comparison -------------------------------------------

PrefixTree* ConstructPT(const char* datafile, int numItems, double relSupport,
                        std::string* error, std::ostream* growthLog,
                        std::ostream* report) {
  MaximalMarks marks;
  PrefixTree* pt = BuildModel(datafile, numItems, relSupport, kDefaultHash.h,
                              kDefaultHash.a, kDefaultHash.b, false, nullptr,
                              error, growthLog, &marks);
  if (pt == nullptr) return nullptr;
  MarkMaximalIts(pt, &marks, report);
  return pt;
}

void MarkMaximalIts(PrefixTree* pt, const MaximalMarks* found,
                    std::ostream* report) {
  int numPossible = 0, numUnmarked = 0;
  bool marked = found != nullptr && found->found;
  if (marked) {
    for (PrefixNode* node : found->maximal) node->status = maximal;
    numPossible = found->numPossible;
    numUnmarked = found->numUnmarked;
  } else {
    marked = MarkMaximalByExtensions(pt, &numPossible, &numUnmarked);
  }
  if (marked) {
    if (report != nullptr)
      *report << "Total number of Maximal itemsets : " << numPossible << "\n";
    pt->SetNumMaxIts(numPossible - numUnmarked);
    return;
  }
  int totMaxItSup = 0;
  int totUnMarkedSup = 0;
  int numMaxIts = pt->MarkPossMaximalIts(totMaxItSup, report);
  int numUnMaxed = pt->UnMarkNonMaximal(totUnMarkedSup);
  pt->SetNumMaxIts(numMaxIts - numUnMaxed);
}

// Terms come in a fixed order: itemsets both models hold, first walk then
// second, then the recounted itemsets of each list in order.
double FindDeviation(PrefixTree* pt1, PrefixTree* pt2, const char* datafile1,
                     const char* datafile2, const DeviationMeasure& measure,
                     std::string* error) {
  double diff = 0.0;
  SetList itSetsOf1in2(MAX_SETCNT);
  SetList itSetsOf2in1(MAX_SETCNT);
  std::vector<int> own1, own2;  // each model's counts of its listed itemsets
  const int nitems = pt1->NumItems();
  PrefixTree::DiffMarking first;
  pt1->DiffwithPT2(pt2, measure, itSetsOf1in2, diff, &own1, &first);
  int* countsOf1in2 = nullptr;
  int* countsOf2in1 = nullptr;
  bool counted =
      RecountOver(itSetsOf1in2, nitems, datafile2, &countsOf1in2, error);
  // The second walk leaves pt1 unmarked (its marks would only be cleared
  // again) and clears the first walk's marks on pt2 as it passes them; a
  // whole walk of pt2 clears them when it did not meet them all.
  PrefixTree::DiffMarking second;
  second.markOther = false;
  second.clearOwn = true;
  if (counted) {
    pt2->DiffwithPT2(pt1, measure, itSetsOf2in1, diff, &own2, &second);
    counted =
        RecountOver(itSetsOf2in1, nitems, datafile1, &countsOf2in1, error);
  }
  if (counted) {
    AddRecounted(measure, pt1, own1, countsOf1in2, pt2->getNumXacts(), diff);
    AddRecounted(measure, pt2, own2, countsOf2in1, pt1->getNumXacts(), diff);
  }
  if (second.cleared != first.marked) pt2->UnPRESENTIts();
  itSetsOf1in2.DeleteAll();
  itSetsOf2in1.DeleteAll();
  delete[] countsOf1in2;
  delete[] countsOf2in1;
  return counted ? diff : -1.0;
}

double FindDeviationWithAdjustedCounts(PrefixTree* pt1, PrefixTree* pt2,
                                       const char* datafile1,
                                       const char* datafile2,
                                       const DeviationMeasure& measure,
                                       std::string* error,
                                       std::ostream* report) {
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
  if (!ScanDataFileToCount(datafile1, pt1, error) ||
      !ScanDataFileToCount(datafile2, pt2, error))
    return -1.0;
  double diff1 = 0.0;
  pt1->DiffwithPT2(pt2, measure, itSetsOf1in2, diff1);
  itSetsOf1in2.DeleteAll();
#ifndef DEVIATIONS_MODULE
  if (report != nullptr)
    *report << "Differences " << diff1 << " " << 0 << "\n";
#else
  (void)report;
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
  std::ostream* report;  // null: nothing printed
};

// Draws the run's next sample of sampleSize transactions into sampleFile
// and returns its model, or null with the failure in *error.
PrefixTree* SampleModel(SampleRun& run, int sampleSize, const char* sampleFile,
                        std::string* error) {
  if (run.samples.Next(run.datafile, sampleSize, sampleFile, run.numXacts,
                       error, run.report) < 0)
    return nullptr;
  return ConstructPT(sampleFile, run.numItems, run.relSupport, error,
                     GrowthLog(run.report), run.report);
}

// The deviation of one pair of samples into *deviation; both sample files
// are removed when it succeeds. False when a step failed, with its report
// in *error.
bool SamplePairDeviation(SampleRun& run, int sampleSize, double* deviation,
                         std::string* error) {
  char sample1[MAX_NAME_LENGTH];
  char sample2[MAX_NAME_LENGTH];
  const std::string workDir = WorkDir();
  if (!FormName(error, sample1, "%s%s", workDir.c_str(), "sampledFile1") ||
      !FormName(error, sample2, "%s%s", workDir.c_str(), "sampledFile2"))
    return false;
  PrefixTree* pt1 = SampleModel(run, sampleSize, sample1, error);
  PrefixTree* pt2 =
      pt1 == nullptr ? nullptr : SampleModel(run, sampleSize, sample2, error);
  if (pt2 != nullptr)
    *deviation =
        FindDeviation(pt1, pt2, sample1, sample2, run.measure, error);
  const bool done = pt2 != nullptr && *deviation >= 0;
  delete pt1;
  delete pt2;
  // After a failure the files stay as they are: a refused name may be
  // another user's file.
  if (!done) return false;
  unlink(sample1);
  unlink(sample2);
  return true;
}

// One line of the results file: the size, then each pair's deviation, then
// their average. False when a pair failed, with its report in *error.
bool DeviationsForSize(SampleRun& run, int size, int numSamplesPerSz,
                       ResultFile& results, std::string* error) {
  double sumDevn = 0.0;
  results.Write(Text(static_cast<double>(size) / run.numXacts) + "\t" +
                std::to_string(size) + "\t");
  for (int j = 0; j < numSamplesPerSz; j++) {
    double deviation = 0.0;
    if (!SamplePairDeviation(run, size, &deviation, error)) return false;
    sumDevn += deviation;
    results.Write(Text(deviation) + " ");
    if (run.report != nullptr)
      *run.report << "Deviation for sample " << j << " of size " << size
                  << " = " << deviation << std::endl;
  }
  double average = sumDevn / numSamplesPerSz;
  results.Write(Text(average) + "\n");
  if (run.report != nullptr)
    *run.report << "Average deviation for size " << size << " = " << average
                << "\n\n"
                << std::endl;
  return true;
}

// The pairs of every size of sizes, their results written to the results
// file of the run's measure under prefixName. False at the first failure,
// with its report in *error.
bool RunSampleDeviations(const char* prefixName, SampleRun& run,
                         const int* sizes, int numSizes, int numSamplesPerSz,
                         std::string* error) {
  if (numSamplesPerSz < 1)
    return Refuse(error, "number of samples per size must be at least 1");
  if (run.numXacts < 1)
    return Refuse(error, "number of transactions must be at least 1");
  char resultName[MAX_NAME_LENGTH];
  if (!FormName(error, resultName, "%s/devns/devnsFromSamples.%d.%f.%d.%d",
                prefixName, run.numXacts, run.relSupport,
                static_cast<int>(run.measure.difference),
                static_cast<int>(run.measure.aggregate)))
    return false;
  ResultFile results(resultName, false, false);
  if (run.report != nullptr) *run.report << run.numXacts << std::endl;
  for (int i = 0; i < numSizes; i++)
    if (!DeviationsForSize(run, sizes[i], numSamplesPerSz, results, error))
      return false;
#ifdef DEVIATIONS_MODULE
  return Finished(&results, error);
#else
  return true;
#endif
}

}  // namespace

void InitSizes(int* sizes, int numSizes, int maxSize) {
  if (numSizes < 1 || numSizes > 10) return;
  for (int k = 0; k < numSizes; k++)
    sizes[k] = static_cast<int>(maxSize * kSizeFractions[k]);
}

#ifndef DEVIATIONS_MODULE

bool DeviationsFromSamples(const char* prefixName, int numSizes,
                           int numSamplesPerSz, int numItems,
                           double relSupport, int numXacts,
                           const DeviationMeasure& measure,
                           std::string* error, std::ostream* report) {
  if (numSizes < 1 || numSizes > 10)
    return Refuse(error, "number of sample sizes must be 1 to 10, not " +
                             std::to_string(numSizes));
  char datafile[MAX_NAME_LENGTH];
  if (!FormName(error, datafile, "%s/d.blk0", prefixName)) return false;
  int* sizes = new int[numSizes];
  InitSizes(sizes, numSizes, numXacts);
  SampleRun run = {datafile, numXacts, numItems, relSupport, measure,
                   SampleSequence(), report};
  const bool done = RunSampleDeviations(prefixName, run, sizes, numSizes,
                                        numSamplesPerSz, error);
  delete[] sizes;
  return done;
}

bool DeviationBetweenSets(const char* prefixName, int numItems,
                          double relSupport, int /*numBlks*/, int /*sValue*/,
                          const DeviationMeasure& measure,
                          std::string* error, std::ostream* report) {
  char block0[MAX_NAME_LENGTH];
  char block1[MAX_NAME_LENGTH];
  char resultName[MAX_NAME_LENGTH];
  if (!FormName(error, block0, "%s/d.blk0", prefixName) ||
      !FormName(error, block1, "%s/d.blk1", prefixName) ||
      !FormName(error, resultName, "%s/devns/deviations.actual", prefixName))
    return false;
  ResultFile results(resultName, true, false);
  if (report != nullptr)
    *report << block0 << std::endl << block1 << std::endl;
  results.Write(std::string(block0) + " " + block1 + " ");
  Timer timer("Time for computing Deviations");
  PrefixTree* pt0 = ConstructPT(block0, numItems, relSupport, error,
                                GrowthLog(report), report);
  PrefixTree* pt1 =
      pt0 == nullptr ? nullptr
                     : ConstructPT(block1, numItems, relSupport, error,
                                   GrowthLog(report), report);
  bool done = false;
  if (pt1 != nullptr) {
    timer.Start();
    double deviation = FindDeviation(pt0, pt1, block0, block1, measure, error);
    timer.Stop();
    done = deviation >= 0;
    if (done)
      results.Write(Text(deviation) + "\n" + TimerReport(timer) + "\n\n");
  }
  delete pt0;
  delete pt1;
  return done;
}

#else  // the object module's experiments

bool DeviationsFromSamples(const char* prefixName, int numSizes,
                           int numSamplesPerSz, int numItems,
                           double relSupport, int numXacts, int blkNum,
                           const DeviationMeasure& measure,
                           std::string* error, std::ostream* report) {
  if (numSizes != 1)
    return Refuse(error, "number of sample sizes must be 1, not " +
                             std::to_string(numSizes));
  int sizes[1] = {static_cast<int>(0.15 * numXacts)};
  char datafile[MAX_NAME_LENGTH];
  if (!FormName(error, datafile, "%s/d.blk%d", prefixName, blkNum))
    return false;
  SampleRun run = {datafile, numXacts, numItems, relSupport, measure,
                   SampleSequence(), report};
  return RunSampleDeviations(prefixName, run, sizes, 1, numSamplesPerSz,
                             error);
}

namespace {

const char* const kDeviationsActual = "/tmp/deviations.actual";
const char* const kTrendTimesDown = "/tmp/trend-times.1";
const char* const kTrendTimesUp = "/tmp/trend-times";

// Names of blocks 0..numBlks-1, each in its own buffer, and a null model
// for each. False when a name does not fit, with the report in *error (the
// arrays are made all the same, for DeleteBlocks).
bool BlockNames(const char* prefixName, int numBlks, char*** datafiles,
                PrefixTree*** pt, std::string* error) {
  *datafiles = new char*[numBlks > 0 ? numBlks : 1];
  *pt = new PrefixTree*[numBlks > 0 ? numBlks : 1];
  bool named = true;
  for (int i = 0; i < numBlks; i++) {
    (*datafiles)[i] = new char[MAX_NAME_LENGTH];
    (*pt)[i] = nullptr;
    named = named &&
            FormName(error, (*datafiles)[i], "%s/d.blk%d", prefixName, i);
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
                   const DeviationMeasure& measure, Timer& timer,
                   std::string* error) {
  ResultFile out(kDeviationsActual, true, true);
  if (out.Refused()) return Fail(error, out.Refusal());
  for (int i = 0; i < numBlks; i++)
    for (int j = i + 1; j < numBlks; j++) {
      out.Write("Deviation between Blocks " + std::to_string(i) + " " +
                std::to_string(j) + " ");
      timer.Clear();
      timer.Start();
      double deviation = FindDeviation(pt[i], pt[j], datafiles[i],
                                       datafiles[j], measure, error);
      timer.Stop();
      if (deviation < 0) return false;
      out.Write(Text(deviation) + "\n" + TimerReport(timer) + "\n\n");
    }
  return Finished(&out, error);
}

bool WriteTimesDown(const double* times, int numBlks, std::string* error) {
  ResultFile out(kTrendTimesDown, false, true);
  if (out.Refused()) return Fail(error, out.Refusal());
  for (int i = numBlks - 1; i >= 0; i--)
    out.Write(std::to_string(i) + "  " + Text(times[i]) + "\n");
  return Finished(&out, error);
}

// Deviations of each block against all earlier ones, last block first.
bool FillDeviations(PrefixTree** pt, char** datafiles, int numBlks,
                    const DeviationMeasure& measure, double* devns,
                    double* times, Timer& timer, std::string* error,
                    std::ostream* report) {
  for (int i = numBlks - 1; i >= 0; i--) {
    timer.Clear();
    timer.Start();
    for (int j = 0; j < i; j++) {
      const double deviation = FindDeviation(pt[i], pt[j], datafiles[i],
                                             datafiles[j], measure, error);
      if (deviation < 0) return false;
      devns[static_cast<long>(j) * numBlks + i] = deviation;
    }
    timer.Stop();
    times[i] += timer.WallClockTime();
    if (report != nullptr)
      *report << "Finding deviation " << i << " ::: " << timer << std::endl;
  }
  return true;
}

// The model of every block, each build timed and reported.
bool BuildModels(PrefixTree** pt, char** datafiles, int numBlks, int numItems,
                 double relSupport, Timer& timer, std::string* error,
                 std::ostream* report) {
  for (int i = 0; i < numBlks; i++) {
    timer.Clear();
    timer.Start();
    if (report != nullptr) *report << datafiles[i] << std::endl;
    pt[i] = ConstructPT(datafiles[i], numItems, relSupport, error,
                        GrowthLog(report), report);
    if (pt[i] == nullptr) return false;
    timer.Stop();
    if (report != nullptr)
      *report << "Tree building time for block " << i << " ::: " << timer
              << std::endl;
  }
  return true;
}

// The model of every block into pt, with the time each took into times.
bool BuildTimedModels(PrefixTree** pt, char** datafiles, int numBlks,
                      int numItems, double relSupport, double* times,
                      Timer& timer, std::string* error,
                      std::ostream* report) {
  for (int i = 0; i < numBlks; i++) {
    times[i] = 0;
    timer.Clear();
    timer.Start();
    pt[i] = ConstructPT(datafiles[i], numItems, relSupport, error,
                        GrowthLog(report), report);
    if (pt[i] == nullptr) return false;
    timer.Stop();
    times[i] = timer.WallClockTime();
    if (report != nullptr)
      *report << " Time for constructing PT for block " << i << " ::: "
              << timer << std::endl;
  }
  return true;
}

bool WriteTimesUp(const double* times, int numBlks, std::string* error) {
  ResultFile out(kTrendTimesUp, false, true);
  if (out.Refused()) return Fail(error, out.Refusal());
  for (int i = 0; i < numBlks; i++)
    out.Write(std::to_string(i) + "\t" + Text(times[i]) + "\n");
  return Finished(&out, error);
}

void PrintGroups(OneDArray** groups, int numGroups, int numBlks,
                 std::ostream& out) {
  out << "Number of Groups " << numGroups << "; Number of Blks " << numBlks
      << std::endl;
  for (int g = 0; g < numGroups; g++) {
    out << "Group " << g << " :: ";
    for (int k = 0; k < groups[g]->Size(); k++)
      out << groups[g]->Get(k) + 1 << " ";
    out << std::endl;
  }
}

}  // namespace

bool DeviationBetweenBlks(const char* prefixName, int numItems,
                          double relSupport, int numBlks,
                          const DeviationMeasure& measure,
                          std::string* error, std::ostream* report) {
  if (numBlks < 0) numBlks = 0;
  PrefixTree** pt = nullptr;
  char** datafiles = nullptr;
  bool done = false;
  if (BlockNames(prefixName, numBlks, &datafiles, &pt, error)) {
    Timer timer("Time for computing Deviations");
    done = BuildModels(pt, datafiles, numBlks, numItems, relSupport, timer,
                       error, report) &&
           WriteAllPairs(pt, datafiles, numBlks, measure, timer, error);
  }
  DeleteBlocks(pt, datafiles, numBlks);
  return done;
}

bool ComputePairwiseDevns(const char* prefixName, int numItems,
                          double relSupport, int numBlks,
                          const DeviationMeasure& measure, double* devns,
                          std::string* error, std::ostream* report) {
  if (numBlks < 0) numBlks = 0;
  PrefixTree** pt = nullptr;
  char** datafiles = nullptr;
  double* times = new double[numBlks > 0 ? numBlks : 1];
  Timer timer("Assimilation time for a new block");
  const bool done =
      BlockNames(prefixName, numBlks, &datafiles, &pt, error) &&
      BuildTimedModels(pt, datafiles, numBlks, numItems, relSupport, times,
                       timer, error, report) &&
      WriteTimesDown(times, numBlks, error) &&
      FillDeviations(pt, datafiles, numBlks, measure, devns, times, timer,
                     error, report) &&
      WriteTimesUp(times, numBlks, error);
  DeleteBlocks(pt, datafiles, numBlks);
  delete[] times;
  return done;
}

bool Appendable(const OneDArray* group, int /*numGroups*/, int blkNum,
                const char* /*prefixName*/, int /*numItems*/,
                double /*relSupport*/, const double* devns, int numBlks,
                std::ostream* report) {
  for (int k = 0; k < group->Size(); k++) {
    int m = group->Get(k);
    double d = devns[static_cast<long>(m) * numBlks + blkNum];
    if (report != nullptr)
      *report << "Deviation between " << m << " and " << blkNum << " is "
              << d << std::endl;
    if (d > maxDevnInGroup) return false;
  }
  return true;
}

bool DeviationTrends(const char* prefixName, int numItems, double relSupport,
                     int numBlks, const DeviationMeasure& measure,
                     std::string* error, std::ostream* report) {
  if (numBlks < 1)
    return Refuse(error, "trends need at least 1 block, not " +
                             std::to_string(numBlks));
  OneDArray** groups = new OneDArray*[numBlks];
  double* devns = new double[static_cast<long>(numBlks) * numBlks]();
  if (report != nullptr)
    *report << "Inside DeviationTrends " << numBlks << std::endl;
  groups[0] = new OneDArray(numBlks);
  groups[0]->Append(0);
  int numGroups = 1;
  const bool computed = ComputePairwiseDevns(prefixName, numItems, relSupport,
                                             numBlks, measure, devns, error,
                                             report);
  for (int b = 1; b < numBlks && computed; b++) {
    for (int g = 0; g < numGroups; g++)
      if (Appendable(groups[g], numGroups, b, prefixName, numItems, relSupport,
                     devns, numBlks, report))
        groups[g]->Append(b);
    groups[numGroups] = new OneDArray(numBlks);
    groups[numGroups]->Append(b);
    numGroups++;
  }
  if (computed && report != nullptr)
    PrintGroups(groups, numGroups, numBlks, *report);
  for (int g = 0; g < numGroups; g++) delete groups[g];
  delete[] groups;
  delete[] devns;
  return computed;
}

#endif  // DEVIATIONS_MODULE
