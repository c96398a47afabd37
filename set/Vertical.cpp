/*
 * Builds sets of transaction numbers, intersects them, and converts them to and from transactions
 * and records. The builder appends numbers per item as transactions arrive; Finish then knows each
 * item's total, picks a bitset or a sorted array by a density test, and fills the set.
 * Intersections branch on the two shapes: two bitsets go to a word-wise bit counter chosen by
 * processor flags, a mixed pair probes the bitset with the array, and two arrays are merged or
 * searched. Loading checks each set, as intersections rely on sizes, order and counts that agree.
 */
#include "Vertical.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Rounds up, so 64 transactions take 1 word, 65 take 2 and none take 0.
int WordsFor(int numXacts) { return (numXacts + 63) / 64; }

bool ShouldBeDense(long count, int numXacts) {
  // For 96 transactions, 3 members give 96 > 96, false, so sparse; 4 give 128 and dense. With no
  // transactions the test is 0 > 0, which also gives sparse.
  return count * kDenseRatio > numXacts;
}

int PopCount(uint64_t w) { return __builtin_popcountll(w); }

// The bit counts of whole bitsets, the inner loop of dense intersections.
// Built three times: eight words at a time with the vector bit count where
// the processor has it, a word at a time with its popcount instruction
// where it has that, and with the portable bit count otherwise.
#if defined(__x86_64__) && defined(__GNUC__)
template <bool kStore>
__attribute__((target("avx512f,avx512vpopcntdq"))) int AndCountVectorOf(
    const uint64_t* x, const uint64_t* y, uint64_t* z, int words) {
  __m512i sum = _mm512_setzero_si512();
  int w = 0;
  for (; w + 8 <= words; w += 8) {
    const __m512i v = _mm512_and_si512(_mm512_loadu_si512(x + w),
                                       _mm512_loadu_si512(y + w));
    if (kStore) _mm512_storeu_si512(z + w, v);
    sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(v));
  }
  if (w < words) {
    // Between 1 and 7 words are left here. With 11 words, w is 8 and the mask is (1 << 3) - 1 = 7,
    // so lanes 0 to 2 are read and the others become 0 without touching memory past the arrays.
    const __mmask8 rest = static_cast<__mmask8>((1u << (words - w)) - 1);
    const __m512i v = _mm512_and_si512(_mm512_maskz_loadu_epi64(rest, x + w),
                                       _mm512_maskz_loadu_epi64(rest, y + w));
    if (kStore) _mm512_mask_storeu_epi64(z + w, rest, v);
    sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(v));
  }
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, sum);
  uint64_t n = 0;
  for (uint64_t lane : lanes) n += lane;
  return static_cast<int>(n);
}
int AndCountVector(const uint64_t* x, const uint64_t* y, uint64_t* z,
                   int words) {
  return z != nullptr ? AndCountVectorOf<true>(x, y, z, words)
                      : AndCountVectorOf<false>(x, y, z, words);
}
// Both features are required, since the function above is compiled for both and could hit an
// illegal instruction without either one.
const bool kHasVectorPopcnt = __builtin_cpu_supports("avx512f") &&
                              __builtin_cpu_supports("avx512vpopcntdq");

// The target attribute lets this function use the popcnt instruction whatever the build targets,
// so it may be called only after kHasPopcnt has been tested.
__attribute__((target("popcnt"))) int AndCountHw(const uint64_t* x,
                                                 const uint64_t* y,
                                                 uint64_t* z, int words) {
  int n = 0;
  if (z != nullptr) {
    for (int w = 0; w < words; w++) {
      z[w] = x[w] & y[w];
      n += __builtin_popcountll(z[w]);
    }
  } else {
    for (int w = 0; w < words; w++) n += __builtin_popcountll(x[w] & y[w]);
  }
  return n;
}
const bool kHasPopcnt = __builtin_cpu_supports("popcnt");
#else
const bool kHasVectorPopcnt = false;
const bool kHasPopcnt = false;
int AndCountVector(const uint64_t*, const uint64_t*, uint64_t*, int) {
  return 0;
}
int AndCountHw(const uint64_t*, const uint64_t*, uint64_t*, int) { return 0; }
#endif

// Bits of x & y over words words; z, when not null, receives x & y.
int AndCount(const uint64_t* x, const uint64_t* y, uint64_t* z, int words) {
  if (kHasVectorPopcnt) return AndCountVector(x, y, z, words);
  if (kHasPopcnt) return AndCountHw(x, y, z, words);
  int n = 0;
  for (int w = 0; w < words; w++) {
    const uint64_t v = x[w] & y[w];
    if (z != nullptr) z[w] = v;
    n += PopCount(v);
  }
  return n;
}

bool TestBit(const std::vector<uint64_t>& bits, uint32_t t) {
  return (bits[t >> 6] >> (t & 63)) & 1;
}

