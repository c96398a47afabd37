// Transaction reader, itemset-array helpers, deviation functions, sampling
// set-up and the cache-clearing command.
//
// Transaction file: records of host-order 32-bit ints
//   tid, n, n items (strictly increasing), -1
// with no header. The reader hands out each transaction as a Set viewing the
// caller's TRANS_BLOCK_SIZE-byte buffer; one scan is open at a time.
#ifndef TRANS_UTILS_H
#define TRANS_UTILS_H

#include "Set.h"
#include "globals.h"

// ---- transaction reader ----------------------------------------------------

// An int-aligned read buffer of TRANS_BLOCK_SIZE bytes (owned).
class XactBuffer {
 public:
  XactBuffer() : words_(new int[TRANS_BLOCK_SIZE / sizeof(int)]()) {}
  ~XactBuffer() { delete[] words_; }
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
// truncated last record) is reported on standard error with the file name
// and byte offset, and the process exits with status 1.
int getNextXact(Set& xact, int& tid, char* buffer);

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

// ---- deviation functions ---------------------------------------------------

void SetUpDevFns(DISTANCE_TYPE distanceType, AGGFN_TYPE aggFnType);
DISTANCE_TYPE DevnFnType();
AGGFN_TYPE AggrFnType();
double DeviationFn(double a, double b);
void AggregateFn(double x, double& acc);

// ---- sampling sequence -----------------------------------------------------

void SetUpSampling();
int GetNextSample(const char* datafile, int sampleSize, const char* sampleFile,
                  int numXacts);

// ---- cold-cache timing -----------------------------------------------------

void ClearMemory();

#endif  // TRANS_UTILS_H
