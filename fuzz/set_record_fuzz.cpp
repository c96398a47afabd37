// The binary itemset record read by Set(std::ifstream&, std::string*):
// count, items, then the extra word and the -1 the file's reader reads
// itself.
//
// A record whose count is not positive is refused (the assertion text in
// the error argument) and leaves the stream failed with an empty set; any
// other record is read whole or leaves the stream failed with an empty set
// and no refusal. A count past the file allocates that many
// items before the read fails, which is how the constructor sizes its array;
// counts of more than 2^24 are left out of the runs for that reason only
// (libFuzzer would take the allocation for a memory fault).
#include <fstream>
#include <string>

#include "Set.h"
#include "fuzz_util.h"

namespace {

const std::string& Path() {
  static const std::string path = fuzz::ScratchPath("set_record", 0);
  return path;
}

bool PeekWord(std::ifstream& in, int& word) {
  std::streampos at = in.tellg();
  if (!in.read(reinterpret_cast<char*>(&word), sizeof(int))) return false;
  in.seekg(at);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteBytes(Path(), data, size);
  static std::ifstream in;
  in.close();
  in.clear();
  in.open(Path(), std::ios::binary);
  if (!in) __builtin_trap();
  for (int rec = 0; rec < 64; rec++) {
    int count = 0;
    if (!PeekWord(in, count)) break;
    if (count > (1 << 24)) break;
    std::string error;
    Set* set = new Set(in, &error);
    // Only a non-positive count is refused, and it reads nothing.
    const bool refused = !error.empty();
    if (refused != (count <= 0)) __builtin_trap();
    if (refused) {
      if (in || set->numItems != 0 ||
          error.find("`numItems > 0'") == std::string::npos)
        __builtin_trap();
      delete set;
      break;
    }
    const bool whole = static_cast<bool>(in);
    if (whole && (set->numItems != count || set->maxNumItems != count))
      __builtin_trap();
    if (!whole && set->numItems != 0) __builtin_trap();
    delete set;
    if (!whole) break;
    int extra = 0, terminator = 0;
    if (!in.read(reinterpret_cast<char*>(&extra), sizeof(int)) ||
        !in.read(reinterpret_cast<char*>(&terminator), sizeof(int)))
      break;
  }
  return 0;
}
