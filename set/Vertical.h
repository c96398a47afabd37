// The vertical form of a set of transactions: for every item, the set of
// transactions that hold it. The support of an itemset is the size of the
// intersection of its items' sets, so a level-wise pass, a new block or a
// list of itemsets can be counted without walking transactions.
//
// TidSet: the transactions (numbered 0 .. numXacts-1 in file order) of one
// item or itemset, in one of two shapes:
//   dense   a bitset of numXacts bits (one 64-bit word per 64 transactions;
//           bits past numXacts are 0);
//   sparse  the transaction numbers in strictly increasing order.
// An item is held dense when more than 1 transaction in kDenseRatio holds it,
// where a bitset is smaller than the array of its numbers. Both shapes give
// the same counts; the shape only decides the cost of an intersection.
//
// VerticalForm: one TidSet per item up to the largest item that occurs (an
// item in no transaction has an empty set or none at all). It owns its sets; copying is
// disabled, moving allowed. Built by a VerticalBuilder fed one transaction
// at a time in file order.
#ifndef VERTICAL_H
#define VERTICAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes.h"
#include "globals.h"

class TidSet {
 public:
  TidSet() = default;

  bool Dense() const { return dense_; }
  int Count() const { return count_; }
  // Transactions the set ranges over (the bitset's length).
  int NumXacts() const { return numXacts_; }
  const std::vector<uint64_t>& Bits() const { return bits_; }
  const std::vector<uint32_t>& Tids() const { return tids_; }
  // Bytes held by the set's arrays.
  size_t Bytes() const;

  // Replaces the contents by the sorted transaction numbers tids (each below
  // numXacts), in the shape their density calls for.
  void Assign(const uint32_t* tids, int n, int numXacts);
  // The same in steps: Begin with the number of transactions to come, then
  // Put each of them in increasing order.
  void Begin(int n, int numXacts);
  void Put(uint32_t t) {
    if (dense_)
      bits_[t >> 6] |= uint64_t{1} << (t & 63);
    else
      tids_.push_back(t);
  }

  // *out = a ∩ b, in the shape the result's density calls for. out may not
  // be a or b. REQUIRES: a and b range over the same transactions.
  friend void Intersect(const TidSet& a, const TidSet& b, TidSet* out);
  // |a ∩ b| without building it.
  friend int IntersectCount(const TidSet& a, const TidSet& b);

 private:
  void SetSparse(int numXacts);
  void SetDense(int numXacts);
  // Rewrites a dense set holding count_ bits as sparse when it is sparse
  // enough for that to pay.
  void ShrinkIfSparse();

  friend class VerticalForm;  // reads and writes the sets of a record
  bool dense_ = false;
  int count_ = 0;
  int numXacts_ = 0;
  std::vector<uint64_t> bits_;  // dense: (numXacts + 63) / 64 words
  std::vector<uint32_t> tids_;  // sparse: count_ increasing numbers
};

void Intersect(const TidSet& a, const TidSet& b, TidSet* out);
int IntersectCount(const TidSet& a, const TidSet& b);

// A set is dense when count * kDenseRatio > numXacts.
const int kDenseRatio = 32;

class VerticalForm {
 public:
  VerticalForm() = default;
  VerticalForm(const VerticalForm&) = delete;
  VerticalForm& operator=(const VerticalForm&) = delete;
  VerticalForm(VerticalForm&&) = default;
  VerticalForm& operator=(VerticalForm&&) = default;

  // Items with a set: 0 .. NumItems()-1.
  int NumItems() const { return static_cast<int>(items_.size()); }
  int NumXacts() const { return numXacts_; }
  // REQUIRES: 0 <= x < NumItems().
  const TidSet& Of(Item x) const { return items_[x]; }
  // Whether x has a set (items outside 0 .. NumItems()-1 have none).
  bool HasItem(Item x) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(items_.size());
  }
  // Bytes held by every item's set.
  size_t Bytes() const;
  // The transactions again: transaction t is the increasing items
  // (*items)[(*starts)[t] .. (*starts)[t + 1] - 1].
  void Transactions(std::vector<size_t>* starts,
                    std::vector<Item>* items) const;
  // Empties the form: no items, no transactions.
  void Clear();

  // The form as a record (bytes.h): the number of transactions and of
  // items, then per item its shape (0 sparse, 1 dense), its count and its
  // words or transaction numbers.
  void Save(ByteWriter* out) const;
  // Replaces the form by the record's. Every set is checked against the
  // record's own numbers (numbers increasing and below the number of
  // transactions, a bitset of the right length with no bit past it, counts
  // that match); a record that breaks a rule, holds more than maxItems
  // items or runs short gives false with the reason in in->Error(), and
  // leaves the form empty.
  bool Load(ByteReader* in, int maxItems);

  // The same set by set, for records that read only some items' sets.
  // Empties the form and gives it numItems empty sets over numXacts
  // transactions.
  void Reset(int numXacts, int numItems);
  // Writes item x's words or transaction numbers (nothing else) to out.
  // REQUIRES: HasItem(x).
  void SaveSet(Item x, ByteWriter* out) const;
  // The bytes SaveSet writes for item x, where the set holds them (valid
  // until the form changes); *n receives their number.
  // REQUIRES: HasItem(x).
  const char* SetData(Item x, size_t* n) const;
  // Reads item x's set as SaveSet wrote it, given its shape, its count and
  // the transactions it ranges over (the form's, or 0 for an empty set that
  // was never built). False, with the reason in in->Error() and the set
  // left empty, when they break the set's rules.
  // REQUIRES: HasItem(x).
  bool LoadSet(Item x, bool dense, int count, int setXacts, ByteReader* in);

 private:
  friend class VerticalBuilder;
  int numXacts_ = 0;
  std::vector<TidSet> items_;
};

// Collects the transactions of a scan, then turns them into a VerticalForm.
// Holds every item's transaction numbers until Finish, about the space of
// the transactions themselves, in chunks that are never moved once written
// (each twice the last, up to kMaxChunk numbers); nothing is allocated for
// items that do not occur beyond the largest one that does.
class VerticalBuilder {
 public:
  explicit VerticalBuilder(int numItems);
  VerticalBuilder(const VerticalBuilder&) = delete;
  VerticalBuilder& operator=(const VerticalBuilder&) = delete;

  // Adds the next transaction. Items outside 0 .. numItems-1 are skipped;
  // REQUIRES: items increase.
  void Add(const Item* items, int n);
  int NumXacts() const { return numXacts_; }
  // Moves what was collected into *form and empties the builder. Items whose
  // support is below minSupport get an empty set (they can be in no itemset
  // that is counted).
  void Finish(VerticalForm* form, int minSupport = 0);

 private:
  // One item's numbers: full chunks and the last one being filled.
  struct Chunks {
    std::vector<std::vector<uint32_t>> full;
    std::vector<uint32_t> last;  // never grown past its capacity
    int total = 0;
  };
  static constexpr size_t kFirstChunk = 16;
  static constexpr size_t kMaxChunk = 16384;

  int numItems_;
  int numXacts_ = 0;
  std::vector<Chunks> tids_;  // grown to the largest item seen
};

#endif  // VERTICAL_H
