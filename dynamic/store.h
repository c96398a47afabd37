// StreamStore: the model of a stream of blocks kept in a directory between
// runs, so that each new block is assimilated into yesterday's model instead
// of mining everything again.
//
// Directory:
//   lock         empty; held with flock, exclusively while blocks are added
//                (a second writer waits), shared while the store is read
//   state        the parameters, every block ever added (number, name,
//                checksum of its file's bytes, transactions, time added)
//                and, once a block is in, the model: the prefix tree with
//                every itemset's count and status, the pair counts, the
//                cache shares, and the blocks in the model with the size
//                and checksum of their form files
//   block.<b>    block b's transactions in vertical form, for every block
//                the model may still count over; written once (as
//                block.<b>.new until the state that names it is in place),
//                removed when the block leaves the window
//   labels       optional: the names a caller gives the items (item k is
//                the k-th label, each an opaque byte string), for callers
//                that name items by labels instead of numbers; written
//                before the block that brings new labels is committed. The
//                programs neither read nor remove it.
// Every file is a record: "BLKMSTOR", a 4-character kind ("STAT", "FORM"
// or "LABL"), the format version (u32), the payload's length (u64), the
// payload, and a 64-bit checksum of all that (bytes.h), in host byte order.
// A file is read whole and checked before any of it is used.
//
// Invariants:
//  1. A change is written beside the old files (a new block's form as
//     "block.<b>.new", then "state.tmp"), flushed to the disk, and switched
//     over by renaming the state into place and flushing the directory: a
//     crash leaves the store as it was before the block or as it is after
//     it. The new form then takes its name, and the forms of blocks that
//     left are removed. A "block.<b>" therefore exists only once a state
//     has named it: one of a block the state has never seen means the state
//     is an older copy, and the store is refused (readers too) before
//     anything is written. The next writer removes only what the state
//     proves is a leftover: scratch copies of the store's own files, a new
//     form the state does not name, forms of blocks that left the window;
//     it renames a new form the state names into place. Other files are
//     left alone.
//  2. The state names exactly the form files of the blocks in the model.
//
// Failures are reported as false (or null) with a message naming the file
// and what is wrong; nothing here ends the process.
#ifndef STORE_H
#define STORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Vertical.h"
#include "window.h"

struct StoreParams {
  int numItems = 0;
  double minSup = 0;  // fraction of the transactions, in (0, 1]
  int window = 0;     // blocks the model covers; 0: every block stays
  bool lazy = false;
  // Which itemsets are frequent at minSup (support.h): the programs' rule
  // unless the store was made with the at-least rule (kept since version 3).
  SupportRule rule = SupportRule::kAboveTruncated;
};

// A block that entered the stream.
struct StoredBlock {
  int number = 0;          // in the stream, from 0
  std::string name;        // the file name it was added from
  uint64_t contentSum = 0; // Checksum64 of the file's bytes
  int numXacts = 0;
  int64_t added = 0;       // seconds since the epoch
  // The step the block made (as WindowStep): known for blocks added since
  // format version 2.
  bool stepKnown = false;
  int threshold = 0;
  int numFrequent = 0;
  int entered = 0;
  int left = 0;
  double deviation = -1;   // -1 at the first step
};

// The step's figures into the block's record.
void RecordStep(const WindowStep& step, StoredBlock* block);

// Calls a writer makes as it changes the store's files. None is set by
// default, and an unset one costs nothing.
struct StoreHooks {
  // Called at every point where the store is changed: before each piece
  // written, each flush, each rename and each removal, and after each
  // rename; the crash tests end the process at one of them.
  std::function<void()> changePoint;
};

// A failure of a store call: its kind, for callers that act on it (an exit
// status, the type of an exception), and its message, which names the file
// and what is wrong.
struct StoreError {
  enum Kind {
    kNone = 0,
    kData,     // the block's transactions are refused: a damaged record, a
               // bad text token, an item >= numItems, no model to be had
    kFile,     // a file cannot be opened, read, written, renamed or flushed
    kChanged,  // the block's file changed while it was read
    kStore,    // a file of the store is damaged or missing
    kMemory,   // memory ran out
  };
  Kind kind = kNone;
  std::string message;
};

// What StreamStore::AddBlock does with a block whose bytes the stream
// holds already.
enum class RepeatedBlock {
  kAdd,           // adds it again
  kSkip,          // skips it when a block with the same bytes and
                  // transactions was added under any name (FindContent)
  kSkipSameName,  // skips it when it was added under the same name with
                  // the same bytes (FindAdded)
};

