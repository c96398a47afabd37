// Scratch files and descriptor bookkeeping shared by the fuzz targets.
#ifndef FUZZ_FUZZ_UTIL_H
#define FUZZ_FUZZ_UTIL_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// A path of this process for scratch file k.
inline std::string ScratchPath(const char* target, int k) {
  // Memory-backed when there is such a place: the runs write a file each.
  static const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/fuzz-" + target + "-" +
         std::to_string(getpid()) + "-" + std::to_string(k);
}

inline void WriteBytes(const std::string& path, const uint8_t* data,
                       size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

// The descriptors open now; a run that exited part-way may leave more open,
// which CloseNewDescriptors closes so that a long run does not run out.
class OpenDescriptors {
 public:
  OpenDescriptors() {
    for (int fd = 0; fd < kMax; fd++) open_[fd] = fcntl(fd, F_GETFD) != -1;
  }
  void CloseNewDescriptors() const {
    for (int fd = 0; fd < kMax; fd++)
      if (!open_[fd] && fcntl(fd, F_GETFD) != -1) close(fd);
  }
  // Whether a descriptor is open now that was not at construction.
  bool AnyNewOpen() const {
    for (int fd = 0; fd < kMax; fd++)
      if (!open_[fd] && fcntl(fd, F_GETFD) != -1) return true;
    return false;
  }

 private:
  static const int kMax = 1024;
  bool open_[kMax];
};

}  // namespace fuzz

#endif  // FUZZ_FUZZ_UTIL_H
