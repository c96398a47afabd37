// The transaction reader (XactScan over getNextBlock) and the file check
// ValidateXactFile on arbitrary bytes.
//
// Byte 0 picks a layout: when it is 1 modulo 8, a valid filler record is put
// in front of the remaining bytes so that the reader's 1024000-byte block
// boundary falls (byte 1) words into them. The rest of the input is the file.
//
// Beyond the sanitizers, the two must agree: a file the check accepts is
// delivered record by record, whole and unchanged, without damage reported;
// a file the reader walks to its end without finding damage is refused by
// the check only for unsorted or repeated items, which the reader does not
// test; the reader's damage report names the file. Bytes without 0x00 and
// 0xFF are text: both read the binary copy, so the comparisons are made
// with its bytes, and a text fault is reported by both with the file's
// name, line and column.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "text_input.h"
#include "trans_utils.h"

namespace {

const std::string& Path() {
  static const std::string path = fuzz::ScratchPath("xact_reader", 0);
  return path;
}

// A valid record that ends wordsBeforeBoundary words before the boundary.
std::vector<int> Filler(int wordsBeforeBoundary) {
  const int words = TRANS_BLOCK_SIZE / 4 - wordsBeforeBoundary;
  std::vector<int> rec(words);  // moved into the caller's static copy
  rec[0] = 0;
  rec[1] = words - 3;
  for (int i = 0; i < words - 3; i++) rec[i + 2] = i;
  rec[words - 1] = -1;
  return rec;
}

struct Delivered {
  std::vector<int> words;  // tid, n, items, -1 per record
  int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Megabyte files are slow to run: one input in eight.
  const bool straddle = data[0] % 8 == 1;
  static std::vector<uint8_t> file;
  file.clear();
  if (straddle) {
    static std::vector<int> filler;
    filler = Filler(1 + data[1] % 64);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(filler.data());
    file.assign(p, p + filler.size() * sizeof(int));
  }
  file.insert(file.end(), data + 2, data + size);
  // Every input is a new file: no copy of an earlier one may be reused.
  ForgetXactInputCopies();
  fuzz::WriteBytes(Path(), file.data(), file.size());
  // What the reader is to deliver: the file, or the binary copy of text.
  static std::vector<uint8_t> expected;
  expected = file;
  std::string textError;
  const bool text = IsTextXactFile(Path().c_str());
  if (text) {
    std::string copy;
    const bool converted = XactInputPath(Path().c_str(), &copy, &textError);
    expected.clear();
    if (converted) {
      FILE* f = std::fopen(copy.c_str(), "rb");
      if (f == nullptr) __builtin_trap();
      int c;
      while ((c = std::fgetc(f)) != EOF) expected.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
  }

  char message[512];
  const int checked = ValidateXactFile(Path().c_str(), 0, message,
                                       sizeof(message));

  static Delivered got;
  got.words.clear();
  got.count = 0;
  fuzz::OpenDescriptors before;
  bool damaged = false;
  static std::string report;
  {
    XactScan scan(Path().c_str());
    while (scan.Next()) {
      const Set& xact = scan.Xact();
      got.words.push_back(scan.Tid());
      got.words.push_back(xact.numItems);
      for (int i = 0; i < xact.numItems; i++)
        got.words.push_back(xact.items[i]);
      got.words.push_back(-1);
      got.count++;
    }
    damaged = scan.Failed();
    report = scan.Error();
  }
  before.CloseNewDescriptors();

  if (checked >= 0) {
    // Accepted: every record delivered, in order, as the file holds it.
    if (damaged || got.count != checked) __builtin_trap();
    // An empty file delivers no words: no bytes to compare (memcmp must not
    // be handed the null data of an empty vector).
    if (got.words.size() * sizeof(int) != expected.size() ||
        (!expected.empty() &&
         std::memcmp(got.words.data(), expected.data(), expected.size()) != 0))
      __builtin_trap();
  } else if (!damaged) {
    if (std::strstr(message, "not strictly increasing") == nullptr)
      __builtin_trap();
  } else if (text) {
    // A text fault: the converter's message, the same from both.
    if (textError.empty() || textError != report ||
        textError != message || textError.rfind(Path() + ":", 0) != 0)
      __builtin_trap();
  } else {
    const std::string damage = Path() + ": damaged transaction file at byte ";
    if (report.compare(0, damage.size(), damage) != 0)
      __builtin_trap();
  }
  return 0;
}
