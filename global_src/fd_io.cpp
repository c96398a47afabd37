/*
 * Moves whole buffers over descriptors and swaps in finished files. A writer asks ReplacementPath
 * for a name, fills that file, then passes it to ReplaceByRename. Failures come back as return
 * values, with errno kept for the caller's message.
 */
#include "fd_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing sets no errno, so a stale value would otherwise pass for the
      // cause.
      if (put == 0) errno = 0;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

ssize_t ReadAll(int fd, void* data, size_t n, off_t offset) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t got =
        offset < 0 ? read(fd, p + done, n - done)
                   : pread(fd, p + done, n - done,
                           offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

std::string ReplacementPath(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, not its target; a missing path gets the scratch name too.
  const bool inPlace = lstat(path.c_str(), &st) == 0 &&
                       !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  return inPlace ? path : path + ".tmp";
}

bool ReplaceByRename(const std::string& scratch, const std::string& path) {
  if (std::rename(scratch.c_str(), path.c_str()) == 0) return true;
  // remove may overwrite errno, so rename's value is put back afterwards.
  const int err = errno;
  std::remove(scratch.c_str());
  errno = err;
  return false;
}

void RemovePartialFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    unlink(path.c_str());
}
