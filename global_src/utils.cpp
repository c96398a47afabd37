#include "utils.h"

#include <cstring>
#include <unistd.h>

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
  for (int pos = size - 4; pos >= 0; pos -= 4) {
    int word;
    std::memcpy(&word, buffer + pos, sizeof(word));
    if (word == -1) return pos + 4;
  }
  if (noTerminator) *noTerminator = true;
  return 0;
}
