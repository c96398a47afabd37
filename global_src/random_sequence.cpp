#include "random_sequence.h"

namespace {

// One step of w -> 16807 w mod (2^31 - 1) by Schrage's method, which keeps
// every product below 2^31. The first w is the seed read as a signed 32-bit
// number; a negative one (a seed of 2^31 or more) is stepped as it stands,
// not reduced first, as the sequence to be reproduced does.
int64_t MinimalStandardStep(int64_t w) {
  const int64_t kModulus = 2147483647;  // 2^31 - 1
  const int64_t kQuotient = 127773;     // kModulus / 16807
  const int64_t kRemainder = 2836;      // kModulus % 16807
  int64_t next = 16807 * (w % kQuotient) - kRemainder * (w / kQuotient);
  return next < 0 ? next + kModulus : next;
}

}  // namespace

// ---- RandomSequence ----------------------------------------------------------

void RandomSequence::Seed(unsigned int seed) {
  if (seed == 0) seed = 1;
  int64_t w = static_cast<int32_t>(seed);  // see MinimalStandardStep
  _words[0] = seed;
  for (int i = 1; i < kWords; i++) {
    w = MinimalStandardStep(w);
    _words[i] = static_cast<uint32_t>(w);
  }
  _newer = kSeparation;
  _older = 0;
  // The first outputs still show the congruential start: they are skipped.
  for (int k = 0; k < 10 * kWords; k++) Next();
}

long RandomSequence::Next() {
  _words[_newer] += _words[_older];
  const long result = static_cast<long>(_words[_newer] >> 1);
  _newer = _newer + 1 == kWords ? 0 : _newer + 1;
  _older = _older + 1 == kWords ? 0 : _older + 1;
  return result;
}

// ---- Rand48Sequence ----------------------------------------------------------

namespace {

const uint64_t kMask48 = (uint64_t{1} << 48) - 1;
const uint64_t kMultiplier = 0x5DEECE66DULL;
const uint64_t kIncrement = 0xB;
const double kTwoToMinus48 = 1.0 / 281474976710656.0;  // 2^-48

}  // namespace

void Rand48Sequence::Seed(long seed) {
  const uint64_t low32 = static_cast<uint64_t>(seed) & 0xFFFFFFFFULL;
  _x = (low32 << 16) | 0x330E;
}

double Rand48Sequence::NextDouble() {
  _x = (kMultiplier * _x + kIncrement) & kMask48;
  // 48 bits fit a double's mantissa: the product is exact.
  return static_cast<double>(_x) * kTwoToMinus48;
}
