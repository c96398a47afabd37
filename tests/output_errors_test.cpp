// Output that cannot be written is a failure: every program given a full
// disk (/dev/full) or a closed descriptor as its standard output, or a
// device that refuses writes as its -o file, names the output and ends
// with status 1; the same command with a working output ends with 0, so
// the failure is the output's and not the arguments'.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

std::string Quoted(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += " '" + w + "'";
  return s;
}

// Runs program with args and its standard output redirected as given
// ("" for a pipe the test reads).
RunResult RunWithOutput(const std::string& program,
                        const std::vector<std::string>& args,
                        const std::string& redirect) {
  return RunProgram("/bin/sh",
                    {"-c", "exec '" + program + "'" + Quoted(args) + " " +
                               redirect});
}

class OutputErrors : public testing::Test {
 protected:
  void SetUp() override {
    Xacts xacts = RandomXacts(7, 200, 12, 0.35);
    // The blocks d.blk<b>, and again in the directory dv as d.blk<b>.
    ASSERT_EQ(mkdir(dir_.File("dv").c_str(), 0755), 0);
    for (int b = 0; b < 3; b++) {
      Xacts block(xacts.begin() + 60 * b, xacts.begin() + 60 * b + 60);
      WriteXactFile(dir_.File("d.blk" + std::to_string(b)), block);
      WriteXactFile(dir_.File("dv/d.blk" + std::to_string(b)), block);
    }
    store_ = dir_.File("store");
    ASSERT_EQ(RunProgram(STREAMMINER_PATH,
                         {"init", store_, "-n", "12", "-m", "0.2", "-W", "2"})
                  .status,
              0);
    ASSERT_EQ(RunProgram(STREAMMINER_PATH,
                         {"add", store_, dir_.File("d.blk0"),
                          dir_.File("d.blk1")})
                  .status,
              0);
  }

  TempDir dir_;
  std::string store_;
};

TEST_F(OutputErrors, AFullOrClosedStandardOutputFailsEveryProgram) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const std::string blk = dir_.File("d.blk0");
  const std::string name = dir_.File("d");
  const std::vector<Case> cases = {
      {"mine", MINE_PATH, {"-i", blk, "-n", "12", "-m", "10"}},
      {"windowminer",
       WINDOWMINER_PATH,
       {"-i", name, "-n", "12", "-m", "0.2", "-k", "3", "-W", "2"}},
      {"devtrends",
       DEVTRENDS_PATH,
       {"-i", dir_.File("dv"), "-n", "12", "-m", "0.2", "-k", "3"}},
      {"xact stats", XACT_PATH, {"stats", blk}},
      {"streamminer info", STREAMMINER_PATH, {"info", store_}},
      {"streamminer frequent", STREAMMINER_PATH, {"frequent", store_}},
      {"streamminer rules", STREAMMINER_PATH, {"rules", store_, "-c", "0.5"}},
      {"blockminer", BLOCKMINER_PATH,
       {"-i", name, "-n", "12", "-m", "0.2", "-k", "1", "-w", "0"}},
  };
  // blockminer's maintenance writes its pair files at fixed names.
  PairFilesLock pairLock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult fine = RunWithOutput(c.program, c.args, "");
    ASSERT_EQ(fine.status, 0) << fine.err;
    ASSERT_FALSE(fine.out.empty());
    for (const char* redirect : {">/dev/full", ">&-"}) {
      SCOPED_TRACE(redirect);
      const RunResult r = RunWithOutput(c.program, c.args, redirect);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("cannot write the standard output"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST_F(OutputErrors, AnOutputFileThatRefusesWritesFailsTheProgram) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"mine -o",
       MINE_PATH,
       {"-i", dir_.File("d.blk0"), "-n", "12", "-m", "10", "-o", "/dev/full"}},
      {"streamminer frequent -o",
       STREAMMINER_PATH,
       {"frequent", store_, "-o", "/dev/full"}},
      {"streamminer rules -o",
       STREAMMINER_PATH,
       {"rules", store_, "-c", "0.5", "-o", "/dev/full"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunProgram(c.program, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write /dev/full"), std::string::npos)
        << r.err;
  }
}

// A file written through a scratch copy appears whole: after a run the
// directory holds the -o file and no scratch copy beside it.
TEST_F(OutputErrors, OutputFilesLeaveNoScratchCopy) {
  const std::string out = dir_.File("frequent.txt");
  WriteFile(out, "old\n");
  const RunResult r =
      RunProgram(STREAMMINER_PATH, {"frequent", store_, "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(out), "old\n");
  EXPECT_FALSE(FileExists(out + ".tmp"));
}

}  // namespace
