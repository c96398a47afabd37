// Transaction reader and its scan object, the record decoder, itemset-array
// helpers, the deviation measure, the run's sample sequence and the
// cache-clearing command.
//
// Transaction file: records of host-order 32-bit ints
//   tid, n, n items (strictly increasing), -1
// with no header. The reader hands out each transaction as a Set viewing the
// caller's TRANS_BLOCK_SIZE-byte buffer; one scan is open at a time. Every
// pass over a file goes through an XactScan; the reader and the up-front
// file check (ValidateXactFile) both decode records with DecodeXactRecord.
#ifndef TRANS_UTILS_H
#define TRANS_UTILS_H

#include <string>

#include "Set.h"
#include "globals.h"
#include "random_sequence.h"

// ---- transaction reader ----------------------------------------------------

// An int-aligned read buffer of TRANS_BLOCK_SIZE bytes (owned), its
// contents unspecified until read into. A released buffer is kept for the
// next one (a few at most), so that a scan does not pay for fresh pages.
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

// Opens fileName and resets the reader. A file that cannot be opened reads as
// empty; XactScanOpenFailed() tells whether this happened.
int SetupXactScan(const char* fileName, char* buffer);
bool XactScanOpenFailed();

// 1 with the next transaction in xact (a view into buffer, valid until the
// next call; build xact with Set(0) and Nullify it before destroying it),
// -1 at the end of the file. A damaged file (record longer than the buffer,
// negative count, record running past the data read, missing terminator,
// truncated last record) ends the scan: -1 is returned from then on, and
// XactScanDamaged() / XactScanDamage() give the report, naming the file and
// the byte offset. Both hold until the next SetupXactScan.
int getNextXact(Set& xact, int& tid, char* buffer);
bool XactScanDamaged();
// "<file>: damaged transaction file at byte <offset>: <what>", or "".
const char* XactScanDamage();

// Flushes standard output, prints message and a newline on standard error
// and exits with status 1: how the programs end on a failure that library
// code handed back to them. Library code never calls it.
[[noreturn]] void ReportAndExit(const char* message);

// One pass over a transaction file through the reader: owns the read buffer
// and the transaction view, and detaches the view when it goes. The reader's
// position is process-wide, so one scan is open at a time.
//
//   XactScan scan(fileName);
//   while (scan.Next()) Use(scan.Xact(), scan.Tid());
class XactScan {
 public:
  explicit XactScan(const char* fileName) : _xact(0), _tid(0) {
    SetupXactScan(fileName, _buffer.data());
  }
  ~XactScan() { _xact.Nullify(); }
  XactScan(const XactScan&) = delete;
  XactScan& operator=(const XactScan&) = delete;

  // Moves to the next transaction; false at the end of the file and once
  // the file is found damaged (then Failed() is true).
  bool Next() {
    if (getNextXact(_xact, _tid, _buffer.data()) != -1) return true;
    if (XactScanDamaged() && !_failed) {
      _failed = true;
      _error = XactScanDamage();
    }
    return false;
  }
  // The current transaction, a view valid until the next call of Next.
  Set& Xact() { return _xact; }
  int Tid() const { return _tid; }
  // Whether the scan stopped at damage, and the report (see getNextXact).
  bool Failed() const { return _failed; }
  const std::string& Error() const { return _error; }

 private:
  XactBuffer _buffer;
  Set _xact;
  int _tid;
  bool _failed = false;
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
  // seed); its failures are reported by SamplingFailed() / SamplingFailure().
  int Next(const char* datafile, int sampleSize, const char* sampleFile,
           int numXacts);

 private:
  RandomSequence _seeds;
};

// ---- cold-cache timing -----------------------------------------------------

void ClearMemory();

#endif  // TRANS_UTILS_H