// a ∩ b of two increasing arrays: its length, and the numbers themselves
// into out (room for min(na, nb)) unless out is null. A much shorter array
// is looked up in the longer one by galloping instead of being merged
// against all of it.
int SortedIntersect(const uint32_t* a, int na, const uint32_t* b, int nb,
                    uint32_t* out) {
  if (na > nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  int n = 0;
  if (na == 0) return 0;
  // With 10 numbers against 161 this searches, against 160 it merges.
  if (na * 16 < nb) {
    const uint32_t* lo = b;
    const uint32_t* end = b + nb;
    for (int i = 0; i < na && lo < end; i++) {
      // a increases, so each search can start where the last one ended; once lo reaches the end,
      // no later a[i] can match and the loop stops.
      lo = std::lower_bound(lo, end, a[i]);
      if (lo == end || *lo != a[i]) continue;
      if (out != nullptr) out[n] = a[i];
      n++;
    }
    return n;
  }
  int i = 0, j = 0;
  while (i < na && j < nb) {
    const uint32_t x = a[i], y = b[j];
    if (x == y) {
      if (out != nullptr) out[n] = x;
      n++;
    }
    // Moves past the smaller number, or past both when equal, without a branch. For {1, 4} and {2,
    // 4}, i moves, then j, then both, giving one match.
    i += x <= y;
    j += y <= x;
  }
  return n;
}

}  // namespace

// ---- TidSet ----------------------------------------------------------------

size_t TidSet::Bytes() const {
  return bits_.capacity() * sizeof(uint64_t) +
         tids_.capacity() * sizeof(uint32_t);
}

void TidSet::SetSparse(int numXacts) {
  dense_ = false;
  numXacts_ = numXacts;
  count_ = 0;
  bits_.clear();
}

void TidSet::SetDense(int numXacts) {
  dense_ = true;
  numXacts_ = numXacts;
  count_ = 0;
  tids_.clear();
  // The words must start at 0 because Put only turns bits on.
  bits_.assign(WordsFor(numXacts), 0);
}

void TidSet::Assign(const uint32_t* tids, int n, int numXacts) {
  Begin(n, numXacts);
  for (int i = 0; i < n; i++) Put(tids[i]);
}

void TidSet::Begin(int n, int numXacts) {
  if (ShouldBeDense(n, numXacts)) {
    SetDense(numXacts);
  } else {
    SetSparse(numXacts);
    tids_.clear();
    tids_.reserve(n);
  }
  // Set last, since SetDense and SetSparse reset it to 0. Put does not update the count, so the
  // caller must follow with exactly n different numbers.
  count_ = n;
}

void TidSet::ShrinkIfSparse() {
  if (!dense_ || ShouldBeDense(count_, numXacts_)) return;
  // count_ must already be right here, as it sizes the array that the loop fills.
  tids_.resize(count_);
  int n = 0;
  const int words = static_cast<int>(bits_.size());
  for (int w = 0; w < words; w++) {
    uint64_t word = bits_[w];
    while (word != 0) {
      tids_[n++] = static_cast<uint32_t>(w * 64 + __builtin_ctzll(word));
      // Clears the lowest set bit, so numbers come out in increasing order. Word 1 holding binary
      // 1010 yields 65, then 67.
      word &= word - 1;
    }
  }
  dense_ = false;
  bits_.clear();
}

void Intersect(const TidSet& a, const TidSet& b, TidSet* out) {
  const int numXacts = a.numXacts_;
  if (a.dense_ && b.dense_) {
    // Every word of the result is written: no need to clear them first.
    const int words = static_cast<int>(a.bits_.size());
    out->dense_ = true;
    out->numXacts_ = numXacts;
    out->tids_.clear();
    out->bits_.resize(words);
    const uint64_t* x = a.bits_.data();
    const uint64_t* y = b.bits_.data();
    out->count_ = AndCount(x, y, out->bits_.data(), words);
    out->ShrinkIfSparse();
    return;
  }
  // A result with a sparse operand is no larger than that operand, so it is sparse too and needs
  // no density test.
  out->SetSparse(numXacts);
  if (a.dense_ || b.dense_) {
    const TidSet& d = a.dense_ ? a : b;
    const TidSet& s = a.dense_ ? b : a;
    out->tids_.resize(s.count_);
    int n = 0;
    for (uint32_t t : s.tids_) {
      // Writes each candidate, then moves n on only if its bit is set, so a rejected number is
      // overwritten by the next one or cut off by the resize.
      out->tids_[n] = t;
      n += TestBit(d.bits_, t);
    }
    out->tids_.resize(n);
    out->count_ = n;
    return;
  }
  out->tids_.resize(std::min(a.count_, b.count_));
  out->count_ = SortedIntersect(a.tids_.data(), a.count_, b.tids_.data(),
                                b.count_, out->tids_.data());
  out->tids_.resize(out->count_);
}

