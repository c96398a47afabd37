// scripts/plot: every figure rendered from the programs' own printouts (the
// fixtures in tests/plot_fixtures, and fresh runs of the programs on small
// generated data) into a PNG of the stated size; malformed and missing
// inputs, bad options and a missing gnuplot refused with exit status 1 and a
// message naming what is wrong. Rendering needs gnuplot and is skipped
// without it; the refusals come before gnuplot is looked for and always run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "deviation_ref.h"
#include "test_util.h"

#if defined(PLOT_SCRIPT) && defined(PLOT_FIXTURES) && defined(XACT_PATH) && \
    defined(DEVTRENDS_PATH) && defined(BLOCKMINER_PATH) &&                 \
    defined(WINDOWMINER_PATH)

namespace {

// Runs the plot script as a child process and judges it from outside: exit status, standard
// output, standard error and the size read from the PNG it leaves. Rendering tests start with
// REQUIRE_GNUPLOT and end in ExpectPng, while refusal tests compare the message and check that no
// picture appeared. Inputs are fixtures, short texts written into a TempDir, or printouts made on
// the spot by the programs. The PNG header is decoded here by hand, so no image library is needed.
const std::string kPlot = PLOT_SCRIPT;
const std::string kFixtures = PLOT_FIXTURES;

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

// Runs the script with the environment of the test process. Tests that must change GNUPLOT or the
// working directory call RunProgram themselves, through env or sh.
RunResult Plot(const std::vector<std::string>& args) {
  return RunProgram(kPlot, args);
}

// "command -v" is built into the shell, hence the detour through /bin/sh; it exits with 0 when the
// name is found on PATH. The GNUPLOT variable plays no part in this check.
bool HaveGnuplot() {
  return RunProgram("/bin/sh", {"-c", "command -v gnuplot"}).status == 0;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and the test would carry on. The do/while(0) makes it a single statement
// that takes a semicolon.
#define REQUIRE_GNUPLOT()                                                  \
  do {                                                                     \
    if (!HaveGnuplot())                                                    \
      GTEST_SKIP() << "gnuplot absent (scripts/deps gnuplot-nox adds it)"; \
  } while (0)

// Width and height from the IHDR chunk of a PNG file, or a description of
// why the file is not one.
struct PngSize {
  // When false, why holds the reason and both sizes are 0; when true, why is empty.
  bool ok;
  std::string why;
  unsigned width, height;
};

// Reads four bytes, most significant first, as PNG stores its integers. The caller must make sure
// that at + 4 does not pass the end. Bytes 00 00 03 20 give 0x320, which is 800.
unsigned BigEndian32(const std::string& bytes, size_t at) {
  unsigned v = 0;
  // The cast to unsigned char matters where char is signed: width 640 is stored as 00 00 02 80,
  // and without the cast the byte 80 would be sign-extended and set all the higher bits of v.
  for (size_t k = 0; k < 4; k++)
    v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

// Relies on the fixed start of a PNG: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
// then width at offset 16 and height at offset 20. Nothing after the height is looked at, so this
// proves the size and not that the image data is complete.
PngSize ReadPngSize(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const std::string magic("\x89PNG\r\n\x1a\n", 8);
  // Must come before the other checks: 24 is the end of the height field (20 + 4), so the reads
  // below stay within the string. An empty file is answered here too.
  if (bytes.size() < 24) return {false, "shorter than a PNG header", 0, 0};
  if (bytes.compare(0, 8, magic) != 0) return {false, "no PNG signature", 0, 0};
  // Offset 12 skips the signature and the chunk length, which is not checked.
  if (bytes.compare(12, 4, "IHDR") != 0)
    return {false, "first chunk is not IHDR", 0, 0};
  return {true, "", BigEndian32(bytes, 16), BigEndian32(bytes, 20)};
}

void ExpectPng(const std::string& path, unsigned width, unsigned height,
               const std::string& what) {
  PngSize png = ReadPngSize(path);
  // ASSERT_TRUE returns from this helper only, so the sizes of an unreadable picture are not
  // compared, but the calling test continues with its next statement.
  ASSERT_TRUE(png.ok) << what << ": " << path << ": " << png.why;
  EXPECT_EQ(width, png.width) << what;
  EXPECT_EQ(height, png.height) << what;
}

// ---- figures from the fixtures ----------------------------------------------

struct RenderCase {
  const char* what;
  // The figure name must come first, because the test inserts its own options directly behind it.
  std::vector<std::string> args;  // figure, options and fixture names
  unsigned width, height;
};

TEST(PlotTest, RendersEachFigureAtTheStatedSize) {
  REQUIRE_GNUPLOT();
  const std::string samples = Fixture("devnsFromSamples.1000000.0.050000.0.1");
  const std::vector<RenderCase> cases = {
      {"matrix", {"matrix", Fixture("matrix.txt")}, 800, 600},
      {"matrix with groups",
       {"matrix", "-g", Fixture("groups.txt"), "-t", "Blocks 1-4",
        Fixture("matrix.txt")},
       800, 600},
      {"matrix, size given", {"matrix", "-s", "1024x768", Fixture("matrix.txt")},
       1024, 768},
      {"samples", {"samples", samples}, 800, 600},
      {"samples, log axis, size given",
       {"samples", "-y", "log", "-s", "640x480", samples}, 640, 480},
      {"maintenance, one run",
       {"maintenance", Fixture("maintenance-eager.txt")}, 800, 600},
      {"maintenance, two runs labelled",
       {"maintenance", "-l", "eager,lazy", "-t", "Eager and lazy",
        Fixture("maintenance-eager.txt"), Fixture("maintenance-lazy.txt")},
       800, 600},
      {"window", {"window", Fixture("window.txt")}, 800, 600},
      {"window, one step", {"window", "-s", "640x480", "-t", "First block",
                            Fixture("window-one.txt")}, 640, 480},
  };
  for (const RenderCase& c : cases) {
    // A new directory for each case, so a picture left by an earlier case cannot stand in for one
    // that was not drawn.
    TempDir tmp;
    const std::string png = tmp.File("figure.png");
    std::vector<std::string> args = c.args;
    // Puts -o behind the figure name and before the case's own options: {"matrix", "-s",
    // "1024x768", file} becomes {"matrix", "-o", png, "-s", "1024x768", file}. The insertion works
    // on a copy because the case is const.
    args.insert(args.begin() + 1, {"-o", png});
    RunResult r = Plot(args);
    // A failed status ends the whole test, so later cases are not tried; the checks below merely
    // record their failure.
    ASSERT_EQ(0, r.status) << c.what << "\n" << r.err;
    // On success the script prints the path it wrote and nothing else, which lets a caller capture
    // it. The next check also rules out warnings, including any passed on from gnuplot.
    EXPECT_EQ(png + "\n", r.out) << c.what;
    EXPECT_EQ("", r.err) << c.what;
    ExpectPng(png, c.width, c.height, c.what);
  }
}

// Without -o the figure is named after itself in the working directory.
TEST(PlotTest, DefaultOutputIsTheFigureNameHere) {
  REQUIRE_GNUPLOT();
  TempDir tmp;
  // The words after the script text become $0 ("sh"), $1 (directory), $2 (plot) and $3 (matrix
  // file). Passing them as arguments, quoted, keeps paths with spaces whole, and && stops the plot
  // from running elsewhere if cd fails. The script and fixture paths are resolved after the cd, so
  // they have to be absolute.
  RunResult r = RunProgram("/bin/sh", {"-c", "cd \"$1\" && \"$2\" matrix \"$3\"",
                                       "sh", tmp.path(), kPlot,
                                       Fixture("matrix.txt")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("matrix.png\n", r.out);
  ExpectPng(tmp.File("matrix.png"), 800, 600, "default output");
}

// A gnuplot without the cairo terminals gets the plain png terminal.
TEST(PlotTest, FallsBackToPngWithoutCairo) {
  REQUIRE_GNUPLOT();
  TempDir tmp;
  const std::string gnuplot = tmp.File("gnuplot-without-cairo");
  // A wrapper that fails only when its first two arguments are -e and 'set terminal pngcairo', the
  // question whether that terminal exists. Any other call is handed to the real gnuplot with its
  // arguments intact, and exec passes on its exit status. The real one is found through PATH, so
  // the wrapper does not call itself although GNUPLOT points to it.
  WriteFile(gnuplot,
            "#!/bin/sh\n"
            "[ \"$1\" = -e ] && [ \"$2\" = 'set terminal pngcairo' ] && exit 1\n"
            "exec gnuplot \"$@\"\n");
  // The wrapper is started as a program, so it needs its execute bits.
  ASSERT_EQ(0, chmod(gnuplot.c_str(), 0755));
  const std::string png = tmp.File("m.png");
  // env sets GNUPLOT for this one child, leaving the environment of the test process and of later
  // tests alone.
  RunResult r = RunProgram(
      "/usr/bin/env", {"GNUPLOT=" + gnuplot, kPlot, "matrix", "-s", "640x480",
                       "-o", png, "-g", Fixture("groups.txt"),
                       Fixture("matrix.txt")});
  ASSERT_EQ(0, r.status) << r.err;
  ExpectPng(png, 640, 480, "png terminal");
}

// ---- refusals -----------------------------------------------------------------

// Content of an input that is not created.
const std::string kMissing = "(no such file)";

struct BadInput {
  const char* what;
  const char* figure;
  // An empty string is a case of its own: the file is created with nothing in it.
  std::string content;  // kMissing: the file is not created
  // Only the start of the expected text; the script may say more on the same line.
  std::string message;  // after "plot: <file>"
};

// Blocks 0 1 2 complete, as devtrends -e 1 prints them.
const char* kMatrix3 = "0 1 0.1\n0 2 0.2\n1 2 0.3\n";

// A maintenance printout of three blocks with its closing report.
std::string Maintenance(const std::string& firstBlock) {
  return " Function types : 0 0\n-1\n200 10\n" + firstBlock +
         " Updates while assimilating a new block \n"
         "Total number of new candidates = 4\n"
         "Block 3 : \n"
         "Time for Updating counts of old itemsets Sys: 0 User: 0 Total: 0 "
         "Wall: 0\n"
         "Time for assimilating the last block Sys: 0 User: 0 Total: 0 "
         "Wall: 0.01\n";
}

// The line that starts a new block in a maintenance printout; it has to stay the same as the one
// written out in Maintenance.
const std::string kUpdates = " Updates while assimilating a new block \n";

// Ten tab-separated names, so a good row has ten fields; the short row below stops at the
// deviation and has nine.
const std::string kWindowHeader =
    "block\tfirst\tlast\ttransactions\tthreshold\tfrequent\tentered\t"
    "left\tdeviation\tseconds\n";

TEST(PlotTest, RefusesMalformedAndMissingInputs) {
  // The expected numbers follow from the contents. Blocks 0, 1 and 2 make 3 pairs, so leaving out
  // "0 2" gives 2 of 3. In a samples line the last value is the average: "0.3 0.2 0.25" holds two
  // deviations, and "0.1 0.1" just one.
  const std::vector<BadInput> cases = {
      {"matrix: missing", "matrix", kMissing, ": no such file"},
      {"matrix: empty", "matrix", "",
       ": no deviation lines \"i j deviation\""},
      {"matrix: only the chatter", "matrix",
       "Finding deviation 1 ::: x Wall: 0\n", ": no deviation lines"},
      {"matrix: deviation not a number", "matrix", "0 1 0.1\n0 2 abc\n1 2 0.3\n",
       ": line 2: deviation abc is not a number"},
      {"matrix: two fields", "matrix", "0 1 0.1\n0 2\n",
       ": line 2: expected \"i j deviation\""},
      {"matrix: pair in the wrong order", "matrix", "1 0 0.1\n",
       ": line 1: block 1 is not below block 0"},
      {"matrix: pair twice", "matrix", "0 1 0.1\n0 1 0.1\n",
       ": line 2: pair 0 1 appears twice"},
      {"matrix: negative deviation", "matrix", "0 1 -0.1\n",
       ": line 1: deviation -0.1 is negative"},
      {"matrix: pair missing", "matrix", "0 1 0.1\n1 2 0.3\n",
       ": the deviation between blocks 0 and 2 is missing (2 of 3 pairs"},
      {"matrix: cut short in a number", "matrix", "0 1 0.1\n0 2 0.2\n1 2 0.3e\n",
       ": line 3: deviation 0.3e is not a number"},
      {"samples: missing", "samples", kMissing, ": no such file"},
      {"samples: empty", "samples", "", ": no results"},
      {"samples: no average", "samples", "0.01\t10000\t0.3\n",
       ": line 1: expected \"fraction size deviation... average\""},
      {"samples: a line cut short", "samples",
       "0.01\t10000\t0.3 0.2 0.25\n0.05\t50000\t0.1 0.1\n",
       ": line 2: 1 deviations where line 1 has 2"},
      {"samples: size not whole", "samples", "0.01\t100.5\t0.3 0.2 0.25\n",
       ": line 1: sample size 100.5 is not a positive whole number"},
      {"samples: deviation not a number", "samples",
       "0.01\t10000\t0.3 nan 0.25\n",
       ": line 1: deviation nan is not a number"},
      {"samples: another program's printout", "samples",
       " Function types : 0 0\n",
       ": line 1: sample fraction Function is not a positive number"},
      {"maintenance: missing", "maintenance", kMissing, ": no such file"},
      {"maintenance: no block", "maintenance", " Function types : 0 0\n-1\n",
       ": no block assimilated"},
      {"maintenance: candidates not a number", "maintenance",
       " Function types : 0 0\n" + kUpdates +
           "Total number of new candidates = many\n",
       ": line 3: expected \"Total number of new candidates = N\""},
      {"maintenance: candidates before a block", "maintenance",
       "Total number of new candidates = 3\n",
       ": line 1: new candidates before any block"},
      {"maintenance: counting time without Wall", "maintenance",
       kUpdates + "Time for counting new itemsets Sys: 0 User: 0\n",
       ": line 2: no \"Wall:\" time at the end"},
      {"maintenance: cut short before the closing report", "maintenance",
       " Function types : 0 0\n" + kUpdates +
           "Total number of new candidates = 4\n",
       ": the closing \"Block N :\" report is missing"},
      {"maintenance: bad closing report", "maintenance",
       Maintenance(kUpdates).replace(Maintenance(kUpdates).find("Block 3"), 7,
                                     "Block x"),
       ": line 7: expected \"Block N :\""},
      {"maintenance: more blocks than the report closes", "maintenance",
       Maintenance(kUpdates + kUpdates + kUpdates),
       ": \"Block 3 :\" closes a run of 4 new blocks"},
      {"window: missing", "window", kMissing, ": no such file"},
      {"window: no header", "window", "0\t0\t0\t10\t1\t5\t5\t0\t-\t0.1\n",
       ": line 1: expected the header line of windowminer"},
      {"window: only the header", "window", kWindowHeader, ": no steps"},
      {"window: a field missing", "window",
       kWindowHeader + "0\t0\t0\t10\t1\t5\t5\t0\t-\n",
       ": line 2: expected 10 tab-separated fields, found 9"},
      {"window: deviation not a number", "window",
       kWindowHeader + "0\t0\t0\t10\t1\t5\t5\t0\tx\t0.1\n",
       ": line 2: deviation x is not a number"},
  };
  for (const BadInput& c : cases) {
    TempDir tmp;
    const std::string input = tmp.File("input.txt");
    const std::string png = tmp.File("out.png");
    // For kMissing the path is still passed to the script, but nothing exists there.
    if (c.content != kMissing) WriteFile(input, c.content);
    RunResult r = Plot({c.figure, "-o", png, input});
    EXPECT_EQ(1, r.status) << c.what;
    // Compares just the beginning of the message, where 6 is the length of "plot: ". If the output
    // is shorter, substr returns what there is and the comparison fails with both texts shown.
    EXPECT_EQ("plot: " + input + c.message,
              r.err.substr(0, 6 + input.size() + c.message.size()))
        << c.what << "\n" << r.err;
    // back() is undefined on an empty string, so a blank stands in and makes the check fail.
    // Together with the newline count below, this requires exactly one complete line.
    EXPECT_EQ('\n', r.err.empty() ? ' ' : r.err.back()) << c.what;
    EXPECT_EQ(1, CountOf(r.err, "\n")) << c.what << "\n" << r.err;
    // A refusal must not leave a partial picture behind.
    EXPECT_FALSE(FileExists(png)) << c.what;
  }
}

TEST(PlotTest, RefusesGroupsThatDoNotFitTheMatrix) {
  TempDir tmp;
  const std::string matrix = tmp.File("matrix.txt");
  WriteFile(matrix, kMatrix3);
  // Group files number blocks from 1, whereas the matrix counts from 0: blocks 0 to 2 of kMatrix3
  // are 1 to 3 here, which is why block 4 is out of range.
  struct Case {
    const char* what;
    const char* groups;
    // A std::string because one message contains the path of the matrix, known only at run time.
    std::string message;
  } cases[] = {
      {"no header", "Group 0 :: 1 2\n",
       ": line 1: a group before the \"Number of Groups\" line"},
      {"block out of range",
       "Number of Groups 1; Number of Blks 3\nGroup 0 :: 1 4 \n",
       ": line 2: block 4 is outside 1 to 3"},
      {"block twice", "Number of Groups 1; Number of Blks 3\nGroup 0 :: 2 2 \n",
       ": line 2: block 2 appears twice in group 0"},
      {"group missing",
       "Number of Groups 2; Number of Blks 3\nGroup 0 :: 1 2 3 \n",
       ": 1 group lines where \"Number of Groups\" says 2"},
      {"group numbers out of turn",
       "Number of Groups 2; Number of Blks 3\nGroup 1 :: 1 \nGroup 0 :: 2 \n",
       ": line 2: group 1 where group 0 was due"},
      {"another number of blocks",
       "Number of Groups 1; Number of Blks 4\nGroup 0 :: 1 2 3 4 \n",
       ": 4 blocks where " + matrix + " has 3"},
      {"the matrix given as groups", kMatrix3, ": no \"Number of Groups\" line"},
  };
  for (const Case& c : cases) {
    const std::string groups = tmp.File("groups.txt");
    WriteFile(groups, c.groups);
    RunResult r = Plot({"matrix", "-o", tmp.File("out.png"), "-g", groups, matrix});
    EXPECT_EQ(1, r.status) << c.what;
    // Position 0 means the output starts with the expected text; what follows is left open.
    EXPECT_EQ(0u, r.err.find("plot: " + groups + c.message)) << c.what << "\n"
                                                            << r.err;
    EXPECT_FALSE(FileExists(tmp.File("out.png"))) << c.what;
  }
}

TEST(PlotTest, RefusesBadCommandLines) {
  TempDir tmp;
  // This matrix also serves as input to the samples figure. The messages expected there concern
  // the options, so those must be checked before the contents of the file are.
  const std::string matrix = tmp.File("matrix.txt");
  WriteFile(matrix, kMatrix3);
  // A good printout given twice, so that the number of labels, 3 for 2 runs, is the one thing
  // wrong.
  const std::string run = Fixture("maintenance-eager.txt");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"unknown figure", {"pie", matrix}, "plot: unknown figure pie\n"},
      {"unknown option", {"matrix", "-q", "1", matrix},
       "plot: matrix: unknown option -q\n"},
      {"option of another figure", {"samples", "-g", matrix, matrix},
       "plot: samples: unknown option -g\n"},
      {"option without value", {"matrix", matrix, "-o"},
       "plot: matrix: option -o needs a value\n"},
      {"no input", {"matrix"}, "plot: matrix: expected one MATRIX file"},
      {"two inputs", {"samples", matrix, matrix},
       "plot: samples: expected one RESULTS file"},
      {"bad size", {"matrix", "-s", "800", matrix},
       "plot: size 800: expected WIDTHxHEIGHT"},
      {"size too small", {"matrix", "-s", "20x20", matrix},
       "plot: size 20x20: width must be 200 to 10000"},
      {"output directory missing",
       {"matrix", "-o", tmp.File("none/m.png"), matrix},
       "plot: " + tmp.File("none/m.png") + ": output directory " +
           tmp.File("none") + " does not exist\n"},
      {"bad deviation axis", {"samples", "-y", "cubic", matrix},
       "plot: samples: -y must be linear or log, not cubic\n"},
      {"labels for another number of runs",
       {"maintenance", "-l", "a,b,c", run, run},
       "plot: maintenance: -l gives 3 labels for 2 runs\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Plot(c.args);
    EXPECT_EQ(1, r.status) << c.what;
    // The text may appear anywhere in the output. Entries ending in a newline fix the end of the
    // message as well; the others leave it open.
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.what << "\n"
                                                       << r.err;
  }
}

TEST(PlotTest, UsageOnHelpAndWithoutArguments) {
  RunResult help = Plot({"-h"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("usage: plot FIGURE"));
  // The blanks around the name look for an indented entry in the list of figures, so a mention
  // elsewhere, such as in the middle of a word, does not count.
  for (const char* figure : {"matrix", "samples", "maintenance"})
    EXPECT_NE(std::string::npos, help.out.find(std::string("  ") + figure + " "))
        << figure;
  // Help asked for behind a figure name gives the same general text, and the absent input file is
  // not held against it.
  RunResult figureHelp = Plot({"samples", "-h"});
  EXPECT_EQ(0, figureHelp.status);
  EXPECT_EQ(help.out, figureHelp.out);
  // Without arguments the same text goes to standard error with status 1, so a caller capturing
  // standard output gets nothing.
  RunResult bare = Plot({});
  EXPECT_EQ(1, bare.status);
  EXPECT_EQ("", bare.out);
  EXPECT_EQ(help.out, bare.err);
}

TEST(PlotTest, NamesTheMissingGnuplot) {
  TempDir tmp;
  const std::string png = tmp.File("m.png");
  // GNUPLOT names a file that is never created, so the outcome is the same whether or not gnuplot
  // is installed, and no skip is needed. The fixture is a valid matrix, which leaves gnuplot as
  // the only reason to refuse.
  RunResult r = RunProgram("/usr/bin/env",
                           {"GNUPLOT=" + tmp.File("no-gnuplot"), kPlot,
                            "matrix", "-o", png, Fixture("matrix.txt")});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("plot: gnuplot not found; install it with scripts/deps gnuplot-nox\n",
            r.err);
  EXPECT_FALSE(FileExists(png));
}

// ---- figures from fresh runs of the programs ---------------------------------

// Runs a program and returns its standard output, failing the test when the
// program fails.
std::string Output(const std::string& program,
                   const std::vector<std::string>& args) {
  // EXPECT_EQ rather than ASSERT_EQ, since the latter needs a function returning void. After a
  // failure the caller therefore goes on with whatever was printed.
  RunResult r = RunProgram(program, args);
  EXPECT_EQ(0, r.status) << program << "\n" << r.err;
  return r.out;
}

TEST(PlotTest, PlotsWhatTheProgramsPrintToday) {
  REQUIRE_GNUPLOT();
  TempDir tmp;
  const std::string seq = tmp.File("seq"), dir = tmp.File("dir");
  // Shared by both gen calls: with the same seed and sizes, the two layouts are made from equal
  // settings, and the data repeats from run to run.
  const std::vector<std::string> gen = {"gen", "-D", "1500", "-T", "6", "-I",
                                        "3", "-L", "30", "-N", "40", "-seed",
                                        "5", "-blocks", "4", "-drift-every", "2",
                                        "-drift-frac", "0.9"};
  std::vector<std::string> args = gen;
  args.insert(args.end(), {"-name", seq, "-layout", "seq"});
  Output(XACT_PATH, args);
  // Starts again from the shared options, so the name and layout of the first call are not carried
  // along.
  args = gen;
  args.insert(args.end(), {"-name", dir, "-layout", "dir"});
  Output(XACT_PATH, args);

  std::vector<std::string> runs;
  {
    // The lock lives until the closing brace, so both runs of the loop happen under it. The blocks
    // below hold their own locks in the same way, just around the programs that need them.
    PairFilesLock lock;
    // The order counts: runs[0] comes from "-l 0" and runs[1] from "-l 1", and they are later
    // labelled "eager,lazy" by position.
    for (const char* lazy : {"0", "1"}) {
      runs.push_back(tmp.File(std::string("run") + lazy + ".txt"));
      WriteFile(runs.back(),
                Output(BLOCKMINER_PATH, {"-i", seq, "-n", "40", "-m", "0.05",
                                         "-k", "4", "-l", lazy, "-d", "0"}));
    }
  }
  const std::string matrix = tmp.File("matrix.txt"), groups = tmp.File("groups.txt");
  {
    FixedResultFilesLock lock;
    // Ends in "-e" without its value; each use appends it, 1 for the deviations of the matrix and
    // 2 for the groups.
    const std::vector<std::string> common = {"-i", dir, "-n", "40", "-m", "0.05",
                                             "-k", "4", "-g", "1", "-e"};
    args = common;
    args.push_back("1");
    WriteFile(matrix, Output(DEVTRENDS_PATH, args));
    // Going back to common is necessary: appending to the previous list would give "-e 1 2".
    args = common;
    args.push_back("2");
    WriteFile(groups, Output(DEVTRENDS_PATH, args));
  }
  {
    SampleFilesLock lock;
    // The printout is dropped, because the samples figure reads a results file below the data
    // directory, not standard output.
    Output(BLOCKMINER_PATH, {"-i", dir, "-n", "40", "-m", "0.1", "-d", "1",
                             "-x", "2", "-z", "2"});
  }
  const std::string samples =
      dir + "/devns/devnsFromSamples.1000000.0.100000.0.0";
  // Stops here if the results file did not appear under the expected name, rather than letting the
  // plot fail later with a less direct message.
  ASSERT_TRUE(FileExists(samples));
  const std::string steps = tmp.File("steps.txt");
  WriteFile(steps, Output(WINDOWMINER_PATH, {"-i", seq, "-n", "40", "-m",
                                             "0.05", "-k", "4", "-W", "2"}));

  const std::string png = tmp.File("figure.png");
  const std::vector<std::vector<std::string>> figures = {
      {"matrix", "-g", groups, matrix},
      {"samples", samples},
      {"maintenance", "-l", "eager,lazy", runs[0], runs[1]},
      {"window", steps},
  };
  // Taken by value, since options are inserted into the list.
  for (std::vector<std::string> figure : figures) {
    // 600x450 differs from the default 800x600, so a match shows that the option took effect.
    figure.insert(figure.begin() + 1, {"-o", png, "-s", "600x450"});
    RunResult r = Plot(figure);
    ASSERT_EQ(0, r.status) << figure[0] << "\n" << r.err;
    ExpectPng(png, 600, 450, figure[0]);
    // All figures share one path; removing the picture keeps the next figure from passing on this
    // one.
    unlink(png.c_str());
  }
}

}  // namespace

#endif
