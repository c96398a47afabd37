// Transaction reader and its scan object, the record decoder, itemset-array
// helpers, the deviation measure, the run's sample sequence and the
// cache-clearing command.
//
// Transaction file: records of host-order 32-bit ints
//   tid, n, n items (strictly increasing), -1
// with no header. Every pass over a file goes through an XactScan, which
// owns its position, buffer and failure; the scan and the up-front file
// check (ValidateXactFile) both decode records with DecodeXactRecord.
#ifndef TRANS_UTILS_H
#define TRANS_UTILS_H

#include <iosfwd>
#include <string>

#include "Set.h"
#include "globals.h"
#include "random_sequence.h"

// ---- transaction reader ----------------------------------------------------

// An int-aligned read buffer of TRANS_BLOCK_SIZE bytes (owned), its
// contents unspecified until read into. A released buffer is kept for the
// next one (a few at most, for any thread), so that a scan does not pay for
// fresh pages.
class XactBuffer {
 public:
  XactBuffer();
  ~XactBuffer();
  XactBuffer(const XactBuffer&) = delete;
  XactBuffer& operator=(const XactBuffer&) = delete;
  char* data() { return reinterpret_cast<char*>(words_); }

 private:
  int* words_;
};

// One pass over a transaction file. A scan owns its descriptor, its read
// buffer, its position and its failure: any number of scans may be open at
// once, on one thread or on several (each scan used by one thread at a
// time). A text file is read through its binary copy (text_input.h).
//
// The file is read in blocks of TRANS_BLOCK_SIZE bytes, each cut back to the
// end of its last whole record (getNextBlock), and each transaction is
// handed out as a Set viewing the block.
//
// Failures are the scan's own:
//  - a file that cannot be opened reads as empty: CannotOpen() is true and
//    the scan has not failed;
//  - damage ends the scan: a record longer than the buffer, a negative
//    count, a record running past the data read, a missing terminator, a
//    negative item, a truncated last record (order and bound of the items
//    are ValidateXactFile's to check). Next() returns false from then on,
//    Failed() is true and Error() is
//      "<file>: damaged transaction file at byte <offset>: <what>";
//    a text file that cannot be converted fails the same way, with the
//    converter's message.
//
//   XactScan scan(fileName);
//   while (scan.Next()) Use(scan.Xact(), scan.Tid());
//   if (scan.Failed()) return Fail(scan.Error());
class XactScan {
 public:
  explicit XactScan(const char* fileName);
  // Closes the file and detaches the transaction view.
  ~XactScan();
  XactScan(const XactScan&) = delete;
  XactScan& operator=(const XactScan&) = delete;

  // Moves to the next transaction; false at the end of the file and once
  // the scan has failed.
  bool Next();
  // The current transaction, a view into the scan's buffer valid until the
  // scan moves (copy it with Set(const Set&) to keep it).
  Set& Xact() { return _xact; }
  int Tid() const { return _tid; }

  // Moves just past the first -1 word at or after byte offset (rounded down
  // to a multiple of 4), so that Next() reads the record that starts there:
  // in a well-formed file, the record after the one holding offset. False
  // when no -1 word follows offset in the file (Next() then gives false too,
  // until the next move) or the scan has failed or could not open its file.
  // REQUIRES: offset >= 0.
  bool SeekPastTerminator(long offset);
  // The size in bytes of the file read (for a text file, of its binary
  // copy); -1 when it could not be opened or converted.
  long FileBytes() const;

  // Whether the file could not be opened (it then reads as empty).
  bool CannotOpen() const { return _cannotOpen; }
  // Whether the scan stopped at damage, and the report ("" until then).
  bool Failed() const { return _failed; }
  const std::string& Error() const { return _error; }

 private:
  // Reads the block that starts at file offset `at`; false at the end of
  // the file or on damage.
  bool _ReadBlockAt(long at);
  // Ends the scan with the damage found at file offset `at`; false.
  bool _Damage(long at, const char* what);
  long _Offset(const char* p) const { return _blockStart + (p - _begin); }

  std::string _name;
  int _fd;
  XactBuffer _buffer;
  char* _begin;       // the buffer
  char* _next;        // next unread byte of the block read
  char* _end;         // end of the block read
  long _blockStart;   // file offset of the block read
  Set _xact;
  int _tid;
  bool _cannotOpen;
  bool _failed;
  std::string _error;
};

// ---- transaction records ---------------------------------------------------

// Most items a record can hold and still fit the read buffer.
const int MAX_XACT_ITEMS = TRANS_BLOCK_SIZE / 4 - 3;

