// Files written at fixed or predictable names in the scratch directory and
// /tmp: a symbolic link or another user's file planted at such a name is
// refused with an error naming it, before anything is written through it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PrefixTree.h"
#include "deviation_ref.h"
#include "report_exit.h"
#include "test_util.h"
#include "tidlist-colln.h"
#include "trans_utils.h"
#include "utils.h"

namespace {

// Serves as both owner and group in the chown calls. Those calls are made only when the effective
// user is root, so this id always differs from the one running the test.
const uid_t kNobody = 65534;

// ---- the shared open -------------------------------------------------------

TEST(OpenScratchFile, RefusesLinksAndOtherUsersFilesBeforeTouchingThem) {
  TempDir dir;
  const std::string target = dir.File("target");
  const std::string link = dir.File("link");
  WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The flags cover creating with truncation, appending without creating, and opening for reading
  // and writing without truncation. The first set shows why the check has to come before
  // truncation: a plain open with O_TRUNC would follow the link and empty the target before the
  // caller could look at it.
  for (int flags : {O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_APPEND,
                    O_RDWR | O_CREAT}) {
    SCOPED_TRACE(flags);
    // Cleared so that a value left by an earlier call cannot satisfy the check on errno.
    errno = 0;
    EXPECT_EQ(OpenScratchFile(link.c_str(), flags), -1);
    // ELOOP is what open reports when O_NOFOLLOW meets a symbolic link as the last part of the
    // path.
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(ScratchNameRefused(errno));
    EXPECT_EQ(ReadFile(target), "keep");

    // The file is ours to the caller only when its owner is the one given:
    // another user's file is neither truncated nor opened.
    errno = 0;
    // Asking for an owner one above our own id makes our own file count as foreign, so the
    // ownership check is exercised without root.
    EXPECT_EQ(OpenScratchFile(target.c_str(), flags, geteuid() + 1), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(ScratchNameRefused(errno));
    EXPECT_EQ(ReadFile(target), "keep");
  }

  // Our own file: truncated on request, appended to otherwise.
  int fd = OpenScratchFile(target.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "+", 1), 1);
  close(fd);
  EXPECT_EQ(ReadFile(target), "keep+");
  fd = OpenScratchFile(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(ReadFile(target), "");

  // A new file is data: 0664 before the mask, no execute bits.
  const std::string fresh = dir.File("fresh");
  // With the mask at 0, the mode on disk is exactly the mode asked for at creation. The mask
  // belongs to the whole process, so it is put back right after the call, before an assertion can
  // leave the test.
  mode_t old = umask(0);
  fd = OpenScratchFile(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  umask(old);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);

  // Other failures keep their own errno and are not refusals.
  errno = 0;
  // The directory "no" does not exist, so even O_CREAT cannot make the file.
  EXPECT_EQ(OpenScratchFile(dir.File("no/such").c_str(), O_WRONLY | O_CREAT),
            -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(ScratchNameRefused(errno));
}

// Leaves out the owner argument, so the default has to reject the file. Root may write to a file
// whoever owns it, so permissions alone would let this open succeed and truncate; the refusal can
// come only from comparing owners.
TEST(OpenScratchFile, RefusesAFileChownedToAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  TempDir dir;
  const std::string theirs = dir.File("theirs");
  WriteFile(theirs, "theirs");
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  errno = 0;
  EXPECT_EQ(OpenScratchFile(theirs.c_str(), O_WRONLY | O_CREAT | O_TRUNC), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(ReadFile(theirs), "theirs");
}

// ---- every name and what writes it -----------------------------------------

#if defined(BLOCKMINER_PATH) && defined(DEVTRENDS_PATH) && defined(CATXFORM_PATH)

// Runs fn in a child process: its exit status and its standard error.
RunResult RunInChild(const std::function<void()>& fn) {
  // Empties the stdio buffers before the fork. Otherwise the child would inherit pending output
  // and its own flush would write it a second time.
  std::fflush(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {-1, "", "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], 2);
    // Standard output is discarded, so the result carries only what the child wrote to standard
    // error.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    fn();
    std::fflush(nullptr);
    // Reached only when fn returns, which counts as success. _exit skips the exit handlers and
    // static destructors copied from the test process, and it does not flush stdio, hence the
    // flush just before.
    _exit(0);
  }
  // The parent has to give up its write end, or the read loop below would never see end of file.
  close(pipeFds[1]);
  RunResult r{-1, "", ""};
  char buf[4096];
  // The pipe is drained before waitpid. In the other order, a child that writes more than the pipe
  // holds would block while the parent waits for it to end.
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) r.err.append(buf, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gets 128 plus the signal number, as in a shell: an abort, signal 6,
  // gives 134 and cannot be mistaken for the expected status 1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The locks of the fixed names a case writes, taken in the order the other
// tests take them.
enum Locks { kSamples = 1, kPairs = 2, kResults = 4, kMapping = 8 };

// Holds the locks whose bits are set until the end of the scope. The order of acquisition is fixed
// by the constructor, however the bits were combined, and the members are released in reverse.
// Sharing one order with the other tests keeps two of them from each waiting for a lock the other
// holds.
class Turn {
 public:
  explicit Turn(int locks) {
    if (locks & kSamples) samples_.emplace();
    if (locks & kPairs) pairs_.emplace();
    if (locks & kResults) results_.emplace();
    if (locks & kMapping) mapping_.emplace();
  }

 private:
  std::optional<SampleFilesLock> samples_;
  std::optional<PairFilesLock> pairs_;
  std::optional<FixedResultFilesLock> results_;
  std::optional<MappingLock> mapping_;
};

// Removes a name planted under /tmp even when a check stops the test.
class Planted {
 public:
  explicit Planted(std::string name) : name_(std::move(name)) {}
  // unlink removes a planted link itself and not its target. A name that is already gone just
  // makes the call fail, which is ignored.
  ~Planted() { unlink(name_.c_str()); }

 private:
  std::string name_;
};

// One way of writing to a scratch name. The same run is used with the name planted and with it
// free, so it must be repeatable: it is called two times, or three when the test runs as root.
struct ScratchCase {
  const char* what;
  std::string name;     // the file the run writes
  // Bits from Locks, or 0 when the name lies in the test's own temporary directory.
  int locks;
  std::string message;  // how the error names the file
  bool stays;           // the file is still there after a clean run
  std::function<RunResult()> run;
};

// Block 1 and item 3 give "b1.t.3" in the work directory.
std::string TidList(int blk, int item) {
  return WorkDir() + "b" + std::to_string(blk) + ".t." +
         std::to_string(item);
}

// Covers 2 blocks of 8 items, the sizes used for the inputs below. Missing files are ignored.
void RemoveTidLists() {
  for (int k = 0; k < 2; k++)
    for (int i = 0; i < 8; i++) unlink(TidList(k, i).c_str());
}

TEST(ScratchNames, APlantedLinkOrForeignFileIsRefusedAndTheCleanRunWorks) {
  TempDir dir;
  // Maintenance input N.blk0, N.blk1; block directory D with D/d.blk0,
  // D/d.blk1 and D/devns.
  const std::string n = dir.File("N"), d = dir.File("D");
  const Xacts blk0 = RandomXacts(11, 300, 8, 0.4);
  const Xacts blk1 = RandomXacts(12, 300, 8, 0.45);
  WriteXactFile(n + ".blk0", blk0);
  WriteXactFile(n + ".blk1", blk1);
  ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((d + "/devns").c_str(), 0777), 0);
  WriteXactFile(d + "/d.blk0", RandomXacts(13, 20000, 8, 0.45));
  WriteXactFile(d + "/d.blk1", blk1);
  const std::string sample1 = WorkDir() + "sampledFile1";
  const std::string sample2 = WorkDir() + "sampledFile2";
  const std::string prealloc = dir.File("b0.t.1");
  const std::string delIts = dir.File("deleted");
  // Captures the path and arguments by value, because the returned function runs long after the
  // argument list written in the table is gone.
  auto program = [](const char* path, std::vector<std::string> args) {
    return [path, args] { return RunProgram(path, args); };
  };
  const std::vector<std::string> maintenance = {"-i", n,   "-n", "8", "-m",
                                                "0.3", "-d", "0", "-k", "2"};
  std::vector<std::string> withLists = maintenance;
  withLists.insert(withLists.end(), {"-w", "1"});

  // The lambdas among the cases capture by reference, so the directory and the names declared
  // above must outlive the table. The sample files are the ones expected to be gone after a clean
  // run.
  const std::vector<ScratchCase> cases = {
      {"maintenance writing lists", TidList(1, 3), kSamples | kPairs,
       "Cannot open TID-list file " + TidList(1, 3) + ": ", true,
       program(BLOCKMINER_PATH, withLists)},
      {"maintenance without lists: the pair file", "/tmp/inserted2Its",
       kSamples | kPairs, "Cannot write /tmp/inserted2Its: ", true,
       program(BLOCKMINER_PATH, maintenance)},
      {"sample deviations, first sample", sample1, kSamples | kPairs,
       "sampling: " + sample1 + ": cannot create the sample file: ", false,
       program(BLOCKMINER_PATH, {"-i", d, "-n", "8", "-m", "0.3", "-d", "1",
                                 "-x", "1", "-z", "1"})},
      {"sample deviations, second sample", sample2, kSamples | kPairs,
       "sampling: " + sample2 + ": cannot create the sample file: ", false,
       program(BLOCKMINER_PATH, {"-i", d, "-n", "8", "-m", "0.3", "-d", "1",
                                 "-x", "1", "-z", "1"})},
      {"devtrends, samples of a block", sample1, kSamples,
       "sampling: " + sample1 + ": cannot create the sample file: ", false,
       program(DEVTRENDS_PATH, {"-i", d, "-n", "8", "-m", "0.2", "-e", "3",
                                "-b", "1"})},
      {"devtrends, deviations between blocks", "/tmp/deviations.actual",
       kResults, "deviations: cannot open result file /tmp/deviations.actual: ",
       true,
       program(DEVTRENDS_PATH, {"-i", d, "-n", "8", "-m", "0.2", "-e", "0",
                                "-k", "2"})},
      {"devtrends, times down", "/tmp/trend-times.1", kResults,
       "deviations: cannot open result file /tmp/trend-times.1: ", true,
       program(DEVTRENDS_PATH, {"-i", d, "-n", "8", "-m", "0.2", "-e", "1",
                                "-k", "2"})},
      {"devtrends, times up", "/tmp/trend-times", kResults,
       "deviations: cannot open result file /tmp/trend-times: ", true,
       program(DEVTRENDS_PATH, {"-i", d, "-n", "8", "-m", "0.2", "-e", "1",
                                "-k", "2"})},
      {"catxform mapping", "/tmp/mushr.mapping", kMapping,
       "catxform: /tmp/mushr.mapping ", true,
       [&] {
         // The input table is written on each run, so the case depends on nothing left by an
         // earlier one.
         WriteFile(dir.File("table"), "e,x,s\np,x,y\n");
         return RunProgram(CATXFORM_PATH, {dir.File("table"), "10", "3",
                                           dir.File("table.bin")});
       }},
      {"pre-allocated list", prealloc, 0,
       "Cannot open TID-list file " + prealloc + ": ", true,
       [&] {
         // The failure path ends the process, so the library call is made in a child to keep the
         // test itself alive.
         return RunInChild([&] {
           int bufSizes[2] = {1, 1};
           int sizes[2] = {2, 3};
           std::string error;
           TIDListColln blk(2, 0, dir.path().c_str(), bufSizes, false, "d",
                            &error);
           // As a program ends on the failure handed back to it.
           if (!blk.AllocateSpaceForFiles(sizes, std::cout, &error))
             ReportAndExit(error.c_str());
         });
       }},
      {"deleted-itemsets file", delIts, 0,
       delIts + ": cannot open the deleted-itemsets file: ", true,
       [&] {
         return RunInChild([&] {
           // For 3 items there are 3 single counts and 3 x 3 = 9 pair counts.
           std::vector<int> counts1 = {5, 5, 5}, counts2(9, 0);
           PrefixTree tree(3, counts1.data(), counts2.data(), 0.5, 10, 20, 1,
                           0, false, delIts.c_str());
           std::string error;
           // As a program ends on the failure handed back to it.
           if (!tree.OpenDelItsFile(&error)) ReportAndExit(error.c_str());
           int items[] = {1, 2};
           Set s(2, items);
           if (!tree.WriteOldIts(&s, 7, &error)) ReportAndExit(error.c_str());
           tree.CloseDelItsFile();
         });
       }},
  };

  const std::string target = dir.File("target");
  // The link round always runs; the round with another user's file is added only for root.
  std::vector<bool> foreign = {false};
  if (geteuid() == 0) foreign.push_back(true);  // files can be given away
  for (const ScratchCase& c : cases) {
    Turn turn(c.locks);
    // Declared after the lock holder and so destroyed before it: the name is removed while its
    // lock is still held.
    Planted cleanup(c.name);
    RemoveTidLists();
    for (bool theirs : foreign) {
      SCOPED_TRACE(std::string(c.what) + (theirs ? ", another user's file"
                                                 : ", a symbolic link"));
      // In the second round the name is still the link from the first. Without this unlink,
      // WriteFile would write through it into the target instead of creating a separate file.
      unlink(c.name.c_str());
      WriteFile(target, "not to be touched");
      // What must survive the run: the foreign file itself, or the file the link points to.
      const std::string& kept = theirs ? c.name : target;
      if (theirs) {
        WriteFile(c.name, "not to be touched");
        ASSERT_EQ(chown(c.name.c_str(), kNobody, kNobody), 0);
      } else {
        ASSERT_EQ(symlink(target.c_str(), c.name.c_str()), 0);
      }
      RunResult r = c.run();
      EXPECT_EQ(r.status, 1) << r.err;
      // The name in the message is followed by a separator, so an error about /tmp/trend-times.1
      // does not pass for one about /tmp/trend-times.
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile(kept), "not to be touched");
    }
    SCOPED_TRACE(std::string(c.what) + ", nothing planted");
    // The last planted entry is still there and would be refused again.
    unlink(c.name.c_str());
    RunResult r = c.run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(target), "not to be touched");
    struct stat st;
    // lstat does not follow links, so a link left at the name would show up as a link and fail the
    // regular-file check below.
    ASSERT_EQ(lstat(c.name.c_str(), &st) == 0, c.stays);
    if (c.stays) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_uid, geteuid());
      // Looks for permission bits outside 0664, since the umask may clear bits but not add them. A
      // mode of 0644 leaves 0, while 0755 would leave 0111.
      EXPECT_EQ(st.st_mode & 0777 & ~0664u, 0u) << std::oct << st.st_mode;
    }
    RemoveTidLists();
  }
}

#endif  // BLOCKMINER_PATH && DEVTRENDS_PATH && CATXFORM_PATH

}  // namespace
