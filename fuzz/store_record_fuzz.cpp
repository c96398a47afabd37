// The records of a stream store as its readers take them. The first byte
// picks the record; the rest is its payload, framed here with a good
// header and checksum so that the payload's own checks are what runs:
//   0, 1  a state of format version 1 or 2, read by StreamStore::Open;
//   2     labels, read by ReadLabels;
//   3     the form of the store's one block, read whole by VerifyForms (the
//         state is made to name the form's size and record checksum).
// A record is read whole or refused with a message naming the file; it
// never reads past its bytes, and nothing ends the process.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "fuzz_util.h"
#include "store.h"
#include "window.h"

namespace {

const char kMagic[8] = {'B', 'L', 'K', 'M', 'S', 'T', 'O', 'R'};

std::string Framed(const char kind[4], uint32_t version, const uint8_t* data,
                   size_t size) {
  ByteWriter w;
  w.Raw(kMagic, sizeof kMagic);
  w.Raw(kind, 4);
  w.U32(version);
  w.U64(size);
  std::string record = w.Bytes();
  record.append(reinterpret_cast<const char*>(data), size);
  const uint64_t sum = Checksum64(record.data(), record.size());
  record.append(reinterpret_cast<const char*>(&sum), sizeof sum);
  return record;
}

void Write(const std::string& path, const std::string& bytes) {
  fuzz::WriteBytes(path, reinterpret_cast<const uint8_t*>(bytes.data()),
                   bytes.size());
}

std::string Read(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.append(buffer, got);
  std::fclose(f);
  return bytes;
}

// A store with one block, made once: its directory, state and form.
struct Fixture {
  std::string dir;
  std::string state;  // the state's bytes
  std::string form;   // block.0's bytes
  Fixture() {
    dir = fuzz::ScratchPath("store_record", 0);
    const std::string block = dir + ".blk";
    // Ten transactions over eight items.
    std::vector<int> words;
    for (int t = 0; t < 10; t++) {
      words.push_back(t);
      words.push_back(3);
      words.push_back(t % 3);
      words.push_back(3 + t % 2);
      words.push_back(7);
      words.push_back(-1);
    }
    fuzz::WriteBytes(block, reinterpret_cast<const uint8_t*>(words.data()),
                     words.size() * sizeof(int));
    std::string error;
    StoreParams params;
    params.numItems = 8;
    params.minSup = 0.3;
    params.window = 1;
    if (!StreamStore::Create(dir, params, &error)) std::abort();
    std::unique_ptr<StreamStore> store = StreamStore::Open(dir, true, &error);
    if (store == nullptr) std::abort();
    std::unique_ptr<SlidingWindow> window = store->TakeWindow();
    WindowStep step;
    StoredBlock b;
    b.name = block;
    if (!window->Step(block.c_str(), &step, &error) ||
        !store->Commit(*window, b, block.c_str(), &error))
      std::abort();
    window.reset();
    store.reset();
    state = Read(dir + "/state");
    form = Read(dir + "/block.0");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 4;
  data++;
  size--;
  Write(fixture.dir + "/state", fixture.state);
  Write(fixture.dir + "/block.0", fixture.form);
  unlink((fixture.dir + "/labels").c_str());
  std::string error;
  if (pick <= 1) {
    Write(fixture.dir + "/state", Framed("STAT", pick + 1, data, size));
    std::unique_ptr<StreamStore> store =
        StreamStore::Open(fixture.dir, false, &error);
    if (store == nullptr && error.find(fixture.dir) == std::string::npos)
      __builtin_trap();
    if (store != nullptr) {
      StreamStore::CheckReport report;
      store->Check(&report);
    }
    return 0;
  }
  if (pick == 2) {
    Write(fixture.dir + "/labels", Framed("LABL", 1, data, size));
    std::unique_ptr<StreamStore> store =
        StreamStore::Open(fixture.dir, false, &error);
    if (store == nullptr) __builtin_trap();
    std::vector<std::string> labels;
    if (!store->ReadLabels(&labels, &error) &&
        error.find("labels") == std::string::npos)
      __builtin_trap();
    return 0;
  }
  // The form, and a state that names its size and record checksum: the
  // state's payload ends with the one form's size and sum.
  const std::string form = Framed("FORM", 1, data, size);
  const uint64_t formSize = form.size();
  uint64_t formSum;
  std::memcpy(&formSum, form.data() + form.size() - 8, 8);
  std::string payload = fixture.state.substr(24, fixture.state.size() - 32);
  std::memcpy(&payload[payload.size() - 16], &formSize, 8);
  std::memcpy(&payload[payload.size() - 8], &formSum, 8);
  uint32_t version;
  std::memcpy(&version, fixture.state.data() + 12, 4);
  Write(fixture.dir + "/state",
        Framed("STAT", version,
               reinterpret_cast<const uint8_t*>(payload.data()),
               payload.size()));
  Write(fixture.dir + "/block.0", form);
  std::unique_ptr<StreamStore> store =
      StreamStore::Open(fixture.dir, false, &error);
  if (store == nullptr) __builtin_trap();
  if (!store->VerifyForms(&error) &&
      error.find("block.0") == std::string::npos)
    __builtin_trap();
  return 0;
}
