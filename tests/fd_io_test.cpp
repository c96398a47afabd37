// Whole reads and writes on descriptors (through partial transfers and
// interruptions, to the end of a file, and their failures), and the
// replacement of a file by a complete copy: which file is written, the
// rename and what a failed one leaves.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "fd_io.h"
#include "test_util.h"

namespace {

std::atomic<int> gAlarms(0);

void CountAlarm(int) { gAlarms++; }

// Interrupts the blocked calls of the thread that made it with SIGALRM
// every half millisecond (without SA_RESTART, so that the calls return
// early), for its lifetime.
class Interruptions {
 public:
  Interruptions() {
    struct sigaction action = {};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &_old);
    struct itimerval every = {{0, 500}, {0, 500}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~Interruptions() {
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &_old, nullptr);
  }

 private:
  struct sigaction _old;
};

// n bytes, no two neighbours alike over long stretches.
std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Keeps SIGALRM off the calling thread: the thread that serves the other
// end of a pipe, slowly, so that only the test's own call is interrupted.
void BlockAlarm() {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
}

TEST(WriteAll, EveryByteThroughPartialAndInterruptedWrites) {
  const std::string bytes = Pattern(4 << 20);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string received;
  std::thread reader([&] {
    BlockAlarm();
    char piece[4096];
    ssize_t got;
    while ((got = read(ends[0], piece, sizeof piece)) > 0) {
      received.append(piece, static_cast<size_t>(got));
      if (received.size() % (64 << 10) < sizeof piece) usleep(200);
    }
  });
  gAlarms = 0;
  bool written;
  {
    Interruptions interruptions;
    written = WriteAll(ends[1], bytes.data(), bytes.size());
  }
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(written);
  EXPECT_GT(gAlarms.load(), 0);
  EXPECT_TRUE(received == bytes) << received.size() << " bytes received";
}

TEST(WriteAll, FailuresKeepTheReason) {
  struct FailureCase {
    const char* name;
    const char* path;  // opened for writing; null: a closed descriptor
    int err;
  } cases[] = {
      {"full device", "/dev/full", ENOSPC},
      {"closed descriptor", nullptr, EBADF},
  };
  const std::string bytes = Pattern(100);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = -1;
    if (c.path != nullptr) {
      fd = open(c.path, O_WRONLY);
      ASSERT_GE(fd, 0);
    }
    errno = 0;
    EXPECT_FALSE(WriteAll(fd, bytes.data(), bytes.size()));
    EXPECT_EQ(errno, c.err);
    if (fd >= 0) close(fd);
  }
  // Nothing to write is no write at all.
  EXPECT_TRUE(WriteAll(-1, bytes.data(), 0));
}

TEST(ReadAll, WholeReadsAtThePositionOrAtAnOffset) {
  TempDir dir;
  const std::string path = dir.File("data");
  const std::string bytes = Pattern(1000);
  WriteFile(path, bytes);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct ReadCase {
    const char* name;
    size_t n;
    off_t offset;  // negative: from the position
    ssize_t got;
    size_t from;   // where in the file the bytes read start
  } cases[] = {
      {"from the position", 300, -1, 300, 0},
      {"the position moved on", 300, -1, 300, 300},
      {"at an offset, the position left alone", 100, 50, 100, 50},
      {"from the position still", 100, -1, 100, 600},
      {"the end comes first", 500, -1, 300, 700},
      {"at the end", 10, -1, 0, 1000},
      {"at an offset near the end", 40, 980, 20, 980},
      {"at an offset past the end", 40, 2000, 0, 1000},
      {"nothing wanted", 0, 0, 0, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer(c.n, '\0');
    ASSERT_EQ(ReadAll(fd, &buffer[0], c.n, c.offset), c.got);
    EXPECT_TRUE(buffer.substr(0, static_cast<size_t>(c.got)) ==
                bytes.substr(c.from, static_cast<size_t>(c.got)));
  }
  close(fd);
  errno = 0;
  char byte;
  EXPECT_EQ(ReadAll(fd, &byte, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(ReadAll, EveryByteThroughPartialAndInterruptedReads) {
  const std::string bytes = Pattern(1 << 20);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    BlockAlarm();
    for (size_t at = 0; at < bytes.size(); at += 1000) {
      const size_t n = std::min<size_t>(1000, bytes.size() - at);
      ASSERT_EQ(write(ends[1], bytes.data() + at, n), static_cast<ssize_t>(n));
      if (at % (32 << 10) < 1000) usleep(200);
    }
    close(ends[1]);
  });
  std::string received(bytes.size() + 10, '\0');
  gAlarms = 0;
  ssize_t got;
  {
    Interruptions interruptions;
    got = ReadAll(ends[0], &received[0], received.size());
  }
  // Whatever a read that stopped early left in the pipe, so that the writer
  // can finish.
  char rest[4096];
  while (read(ends[0], rest, sizeof rest) > 0) {
  }
  writer.join();
  close(ends[0]);
  EXPECT_GT(gAlarms.load(), 0);
  ASSERT_EQ(got, static_cast<ssize_t>(bytes.size()));
  EXPECT_TRUE(received.substr(0, bytes.size()) == bytes);
}

TEST(ReplacementPath, ScratchBesideUnlessADeviceOrALinkIsThere) {
  TempDir dir;
  const std::string file = dir.File("file"), link = dir.File("link");
  WriteFile(file, "old");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  const std::pair<std::string, std::string> cases[] = {
      {file, file + ".tmp"},
      {dir.File("absent"), dir.File("absent.tmp")},
      {dir.File("sub"), dir.File("sub.tmp")},
      {link, link},
      {"/dev/null", "/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(ReplacementPath(c.first), c.second);
  }
}

TEST(ReplaceByRename, PutsTheCopyInPlaceOrRemovesIt) {
  TempDir dir;
  const std::string path = dir.File("out"), scratch = dir.File("out.tmp");
  WriteFile(path, "old");
  WriteFile(scratch, "new");
  EXPECT_TRUE(ReplaceByRename(scratch, path));
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_FALSE(FileExists(scratch));

  // A directory that holds a file cannot be replaced by a file.
  const std::string busy = dir.File("busy");
  ASSERT_EQ(mkdir(busy.c_str(), 0755), 0);
  WriteFile(busy + "/inside", "kept");
  WriteFile(busy + ".tmp", "new");
  errno = 0;
  EXPECT_FALSE(ReplaceByRename(busy + ".tmp", busy));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(FileExists(busy + ".tmp"));
  EXPECT_EQ(ReadFile(busy + "/inside"), "kept");
}

TEST(RemovePartialFile, OnlyARegularFileGoes) {
  TempDir dir;
  const std::string file = dir.File("cut"), target = dir.File("target");
  const std::string link = dir.File("link");
  WriteFile(file, "half");
  WriteFile(target, "whole");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  RemovePartialFile(file);
  RemovePartialFile(link);
  RemovePartialFile(dir.File("absent"));
  EXPECT_FALSE(FileExists(file));
  struct stat st;
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_EQ(ReadFile(target), "whole");
}

}  // namespace
