/*
 * Cuts full blocks of ints after their last -1, and opens scratch files by judging owner and type
 * on the open descriptor, not on the name.
 */
#include "utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int getNextBlock(int fd, long offset, int size, char* buffer,
                 bool* noTerminator) {
  if (noTerminator) *noTerminator = false;
  int got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buffer + got, size - got, offset + got);
    if (n < 0) return got > 0 ? got : -1;
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  if (got < size) return got;
  // Steps back a word at a time: with size 16 and words 5 -1 7 8, the -1 is found at pos 4 and 8
  // is returned, leaving out the unfinished record.
  for (int pos = size - 4; pos >= 0; pos -= 4) {
    int word;
    std::memcpy(&word, buffer + pos, sizeof(word));
    if (word == -1) return pos + 4;
  }
  if (noTerminator) *noTerminator = true;
  return 0;
}

int OpenScratchFile(const char* path, int flags, uid_t owner) {
  // The file is truncated only once it is known to be ours.
  const bool truncate = (flags & O_TRUNC) != 0;
  int fd = open(path, (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC, 0664);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (st.st_uid != owner)
    err = EPERM;
  else if (truncate && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
    err = errno;
  if (err == 0) return fd;
  close(fd);
  // close may overwrite errno, so the cause is put back after it.
  errno = err;
  return -1;
}

int OpenScratchFile(const char* path, int flags) {
  return OpenScratchFile(path, flags, geteuid());
}

bool ScratchNameRefused(int err) { return err == ELOOP || err == EPERM; }
