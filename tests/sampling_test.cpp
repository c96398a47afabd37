/*
 * Checks the samplers of transaction files by drawing the same samples again with small models and
 * comparing record by record. A typical test writes a data file into a temporary directory, runs a
 * sampler and reads the sample back with ReadRecords, while ExpectedWithoutRepl or
 * ExpectedWithRepl works out the wanted records from the baskets in memory. The models use the
 * process-wide drand48() and random(), so what they expect depends on the seeding and on the draws
 * made since. Further tests cover refusals, damaged or missing input, file names and modes, the
 * caller's random state, and the record helpers by themselves.
 */
#include "sampling.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "trans_utils.h"

namespace {

// One record of a sample file: id and items.
struct Record {
  int tid;
  Itemset items;
  // Ids take part, so a sample with the right items but the wrong numbering counts as different.
  bool operator==(const Record& o) const {
    return tid == o.tid && items == o.items;
  }
};

// Splits a file into records of id, item count n, items and a closing -1, which is n + 3 words. In
// {0, 2, 4, 6, -1} n is 2, so the next record would start at word 5. Damage is recorded as a test
// failure, and the records read before it are still returned.
std::vector<Record> ReadRecords(const std::string& path) {
  std::vector<int> w = ReadWords(path);
  std::vector<Record> records;
  size_t p = 0;
  // Needs two words, because the count is read before the record's length is known. A single word
  // left over ends the loop and is caught by the check on p after it.
  while (p + 1 < w.size()) {
    int n = w[p + 1];
    // The sign is tested first, as the sum beside it converts n to an unsigned type.
    if (n < 0 || p + 3 + n > w.size()) {
      ADD_FAILURE() << "damaged record at word " << p << " of " << path;
      break;
    }
    EXPECT_EQ(w[p + 2 + n], -1) << "terminator of record at word " << p;
    records.push_back({w[p], Itemset(w.begin() + p + 2, w.begin() + p + 2 + n)});
    p += n + 3;
  }
  EXPECT_EQ(p, w.size()) << "trailing words in " << path;
  return records;
}

// Independent model of sampling without replacement: drand48 seeded with
// seed, transaction t kept when its draw is at most sampleSize / numXacts.
std::vector<Record> ExpectedWithoutRepl(const Xacts& xacts, int sampleSize,
                                        int seed, int numXacts) {
  // Reseeds the process-wide drand48(), so whatever sequence the caller had there is lost. One
  // number is drawn for each transaction in file order, kept or not; leaving one out would shift
  // the later decisions.
  srand48(seed);
  // 40 of 400 gives 0.1. At p = 1 everything is kept, since drand48() stays below 1; at p = 0 only
  // a draw of exactly 0 would keep a transaction.
  double p = static_cast<double>(sampleSize) / numXacts;
  std::vector<Record> kept;
  for (const Itemset& t : xacts)
    if (drand48() <= p) kept.push_back({static_cast<int>(kept.size()), t});
  return kept;
}

// Byte offset of the start of every record of a transaction file.
std::vector<long> RecordStarts(const Xacts& xacts) {
  std::vector<long> starts;
  long at = 0;
  for (const Itemset& t : xacts) {
    starts.push_back(at);
    // Four bytes a word, with three words besides the items: id, count and terminator. The records
    // {7, 8}, {} and {9} start at 0, 20 and 32.
    at += 4 * (3 + static_cast<long>(t.size()));
  }
  return starts;
}

// Independent model of one sample with replacement: the sorted offsets each
// pick the record after the one holding them; the sample ends at the first
// offset inside the last record. Ids restart at 0 every 100000 records.
std::vector<Record> ExpectedWithRepl(const Xacts& xacts, int sampleSize,
                                     long fileSize) {
  std::vector<long> offsets(sampleSize);
  // Continues random() from wherever the caller has left it, so the caller has to call srandom
  // first. Clearing the two low bits rounds an offset down to a word boundary.
  for (long& o : offsets) o = (random() % fileSize) & ~3L;
  std::sort(offsets.begin(), offsets.end());
  std::vector<long> starts = RecordStarts(xacts);
  std::vector<Record> out;
  for (int i = 0; i < sampleSize; i++) {
    // upper_bound finds the first start beyond the offset, and the record before that one holds
    // it. With starts 0, 20 and 32 an offset of 28 gives 2 - 1 = 1, so record 2 is taken. An
    // offset equal to a start belongs to the record beginning there.
    size_t holder =
        std::upper_bound(starts.begin(), starts.end(), offsets[i]) -
        starts.begin() - 1;
    // The offsets are sorted, so the remaining ones lie in the last record too, and stopping here
    // skips nothing that could be picked.
    if (holder + 1 >= xacts.size()) break;
    out.push_back({i % 100000, xacts[holder + 1]});
  }
  return out;
}

long SizeOf(const std::string& path) {
  struct stat st;
  // -1 tells a missing file from an empty one, which gives 0.
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string DescribeDiff(const std::vector<Record>& got,
                         const std::vector<Record>& want) {
  // Ends at the first differing record or, when one list is a prefix of the other, at the length
  // of the shorter.
  size_t k = 0;
  while (k < got.size() && k < want.size() && got[k] == want[k]) k++;
  return "records " + std::to_string(got.size()) + " vs " +
         std::to_string(want.size()) + ", first difference at " +
         std::to_string(k);
}

// Record r holds item r followed by r % 5 more items: every record is
// recognisable and records differ in length.
Xacts NumberedXacts(int n) {
  // Record 7 is {7, 8, 9}, as 7 % 5 = 2 items follow the 7.
  Xacts xacts(n);
  for (int r = 0; r < n; r++)
    for (int k = 0; k <= r % 5; k++) xacts[r].push_back(r + k);
  return xacts;
}

}  // namespace

// ---- without replacement ---------------------------------------------------

TEST(SampleWithoutRepl, MatchesIndependentDrawAndReportsItsCount) {
  TempDir dir;
  Xacts xacts = RandomXacts(7, 400, 12, 0.3);
  WriteXactFile(dir.File("data"), xacts);
  // Over 400 transactions the cases give p = 0.1, 0.5, 0.0025 and 0, from a large sample down to
  // one that is empty unless a draw is exactly 0.
  struct Case {
    int sampleSize, seed;
  } cases[] = {{40, 1}, {200, 77}, {1, 9999}, {0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("sampleSize " + std::to_string(c.sampleSize) + " seed " +
                 std::to_string(c.seed));
    std::string sample = dir.File("sample");
    std::string error;
    std::ostringstream report;
    // The count line belongs on the given stream, so standard output has to stay empty although a
    // report is asked for.
    testing::internal::CaptureStdout();
    int n = SampleDataFileWithoutRepl(dir.File("data").c_str(), sample.c_str(),
                                      c.sampleSize, c.seed, 400, &error,
                                      &report);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<Record> want =
        ExpectedWithoutRepl(xacts, c.sampleSize, c.seed, 400);
    std::vector<Record> got = ReadRecords(sample);
    EXPECT_EQ(n, static_cast<int>(want.size()));
    EXPECT_TRUE(got == want) << DescribeDiff(got, want);
    // Goes through a stream with default formatting so that p is spelled as in the report, 0.1 for
    // 40 of 400.
    std::ostringstream line;
    line << "******** NumSampled ****** " << want.size() << " : "
         << static_cast<double>(c.sampleSize) / 400 << " : \n";
    EXPECT_EQ(report.str(), line.str());

    // Without a stream the same sample is drawn and nothing is printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(SampleDataFileWithoutRepl(dir.File("data").c_str(),
                                        sample.c_str(), c.sampleSize, c.seed,
                                        400, &error, nullptr),
              n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(ReadRecords(sample) == want);
  }
}

TEST(SampleWithoutRepl, FullSizeKeepsEveryXactRenumberedFromZero) {
  TempDir dir;
  // Ids 100, 50, 7 in the data; the sample renumbers them 0, 1, 2.
  WriteWords(dir.File("data"),
             {100, 2, 1, 3, -1, 50, 0, -1, 7, 3, 0, 4, 9, -1});
  std::string error;
  // 3 of 3 makes p = 1, so the seed has no say in which transactions are kept.
  int n = SampleDataFileWithoutRepl(dir.File("data").c_str(),
                                    dir.File("s").c_str(), 3, 123, 3, &error,
                                    nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(ReadWords(dir.File("s")),
            (std::vector<int>{0, 2, 1, 3, -1, 1, 0, -1, 2, 3, 0, 4, 9, -1}));
}

TEST(SampleWithoutRepl, KeepsMoreThanTwiceTheSampleSize) {
  // numXacts understates the file: p = 1, so all 300 transactions are kept
  // although room was planned for 2 x 2.
  TempDir dir;
  Xacts xacts = NumberedXacts(300);
  WriteXactFile(dir.File("data"), xacts);
  std::string error;
  int n = SampleDataFileWithoutRepl(dir.File("data").c_str(),
                                    dir.File("s").c_str(), 2, 3, 2, &error,
                                    nullptr);
  ASSERT_EQ(n, 300);
  std::vector<Record> got = ReadRecords(dir.File("s"));
  ASSERT_EQ(got.size(), 300u);
  for (int r = 0; r < 300; r++) {
    EXPECT_EQ(got[r].tid, r);
    EXPECT_EQ(got[r].items, xacts[r]);
  }
}

TEST(SampleWithoutRepl, CreatesFileWith0664AndTruncates) {
  TempDir dir;
  WriteXactFile(dir.File("data"), {{1}, {2}});
  // Longer than the sample to be written, so that leftover bytes would show in the file size.
  WriteFile(dir.File("s"), std::string(1000, 'x'));
  {
    // A umask of 022 would turn 0664 into 0644. Only a newly created file takes its mode from the
    // call that opens it, which is why the mode is checked on s2, which doesn't exist yet, and the
    // truncation on s, which does.
    ClearedUmask cleared;
    std::string error;
    SampleDataFileWithoutRepl(dir.File("data").c_str(), dir.File("s2").c_str(),
                              2, 1, 2, &error, nullptr);
    SampleDataFileWithoutRepl(dir.File("data").c_str(), dir.File("s").c_str(), 2,
                              1, 2, &error, nullptr);
  }
  struct stat st;
  ASSERT_EQ(stat(dir.File("s2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  // Two records of one item each, four words apiece.
  EXPECT_EQ(SizeOf(dir.File("s")), 4 * 8);
}

TEST(SampleWithoutRepl, UnreadableDataFileGivesEmptySample) {
  TempDir dir;
  std::string error;
  std::ostringstream report;
  int n = SampleDataFileWithoutRepl(dir.File("missing").c_str(),
                                    dir.File("s").c_str(), 5, 1, 10, &error,
                                    &report);
  // A data file that can't be opened counts as one without transactions: the result is 0 and not
  // the -1 of a refusal, with an empty sample and the usual line at p = 5 / 10.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(SizeOf(dir.File("s")), 0);
  EXPECT_EQ(report.str(), "******** NumSampled ****** 0 : 0.5 : \n");
}

TEST(SampleWithoutRepl, ZeroTransactionsRefused) {
  TempDir dir;
  WriteXactFile(dir.File("data"), {{1}});
  std::string data = dir.File("data");
  std::string error;
  std::ostringstream report;
  testing::internal::CaptureStdout();
  // With 0 transactions p would be a division by zero. The refusal returns -1, leaves the report
  // untouched and names the data file.
  EXPECT_EQ(SampleDataFileWithoutRepl(data.c_str(), dir.File("s").c_str(), 1,
                                      1, 0, &error, &report),
            -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(error,
            "sampling: " + data + ": number of transactions must be positive");
}

TEST(SampleWithoutRepl, DamagedDataFileGivesTheReadersReportAndNoOutput) {
  TempDir dir;
  std::string data = dir.File("data");
  // The first record takes four words, 16 bytes. The bad count -3 sits at byte 20, but the message
  // gives byte 16, where its record starts.
  WriteWords(data, {0, 1, 5, -1, 1, -3, 7, -1});
  std::string error;
  std::ostringstream report;
  testing::internal::CaptureStdout();
  EXPECT_EQ(SampleDataFileWithoutRepl(data.c_str(), dir.File("s").c_str(), 2,
                                      1, 2, &error, &report),
            -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(report.str(), "");
  EXPECT_EQ(error,
            data + ": damaged transaction file at byte 16: negative item count");
  // The next call starts clean.
  WriteXactFile(data, {{1}, {2}});
  // error still holds the old text on entry, while report is still empty, so the line checked
  // below comes from this call alone.
  EXPECT_EQ(SampleDataFileWithoutRepl(data.c_str(), dir.File("s").c_str(), 2,
                                      1, 2, &error, &report),
            2);
  EXPECT_EQ(report.str(), "******** NumSampled ****** 2 : 1 : \n");
}

// ---- the run's sample sequence ---------------------------------------------

TEST(SampleSequence, EverySequenceGivesTheSameFiles) {
  TempDir dir;
  Xacts xacts = RandomXacts(3, 300, 10, 0.4);
  WriteXactFile(dir.File("data"), xacts);
  std::string data = dir.File("data");
  // Each run makes its own SampleSequence and so begins at the first sample again. Run "a" gets a
  // report stream and "b" none, which must make no difference to the files.
  auto run = [&](const std::string& tag, std::ostream* report) {
    SampleSequence samples;
    for (int k = 0; k < 3; k++) {
      std::string name = dir.File(tag + std::to_string(k));
      std::string error;
      EXPECT_GE(
          samples.Next(data.c_str(), 60, name.c_str(), 300, &error, report), 0)
          << error;
    }
  };
  std::ostringstream report;
  testing::internal::CaptureStdout();
  run("a", &report);
  run("b", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Each sample's line, on the stream of the run that drew it.
  const std::vector<std::string> lines = SplitLines(report.str());
  ASSERT_EQ(lines.size(), 3u) << report.str();
  // 60 of 300 is p = 0.2. The count is taken from the file itself, which ties each line to the
  // sample it was printed for.
  for (int k = 0; k < 3; k++)
    EXPECT_EQ(lines[k],
              "******** NumSampled ****** " +
                  std::to_string(ReadRecords(dir.File("a" + std::to_string(k)))
                                     .size()) +
                  " : 0.2 : ")
        << "sample " << k;
  for (int k = 0; k < 3; k++) {
    std::string a = ReadFile(dir.File("a" + std::to_string(k)));
    EXPECT_FALSE(a.empty()) << "sample " << k;
    EXPECT_EQ(a, ReadFile(dir.File("b" + std::to_string(k)))) << "sample " << k;
  }
  // Successive samples get different seeds.
  EXPECT_NE(ReadFile(dir.File("a0")), ReadFile(dir.File("a1")));
  // Sample k's seed is draw k of random() after srandom(1).
  srandom(1);
  for (int k = 0; k < 3; k++) {
    // The draws continue from one pass to the next. The model reseeds only drand48(), whose state
    // is separate from that of random(), so pass k still sees draw k.
    int seed = static_cast<int>(random() % 10000);
    std::vector<Record> want = ExpectedWithoutRepl(xacts, 60, seed, 300);
    EXPECT_TRUE(ReadRecords(dir.File("a" + std::to_string(k))) == want)
        << "sample " << k;
  }
}

TEST(SampleSequence, OwnSamplesWhateverIsDrawnBetweenThem) {
  TempDir dir;
  WriteXactFile(dir.File("data"), RandomXacts(4, 300, 10, 0.4));
  std::string data = dir.File("data");
  // Returns the bytes at once, because callers reuse the same file name for the next sample.
  auto draw = [&](SampleSequence& samples, const std::string& name) {
    std::string error;
    EXPECT_GE(samples.Next(data.c_str(), 60, dir.File(name).c_str(), 300,
                           &error, nullptr),
              0)
        << error;
    return ReadFile(dir.File(name));
  };
  // The sampler with replacement may report on standard error that it reached the last
  // transaction; that text isn't under test here.
  testing::internal::CaptureStderr();
  // Three samples drawn without any interruption are the reference for both sequences below.
  SampleSequence alone;
  std::vector<std::string> want;
  for (int k = 0; k < 3; k++) want.push_back(draw(alone, "alone"));
  // Two sequences taking turns, with the other samplers and the caller's
  // own draws between their samples.
  SampleSequence first, second;
  std::vector<std::string> gotFirst, gotSecond;
  for (int k = 0; k < 3; k++) {
    gotFirst.push_back(draw(first, "first"));
    std::string error;
    EXPECT_TRUE(SampleDataFileWithRepl(data.c_str(), dir.File("other").c_str(),
                                       20, 1, 9, &error))
        << error;
    gotSecond.push_back(draw(second, "second"));
    EXPECT_GE(SampleDataFileWithoutRepl(data.c_str(),
                                        dir.File("other").c_str(), 20, 4, 300,
                                        &error, nullptr),
              0)
        << error;
    // Moves both process-wide generators to a different place in each round. A sequence that took
    // its seeds from them would go astray at its next sample.
    srandom(k + 5);
    srand48(k + 5);
  }
  testing::internal::GetCapturedStderr();
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(gotFirst[k], want[k]) << "sample " << k << " of the first";
    EXPECT_EQ(gotSecond[k], want[k]) << "sample " << k << " of the second";
  }
}

// ---- the caller's random numbers -------------------------------------------

TEST(SamplerIsolation, CallersRandomNumbersAreUntouched) {
  TempDir dir;
  WriteXactFile(dir.File("data"), RandomXacts(5, 300, 10, 0.4));
  const std::string data = dir.File("data");
  // The sample sequence draws twice, so that continuing a sequence is covered as well as starting
  // one.
  struct Case {
    const char* sampler;
    std::function<void(const char* sample)> run;
  } cases[] = {
      {"with replacement",
       [&](const char* sample) {
         std::string error;
         EXPECT_TRUE(
             SampleDataFileWithRepl(data.c_str(), sample, 50, 1, 3, &error))
             << error;
       }},
      {"without replacement",
       [&](const char* sample) {
         std::string error;
         EXPECT_GE(SampleDataFileWithoutRepl(data.c_str(), sample, 50, 3, 300,
                                             &error, nullptr),
                   0)
             << error;
       }},
      {"a sample sequence",
       [&](const char* sample) {
         SampleSequence samples;
         std::string error;
         EXPECT_GE(
             samples.Next(data.c_str(), 50, sample, 300, &error, nullptr), 0)
             << error;
         EXPECT_GE(
             samples.Next(data.c_str(), 50, sample, 300, &error, nullptr), 0)
             << error;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampler);
    const std::string sample = dir.File(c.sampler);
    // What random() and drand48() give after seeding with 77, undisturbed.
    srandom(77);
    srand48(77);
    // Six draws of each generator serve as the reference. The two keep separate states, so the
    // order between them doesn't matter.
    std::vector<long> wantRandom;
    std::vector<double> want48;
    for (int k = 0; k < 6; k++) wantRandom.push_back(random());
    for (int k = 0; k < 6; k++) want48.push_back(drand48());
    // The same with the sampler run after the first three draws of each.
    srandom(77);
    srand48(77);
    std::vector<long> gotRandom;
    std::vector<double> got48;
    // The sampler runs in the middle of both sequences, so seeding again with 77 wouldn't be
    // enough to pass: the position after three draws has to survive.
    for (int k = 0; k < 3; k++) gotRandom.push_back(random());
    for (int k = 0; k < 3; k++) got48.push_back(drand48());
    testing::internal::CaptureStderr();
    c.run(sample.c_str());
    testing::internal::GetCapturedStderr();
    // An empty sample could mean that nothing was drawn, and then the comparisons below would
    // prove nothing.
    ASSERT_FALSE(ReadFile(sample).empty());
    for (int k = 0; k < 3; k++) gotRandom.push_back(random());
    for (int k = 0; k < 3; k++) got48.push_back(drand48());
    EXPECT_EQ(gotRandom, wantRandom);
    // Comparing doubles exactly is right here, since the same generator state gives the same bits.
    EXPECT_EQ(got48, want48);
  }
}

// ---- with replacement ------------------------------------------------------

TEST(SampleWithRepl, MatchesIndependentDrawAndNeverTakesFirstXact) {
  TempDir dir;
  Xacts xacts = NumberedXacts(20);
  std::string data = dir.File("data");
  WriteXactFile(data, xacts);
  // 480 bytes, of which the last record takes 32. An offset falls into it with a chance of 1 in
  // 15, so 500 draws are practically certain to hit it.
  long size = SizeOf(data);
  for (int seed : {1, 2, 3, 42}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string sample = dir.File("s");
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        SampleDataFileWithRepl(data.c_str(), sample.c_str(), 500, 1, seed, &error))
        << error;
    std::string err = testing::internal::GetCapturedStderr();
    // The model reads random(), so it is seeded here, after the sampler has run, with the seed the
    // sampler was given.
    srandom(seed);
    std::vector<Record> want = ExpectedWithRepl(xacts, 500, size);
    std::vector<Record> got = ReadRecords(sample);
    EXPECT_TRUE(got == want) << DescribeDiff(got, want);
    // A pick is the record after the one holding the offset, which puts index 0 out of reach. Only
    // record 0 has the items {0}, so comparing items is enough to recognise it.
    for (const Record& r : got) EXPECT_NE(r.items, xacts[0]);
    // 500 draws over 20 records: the last record is hit, which ends the
    // sample with the message.
    EXPECT_LT(got.size(), 500u);
    EXPECT_NE(err.find("sampling: Seeked past the start of the last xaction"),
              std::string::npos);
  }
}

TEST(SampleWithRepl, NamesOfOneAndOfSeveralSamples) {
  TempDir dir;
  std::string data = dir.File("data");
  WriteXactFile(data, NumberedXacts(50));
  std::string base = dir.File("smp");
  std::string error;
  testing::internal::CaptureStderr();
  // A single sample goes to the given name itself. With several, the name is a stem for .sample0,
  // .sample1 and so on, and no file of the bare name may appear.
  SampleDataFileWithRepl(data.c_str(), base.c_str(), 5, 1, 11, &error);
  EXPECT_TRUE(FileExists(base));
  EXPECT_FALSE(FileExists(base + ".sample0"));
  std::string base3 = dir.File("three");
  SampleDataFileWithRepl(data.c_str(), base3.c_str(), 5, 3, 11, &error);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(FileExists(base3));
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(FileExists(base3 + ".sample" + std::to_string(i))) << i;
  EXPECT_FALSE(FileExists(base3 + ".sample3"));
}

TEST(SampleWithRepl, TwoAndAHalfChunksRestartIdsPerChunk) {
  TempDir dir;
  // The last record is empty (12 bytes) in a file of about 1.4 MB, so a seed
  // whose 250000 offsets all miss it is found among the first few.
  Xacts xacts = NumberedXacts(60000);
  // Adds 12 bytes to 60000 records averaging 24. An offset hits this record with a chance of 1 in
  // 120001, so a seed gets through 250000 draws without a hit about once in 8.
  xacts.push_back({});
  std::string data = dir.File("data");
  WriteXactFile(data, xacts);
  long size = SizeOf(data);
  long lastStart = size - 12;
  const int kSize = 250000;
  int seed = 0;
  // Goes through the model's draws for one seed after another. Seed 0 is not tried, so it can
  // stand for none found.
  for (int s = 1; s < 200 && seed == 0; s++) {
    srandom(s);
    long maxOffset = 0;
    for (int k = 0; k < kSize; k++)
      maxOffset = std::max(maxOffset, (random() % size) & ~3L);
    // Strictly below, as an offset equal to lastStart already lies in the last record.
    if (maxOffset < lastStart) seed = s;
  }
  ASSERT_NE(seed, 0) << "no seed of 1..199 misses the last record";
  // Seeds again, because the search has moved random() past the draws the model needs.
  srandom(seed);
  std::vector<Record> want = ExpectedWithRepl(xacts, kSize, size);
  std::string error;
  EXPECT_TRUE(SampleDataFileWithRepl(data.c_str(), dir.File("s").c_str(), kSize,
                                     1, seed, &error))
      << error;
  std::vector<Record> got = ReadRecords(dir.File("s"));
  ASSERT_EQ(got.size(), static_cast<size_t>(kSize));
  EXPECT_TRUE(got == want) << DescribeDiff(got, want);
  // The last id of the first chunk, the first ids of the second and third, and the last id of the
  // half chunk: 249999 - 200000 = 49999.
  EXPECT_EQ(got[99999].tid, 99999);
  EXPECT_EQ(got[100000].tid, 0);
  EXPECT_EQ(got[200000].tid, 0);
  EXPECT_EQ(got[249999].tid, 49999);
}

TEST(SampleWithRepl, EmptyDataFileRefusedNamingIt) {
  TempDir dir;
  std::string data = dir.File("empty.data");
  WriteWords(data, {});
  std::string error;
  // An existing file of 0 bytes is refused, whereas a missing one, in the next test, gives true
  // and an empty sample.
  EXPECT_FALSE(
      SampleDataFileWithRepl(data.c_str(), dir.File("s").c_str(), 5, 1, 1, &error));
  EXPECT_EQ(error,
            "sampling: " + data + ": empty data file, no sample can be drawn");
  long offsets[2];
  RandomSequence random(1);
  // The helper has to refuse a size of 0 by itself too, since an offset is a remainder modulo the
  // size.
  EXPECT_FALSE(getRandomOffsets(offsets, 2, 0, random, &error));
  EXPECT_EQ(error, "sampling: data file of 0 bytes: no offset can be drawn");
}

TEST(SampleWithRepl, UnreadableDataFileGivesEmptySample) {
  TempDir dir;
  std::string error;
  EXPECT_TRUE(SampleDataFileWithRepl(dir.File("missing").c_str(),
                                     dir.File("s").c_str(), 5, 1, 1, &error))
      << error;
  EXPECT_EQ(SizeOf(dir.File("s")), 0);
}

// ---- record helpers --------------------------------------------------------

TEST(SamplingHelpers, RandomOffsetsAreWordAlignedAndInsideFile) {
  long offsets[1000];
  RandomSequence random(5);
  std::string error;
  // 103 is not a multiple of 4: the largest remainder, 102, has to come down to 100 and not go up
  // to 104, beyond the end.
  EXPECT_TRUE(getRandomOffsets(offsets, 1000, 103, random, &error));
  for (long o : offsets) {
    EXPECT_EQ(o % 4, 0);
    EXPECT_GE(o, 0);
    EXPECT_LT(o, 103);
  }
}

TEST(SamplingHelpers, LongCompareSortsAscending) {
  // Nine billion needs more than 32 bits, so this relies on a 64-bit long. The repeated 5 covers
  // equal elements; qsort uses only the sign of the result.
  long v[] = {5, -3, 9000000000L, 0, 5, -9000000000L};
  std::qsort(v, 6, sizeof(long), longCompare);
  long want[] = {-9000000000L, -3, 0, 5, 5, 9000000000L};
  for (int k = 0; k < 6; k++) EXPECT_EQ(v[k], want[k]) << k;
  long a = 1, b = 2;
  EXPECT_LT(longCompare(&a, &b), 0);
  EXPECT_GT(longCompare(&b, &a), 0);
  EXPECT_EQ(longCompare(&a, &a), 0);
}

TEST(SamplingHelpers, WriteSampleWritesActiveItems) {
  TempDir dir;
  int items[] = {1, 4, 6};
  Set a(3, items);
  a.suffix(1);  // active part {4, 6}
  Set b(0);     // empty transaction
  Set* sets[] = {&a, &b};
  {
    // The block closes the stream, so its buffer is on disk before the file is read back.
    std::ofstream out(dir.File("w"), std::ios::binary);
    EXPECT_EQ(WriteSample(out, sets, 2), 2);
  }
  a.suffix(-1);
  // The ids are the positions in the array, and the count written is that of the active items, 2
  // and not 3.
  EXPECT_EQ(ReadWords(dir.File("w")),
            (std::vector<int>{0, 2, 4, 6, -1, 1, 0, -1}));
}

TEST(SamplingHelpers, ReadSampleStartStopsAtCountOrEnd) {
  TempDir dir;
  WriteXactFile(dir.File("d"), {{1, 2}, {}, {3}});
  // Slots are left uninitialised. The returned count says how many have been filled, and the test
  // may read and delete only those.
  Set* sets[5];
  {
    XactScan in(dir.File("d").c_str());
    ASSERT_EQ(readSampleStart(in, sets, 2), 2);
    EXPECT_EQ(sets[0]->numItems, 2);
    EXPECT_EQ(sets[1]->numItems, 0);
    for (int k = 0; k < 2; k++) delete sets[k];
    // The scan is left after the second record.
    ASSERT_EQ(readSampleStart(in, sets, 5), 1);
    EXPECT_EQ(sets[0]->items[0], 3);
    delete sets[0];
  }
}

TEST(SamplingHelpers, ReadSampleRandomTakesFollowingRecord) {
  TempDir dir;
  // Records at bytes 0..19 ({7, 8}), 20..31 (empty), 32..47 ({9}).
  WriteXactFile(dir.File("d"), {{7, 8}, {}, {9}});
  XactScan in(dir.File("d").c_str());
  // 0 and 16 lie in the first record and give the empty one; 20 and 28 lie in the empty one and
  // give {9}. 32 is where the last record starts, which has no successor, so the reading stops
  // there with n = 4 and 44 yields nothing either.
  long offsets[] = {0, 16, 20, 28, 32, 44};
  Set* sets[6];
  testing::internal::CaptureStderr();
  int n = readSampleRandom(in, offsets, sets, 6);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(n, 4);
  EXPECT_EQ(sets[0]->numItems, 0);
  EXPECT_EQ(sets[1]->numItems, 0);
  for (int k = 2; k < 4; k++) {
    ASSERT_EQ(sets[k]->numItems, 1) << k;
    EXPECT_EQ(sets[k]->items[0], 9) << k;
  }
  // Two picks of the same record are deleted one by one, so they have to be separate objects.
  for (int k = 0; k < n; k++) delete sets[k];
  // One message, although two offsets were left over.
  EXPECT_EQ(err, "sampling: Seeked past the start of the last xaction\n");
}