// What DecodeXactRecord finds wrong with a record.
enum XactFault {
  XACT_WHOLE = 0,          // a whole, well-formed record
  XACT_NO_COUNT,           // fewer than two words: no item count
  XACT_NEGATIVE_COUNT,
  XACT_TOO_LONG,           // more than MAX_XACT_ITEMS items
  XACT_PAST_END,           // the items and terminator are not all there
  XACT_NO_TERMINATOR,      // the word after the items is not -1
  XACT_MINUS_ONE_ITEM,     // an item is -1: the count ran past a terminator
  XACT_NEGATIVE_ITEM,
  XACT_ITEM_TOO_LARGE,     // an item is not below XactChecks::numItems
  XACT_NOT_INCREASING,
};

// What a decode checks beyond the record's structure.
struct XactChecks {
  int numItems;          // items must lie below it; <= 0: no bound
  bool increasing;       // items must be strictly increasing
  bool terminatorFirst;  // a missing terminator outranks a faulty item
};

// A record decoded in place.
struct XactRecord {
  int tid;
  int numItems;
  const int* items;  // points into the decoded words
};

// Decodes the record at the start of words[0 .. avail - 1] without looking
// past them. On XACT_WHOLE, rec describes it (4 * numItems + 12 bytes).
// Faults are looked for in the order of the enumeration, except that with
// checks.terminatorFirst a missing terminator is reported before any item
// fault; the first item at fault, in item order, decides among those.
XactFault DecodeXactRecord(const int* words, long avail,
                           const XactChecks& checks, XactRecord* rec);

// Checks a whole transaction file: well-formed records, items strictly
// increasing and below numItems (numItems <= 0 skips that test). Returns the
// number of transactions; on the first fault writes a message naming the
// file into error (when given) and returns -1.
int ValidateXactFile(const char* fileName, int numItems, char* error,
                     int errorSize);

// ---- arrays of itemsets ----------------------------------------------------

// Appends a copy of the n items unless n is 0 or an itemset of its[0..num-1]
// contains them. The capacity is the caller's.
bool AppendNewIt(Set** its, int& num, int* items, int n);
// The same on a growable array: its is reallocated (doubling) when full.
bool AppendNewIt(Set**& its, int& num, int& capacity, int* items, int n);
bool IsSubsetOf(int* items, int n, Set** its, int num);
// Moves the itemsets of src that dst does not hold yet to the end of dst.
void AppendNewCandIts(Set** dst, Set** src, int& numDst, int numSrc);
// The same on a growable dst.
void AppendNewCandIts(Set**& dst, int& capacity, Set** src, int& numDst,
                      int numSrc);

// Grows a Set* array to at least minCapacity entries (doubling).
void GrowSetArray(Set**& its, int num, int& capacity, int minCapacity);

// ---- deviation measure -----------------------------------------------------

// How the deviation between two datasets is formed from the supports of
// their itemsets: the difference of two supports, and how the differences
// are combined. A value handed to every call that computes a deviation, so
// that two deviations under different measures can be computed at once.
struct DeviationMeasure {
  DISTANCE_TYPE difference = ABSOLUTE;  // -f: 0 absolute, 1 relative
  AGGFN_TYPE aggregate = L1;            // -g: 0 sum (L1), 1 maximum (L_INF)

  // |a - b| (ABSOLUTE) or 2 |a - b| / (a + b) (RELATIVE); 0 when both are 0.
  double Difference(double a, double b) const;
  // Folds |x| into acc: adds it (L1) or keeps the larger (L_INF). acc starts
  // at 0.
  void Aggregate(double x, double& acc) const;
};

// ---- sampling sequence -----------------------------------------------------

// The samples of one run, drawn one after another without replacement, each
// with a seed below 10000 taken from the sequence's own RandomSequence,
// seeded with 1: a run draws the same samples every time, and two
// sequences, or a sequence and any other sampler, do not disturb each other.
class SampleSequence {
 public:
  SampleSequence() : _seeds(1) {}

  // The next sample of the sequence (SampleDataFileWithoutRepl with the next
  // seed, its line on report, null: none): the number of transactions kept,
  // or -1 with the failure's message in *error.
  int Next(const char* datafile, int sampleSize, const char* sampleFile,
           int numXacts, std::string* error, std::ostream* report);

 private:
  RandomSequence _seeds;
};

// ---- cold-cache timing -----------------------------------------------------

void ClearMemory();

#endif  // TRANS_UTILS_H