// A block for StreamStore::AddBlock.
struct BlockToAdd {
  std::string file;  // its transactions, text or binary
  std::string name;  // recorded in the history; empty: file
  RepeatedBlock repeated = RepeatedBlock::kSkip;
  // Called once the step is taken and before it is committed (to write
  // what the step gives, or files the block needs beside the state). False
  // with *error filled (kind kFile when it names none) stops the add before
  // the commit.
  std::function<bool(const WindowStep& step, StoreError* error)> beforeCommit;
};

// What StreamStore::AddBlock did.
struct AddedBlock {
  int skippedAs = -1;  // the earlier block it repeats when skipped, else -1
  WindowStep step;     // the step taken, unless skipped
  double seconds = 0;  // wall time of the step and its commit
  StoreError error;    // kind kNone unless AddBlock gave false
};

class StreamStore {
 public:
  // The format version of the state this build writes; it reads every
  // version from 1 (a version 1 state is carried over by the next add).
  static constexpr uint32_t kVersion = 3;
  // The version of the state read.
  uint32_t Version() const { return _version; }

  // Creates the store at dir with params and no block. Refuses a dir that
  // exists. The store appears whole or not at all (built beside and
  // renamed into place).
  static bool Create(const std::string& dir, const StoreParams& params,
                     std::string* error);
  // Opens the store at dir, holding its lock until released: exclusively
  // for writing (waiting for another writer to finish), shared otherwise.
  // Reads and checks the state. A writer then removes the leftovers of an
  // interrupted change. Null with the message when dir is not a store or a
  // file is damaged; nothing is written then.
  static std::unique_ptr<StreamStore> Open(const std::string& dir, bool write,
                                           std::string* error);
  // How Open takes the store.
  struct OpenOptions {
    bool write = false;   // exclusively, removing leftovers
    bool repair = false;  // see OpenToRepair
    // A reader without the lock reads the state an add replaces whole (a
    // snapshot), and may read it again when an add switches it meanwhile;
    // it must not rely on forms, which an add removes as blocks leave.
    bool lock = true;
    double waitSeconds = -1;  // the longest wait for the lock; < 0: no limit
    StoreHooks hooks;         // for a writer
  };
  // As above; *busy (when given) tells whether the wait for the lock ran
  // out.
  static std::unique_ptr<StreamStore> Open(const std::string& dir,
                                           const OpenOptions& how,
                                           std::string* error,
                                           bool* busy = nullptr);
  // Opens the store for Repair: as a writer, but a form of the window that
  // is missing or damaged does not refuse it.
  static std::unique_ptr<StreamStore> OpenToRepair(const std::string& dir,
                                                   std::string* error);
  ~StreamStore();
  StreamStore(const StreamStore&) = delete;
  StreamStore& operator=(const StreamStore&) = delete;

  const std::string& Dir() const { return _dir; }
  const StoreParams& Params() const { return _params; }
  // Every block added so far, in order; the number of the next block is
  // History().size().
  const std::vector<StoredBlock>& History() const { return _history; }
  // The model's tree, or null before the first block. Owned by the store
  // until TakeWindow.
  const PrefixTree* Tree() const;
  // The stream numbers of the blocks in the model, oldest first.
  std::vector<int> BlocksInModel() const;

  // The number of the block added from a file named name whose bytes have
  // checksum contentSum, or -1 when there is none.
  int FindAdded(const std::string& name, uint64_t contentSum) const;
  // The number of a block added from a file, under any name, with
  // numXacts transactions and bytes of checksum contentSum, or -1.
  int FindContent(uint64_t contentSum, int numXacts) const;

  // A window that goes on from the stored model: its blocks read their
  // forms from the store when counted over. Call once.
  std::unique_ptr<SlidingWindow> TakeWindow();

  // Records the step window has just taken with block (its number is the
  // next one): writes the new block's form (taken from the window, or read
  // from formSource when the window does not hold it), then the state, and
  // removes the forms of the blocks that left. False with the message when
  // a write fails; the store is then as it was before the step.
  // REQUIRES: opened for writing.
  bool Commit(const SlidingWindow& window, const StoredBlock& block,
              const char* formSource, std::string* error);

