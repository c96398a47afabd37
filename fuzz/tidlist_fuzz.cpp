// The TID-list file: reading arbitrary bytes, and writing ids through a
// small cache, reading them back, then reading the file again after it was
// cut short.
//
// Byte 0 picks the mode. Read mode (even): the rest of the input is the
// file; a size that is not a whole number of ids is the list's failure
// (Failed) that ends the list, otherwise every id comes back in order, up to
// the first one equal to END_LIST, which no writer produces. Write mode
// (odd): byte 1 sets the cache (1 to 16 ids), the rest are the ids; they
// must read back unchanged, and a file cut by byte 2 words after the write
// must be a failure (shrunk).
#include <sys/types.h>

#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "tid-list.h"

namespace {

const std::string& Path() {
  static const std::string path = fuzz::ScratchPath("tidlist", 0);
  return path;
}

TIDList& List() {
  static TIDList list;
  return list;
}

// Reads the whole list (at most limit ids); true when the reading failed.
bool ReadFailed(std::vector<TIDType>& ids, size_t limit) {
  ids.clear();
  List().Open(true, true, -1);
  for (;;) {
    TIDType id = List().ReadNextTID();
    if (id == END_LIST) break;
    ids.push_back(id);
    if (ids.size() > limit) __builtin_trap();  // never ends
  }
  if (List().ReadNextTID() != END_LIST) __builtin_trap();
  const bool failed = List().Failed();
  if (List().Close() == failed) __builtin_trap();
  if (failed != !List().Error().empty()) __builtin_trap();
  return failed;
}

void ReadMode(const uint8_t* data, size_t size) {
  fuzz::WriteBytes(Path(), data, size);
  std::vector<TIDType> expected(size / 4);
  if (!expected.empty())
    std::memcpy(expected.data(), data, expected.size() * 4);
  for (size_t i = 0; i < expected.size(); i++)
    if (expected[i] == END_LIST) expected.resize(i);
  static std::vector<TIDType> ids;
  List().Init(Path().c_str(), 0, false);
  const bool failed = ReadFailed(ids, size / 4);
  List().Close();
  if (size % 4 != 0) {
    if (!failed) __builtin_trap();
    return;
  }
  if (failed || ids != expected) __builtin_trap();
}

void WriteMode(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int cacheBytes = 4 * (1 + data[0] % 16);
  const int cutWords = data[1];
  std::vector<TIDType> written((size - 2) / 4);
  if (!written.empty())
    std::memcpy(written.data(), data + 2, written.size() * 4);
  for (size_t i = 0; i < written.size(); i++)
    if (written[i] == END_LIST) written[i] = 0;
  List().Init(Path().c_str(), cacheBytes, true);
  for (TIDType id : written) List().WriteTID(id);
  if (!List().Close() || List().Failed()) __builtin_trap();
  static std::vector<TIDType> ids;
  if (ReadFailed(ids, written.size()) || ids != written) __builtin_trap();
  // The recorded size no longer holds once the file is cut. A list whose
  // last flush came from a full cache records no size, so it is not tested.
  if (written.size() % (cacheBytes / 4) == 0) return;
  if (cutWords == 0 || static_cast<size_t>(cutWords) > written.size()) return;
  if (truncate(Path().c_str(), (written.size() - cutWords) * 4) != 0)
    __builtin_trap();
  if (!ReadFailed(ids, written.size())) __builtin_trap();
  List().Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::OpenDescriptors before;
  if (data[0] & 1)
    WriteMode(data + 1, size - 1);
  else
    ReadMode(data + 1, size - 1);
  before.CloseNewDescriptors();
  return 0;
}