int IntersectCount(const TidSet& a, const TidSet& b) {
  if (a.dense_ && b.dense_) {
    const int words = static_cast<int>(a.bits_.size());
    const uint64_t* x = a.bits_.data();
    const uint64_t* y = b.bits_.data();
    return AndCount(x, y, nullptr, words);
  }
  if (a.dense_ || b.dense_) {
    const TidSet& d = a.dense_ ? a : b;
    const TidSet& s = a.dense_ ? b : a;
    int n = 0;
    for (uint32_t t : s.tids_) n += TestBit(d.bits_, t);
    return n;
  }
  return SortedIntersect(a.tids_.data(), a.count_, b.tids_.data(), b.count_,
                         nullptr);
}

// ---- VerticalForm ----------------------------------------------------------

size_t VerticalForm::Bytes() const {
  size_t bytes = 0;
  for (const TidSet& s : items_) bytes += s.Bytes();
  return bytes;
}

void VerticalForm::Transactions(std::vector<size_t>* starts,
                                std::vector<Item>* items) const {
  // Two passes over the sets: the length of every transaction, then its
  // items (in increasing order, as the items are visited).
  std::vector<size_t>& at = *starts;
  at.assign(static_cast<size_t>(numXacts_) + 1, 0);
  auto forEachTid = [](const TidSet& s, auto use) {
    if (s.Dense()) {
      const std::vector<uint64_t>& bits = s.Bits();
      for (size_t w = 0; w < bits.size(); w++)
        for (uint64_t word = bits[w]; word != 0; word &= word - 1)
          use(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
    } else {
      for (uint32_t t : s.Tids()) use(static_cast<size_t>(t));
    }
  };
  // Counts transaction t at index t + 1, so the running sum turns lengths into starts: lengths 2,
  // 0, 3 give 0, 2, 2, 5.
  for (const TidSet& s : items_) forEachTid(s, [&](size_t t) { at[t + 1]++; });
  for (size_t t = 0; t < static_cast<size_t>(numXacts_); t++)
    at[t + 1] += at[t];
  items->resize(at[static_cast<size_t>(numXacts_)]);
  // Write positions, copied so that advancing them leaves *starts intact; the final end offset
  // belongs to no transaction and is dropped.
  std::vector<size_t> next(at.begin(), at.end() - 1);
  for (int x = 0; x < NumItems(); x++)
    forEachTid(items_[x], [&](size_t t) { (*items)[next[t]++] = x; });
}

void VerticalForm::Clear() {
  numXacts_ = 0;
  items_.clear();
  items_.shrink_to_fit();
}

void VerticalForm::Save(ByteWriter* out) const {
  out->I32(numXacts_);
  out->I32(NumItems());
  for (int x = 0; x < NumItems(); x++) {
    const TidSet& s = items_[x];
    out->U8(s.dense_ ? 1 : 0);
    out->I32(s.count_);
    // A set keeps its own range because one that was never built has 0 rather than the form's
    // number.
    out->I32(s.numXacts_);
    SaveSet(x, out);
  }
}

void VerticalForm::SaveSet(Item x, ByteWriter* out) const {
  size_t n;
  const char* data = SetData(x, &n);
  out->Raw(data, n);
}

const char* VerticalForm::SetData(Item x, size_t* n) const {
  const TidSet& s = items_[x];
  if (s.dense_) {
    *n = s.bits_.size() * sizeof(uint64_t);
    return reinterpret_cast<const char*>(s.bits_.data());
  }
  *n = s.tids_.size() * sizeof(uint32_t);
  return reinterpret_cast<const char*>(s.tids_.data());
}

void VerticalForm::Reset(int numXacts, int numItems) {
  Clear();
  numXacts_ = numXacts;
  items_.resize(static_cast<size_t>(numItems));
}

bool VerticalForm::Load(ByteReader* in, int maxItems) {
  Clear();
  const int numXacts = in->I32();
  const int numItems = in->I32();
  if (in->Failed()) return false;
  // A set takes at least 9 bytes, 1 for the shape and 4 each for count and range, so 90 bytes left
  // allow at most 10 items. This bounds the allocation in Reset by the record's size.
  if (numXacts < 0 || numItems < 0 || numItems > maxItems ||
      static_cast<size_t>(numItems) > in->Left() / 9) {
    in->Fail("the numbers of transactions and items are out of range");
    return false;
  }
  Reset(numXacts, numItems);
  for (int x = 0; x < numItems; x++) {
    const uint8_t shape = in->U8();
    const int count = in->I32();
    const int setXacts = in->I32();
    if (in->Failed() || shape > 1 ||
        !LoadSet(x, shape == 1, count, setXacts, in)) {
      if (shape > 1) in->Fail("a set has an unknown shape");
      Clear();
      return false;
    }
  }
  return true;
}

bool VerticalForm::LoadSet(Item x, bool dense, int count, int setXacts,
                           ByteReader* in) {
  TidSet& s = items_[x];
  s = TidSet();
  if (in->Failed()) return false;
  // A range of 0 passes only for a sparse set; its numbers would then have to be below 0, so a
  // non-zero count fails further down.
  if (count < 0 || count > numXacts_ ||
      (setXacts != numXacts_ && !(setXacts == 0 && !dense))) {
    in->Fail("a set has a count or a range out of bounds");
    return false;
  }
  if (dense) {
    // In size_t: a record may give a range near the int's limit.
    const size_t words = (static_cast<size_t>(setXacts) + 63) / 64;
    // Dividing what is left avoids an overflow, and testing first means no memory is taken for
    // words the record cannot supply.
    if (words > in->Left() / sizeof(uint64_t)) {
      in->Fail("a bitset runs past the end of the record");
      return false;
    }
    s.bits_.resize(words);
    in->Raw(s.bits_.data(), words * sizeof(uint64_t));
    long ones = 0;
    for (uint64_t w : s.bits_) ones += PopCount(w);
    const size_t spare = words * 64 - static_cast<size_t>(setXacts);
    // With 70 transactions there are 2 words and 58 spare bits, so the last word shifted right by
    // 6 must be 0. The test spare > 0 also avoids a shift by 64, which is undefined.
    if (words > 0 && spare > 0 && (s.bits_.back() >> (64 - spare)) != 0) {
      in->Fail("a bitset has a bit past its last transaction");
      s = TidSet();
      return false;
    }
    if (ones != count) {
      in->Fail("a bitset does not hold its count");
      s = TidSet();
      return false;
    }
  } else {
    if (static_cast<size_t>(count) > in->Left() / sizeof(uint32_t)) {
      in->Fail("a set of transaction numbers runs past the end of the record");
      return false;
    }
    s.tids_.resize(static_cast<size_t>(count));
    in->Raw(s.tids_.data(), s.tids_.size() * sizeof(uint32_t));
    for (size_t k = 0; k < s.tids_.size(); k++) {
      if (s.tids_[k] >= static_cast<uint32_t>(setXacts) ||
          (k > 0 && s.tids_[k] <= s.tids_[k - 1])) {
        in->Fail("transaction numbers out of order or out of range");
        s = TidSet();
        return false;
      }
    }
  }
  // Filled in only after the checks, so a rejected set keeps the defaults of an empty one.
  s.dense_ = dense;
  s.count_ = count;
  s.numXacts_ = setXacts;
  return true;
}

// ---- VerticalBuilder -------------------------------------------------------

VerticalBuilder::VerticalBuilder(int numItems)
    : numItems_(numItems > 0 ? numItems : 0) {}

void VerticalBuilder::Add(const Item* items, int n) {
  // Every call takes a number, even one whose items are all skipped, so numbers keep matching the
  // order of the calls.
  const uint32_t tid = static_cast<uint32_t>(numXacts_++);
  const unsigned numItems = static_cast<unsigned>(numItems_);
  for (int i = 0; i < n; i++) {
    const Item x = items[i];
    // As unsigned, a negative item becomes a huge value and is skipped by the same test.
    if (static_cast<unsigned>(x) >= numItems) continue;
    if (static_cast<size_t>(x) >= tids_.size()) tids_.resize(x + 1);
    Chunks& c = tids_[x];
    // True for a fresh item too, where both are 0. Full chunks are moved, not copied: 50 numbers
    // end as chunks of 16 and 32 with 2 in a third of capacity 64.
    if (c.last.size() == c.last.capacity()) {
      const size_t size = c.last.capacity();
      if (size > 0) c.full.push_back(std::move(c.last));
      c.last = std::vector<uint32_t>();
      c.last.reserve(size == 0 ? kFirstChunk : std::min(2 * size, kMaxChunk));
    }
    c.last.push_back(tid);
    c.total++;
  }
}

void VerticalBuilder::Finish(VerticalForm* form, int minSupport) {
  form->numXacts_ = numXacts_;
  form->items_.assign(tids_.size(), TidSet());
  for (size_t x = 0; x < tids_.size(); x++) {
    Chunks& c = tids_[x];
    TidSet& set = form->items_[x];
    if (c.total < minSupport) {
      set.Begin(0, numXacts_);
    } else {
      set.Begin(c.total, numXacts_);
      for (const std::vector<uint32_t>& chunk : c.full)
        for (uint32_t t : chunk) set.Put(t);
      for (uint32_t t : c.last) set.Put(t);
    }
    // Frees this item's chunks at once, so the numbers exist twice for one item at a time.
    c = Chunks();
  }
  tids_.clear();
  numXacts_ = 0;
}