  // Assimilates a block into window (taken from this store) and commits
  // the step, as streamminer add does. One scan of the block's file checks
  // its transactions as ValidateXactFile does, takes the checksum of its
  // bytes and counts its items, and, for the first block of the stream
  // (whose step keeps no form), builds its vertical form; a text file's
  // transactions are scanned from the binary copy the step reads too
  // (text_input.h). The block is skipped as block.repeated says
  // (out->skippedAs); else the window takes the step, which reads the file
  // itself, block.beforeCommit is called, and the step is committed with
  // the block's form. A file whose size or modification time moves from
  // the scan to the end of the step, or whose transactions in the step
  // differ from the scan's, is refused (kChanged). Refusals of the block
  // give the reader's check's message (file, line and column of a text,
  // byte and record of a binary file). True when the block was added or
  // skipped; false with out->error otherwise, the store then as it was
  // before the block and window not to be stepped again (its sequence may
  // have failed or taken the step).
  // REQUIRES: opened for writing; window came from TakeWindow.
  bool AddBlock(SlidingWindow& window, const BlockToAdd& block,
                AddedBlock* out);

  // The item labels (see the directory above) into *labels: empty when the
  // store has none. False with the message, naming the file, when it is
  // damaged or holds more labels than the store has items.
  bool ReadLabels(std::vector<std::string>* labels, std::string* error) const;
  // Replaces the item labels with labels, durably (written beside, flushed
  // and renamed into place). False with the message when a write fails; the
  // old labels then stay. REQUIRES: opened for writing; labels.size() <=
  // Params().numItems.
  bool WriteLabels(const std::vector<std::string>& labels, std::string* error);

  // Reads and checks every form file of the model: false with the first
  // fault's message.
  bool VerifyForms(std::string* error) const;

  // What Check finds beside the faults.
  struct CheckReport {
    std::vector<std::string> faults;     // each naming its file
    std::vector<std::string> leftovers;  // the next add removes them
    std::vector<std::string> unknown;    // not the store's; left alone
    int formsChecked = 0;
  };
  // Reads and checks every file the state relies on (every form of the
  // window whole, the labels) and lists the other files. True when there
  // is no fault.
  bool Check(CheckReport* report) const;
  // Rebuilds the form of the block whose file blockFile is (its bytes must
  // have the checksum recorded when the block was added) when the store's
  // copy is missing or damaged, written as durably as an add writes it.
  // *done says what was done (rebuilt, or sound already); false with the
  // reason when the file is none of the window's blocks or its form would
  // not be the one the state recorded. REQUIRES: opened by OpenToRepair.
  bool Repair(const std::string& blockFile, std::string* done,
              std::string* error);
  // Bytes of the store's files.
  uint64_t SizeOnDisk() const;

 private:
  StreamStore() = default;

  bool _ReadState(std::string* error);
  // Refuses a state that is older than the forms present (a form of a
  // block it has never seen) and, for a writer, one whose window's forms
  // are missing or not the size it recorded.
  bool _CheckFiles(std::string* error) const;
  // Removes what an interrupted change left and only that: scratch copies,
  // forms of blocks that left the window, a new form the state does not
  // name; renames a new form the state names into place.
  bool _RemoveLeftovers(std::string* error);
  FormLoader _LoaderFor(int number, uint64_t size, uint64_t sum) const;
  // Writes bytes to name in the store through name.tmp, flushed and renamed.
  // The file's bytes are the pieces one after another.
  bool _WriteDurably(const std::string& name,
                     const std::vector<std::pair<const char*, size_t>>& pieces,
                     std::string* error);
  bool _SyncDir(std::string* error);
  // A point where the store's files change (StoreHooks::changePoint).
  void _ChangePoint() {
    if (_hooks.changePoint) _hooks.changePoint();
  }
  // Commit with the new block's form given.
  bool _Commit(const SlidingWindow& window, const StoredBlock& block,
               const VerticalForm& form, std::string* error);

  struct FormFile {
    int number;
    int listNum;    // the block's list-file number in the sequence
    uint64_t size;  // bytes of block.<number>
    uint64_t sum;   // its record checksum
  };
  // Repair of the one form recorded, from blockFile's form: *done says
  // what was done.
  bool _RepairForm(const FormFile& recorded, const std::string& blockFile,
                   const VerticalForm& form, std::string* done,
                   std::string* error);

  std::string _dir;
  int _lockFd = -1;
  bool _write = false;
  bool _repair = false;  // opened by OpenToRepair
  uint32_t _version = 0;
  StoreParams _params;
  std::vector<StoredBlock> _history;
  // The model, when a block is in: owned until TakeWindow.
  std::unique_ptr<PrefixTree> _tree;
  PairCounts _pairs;
  std::vector<int> _bufSizes;
  int _numArrived = 0;
  std::vector<FormFile> _forms;
  bool _taken = false;
  StoreHooks _hooks;
};

// Checksum64 of the bytes of the file at path into *sum; false with the
// message when it cannot be read.
bool ChecksumFile(const char* path, uint64_t* sum, std::string* error);

#endif  // STORE_H
