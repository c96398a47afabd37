// Seeded pseudo-random sequences that a sampler owns, so that drawing from
// one never disturbs another sampler nor the process's C library generator.
// Each reproduces, number for number, a C library generator after its
// seeding call, so that samples drawn before these classes existed are drawn
// again byte for byte:
//
//   RandomSequence(seed)   random() after srandom(seed), with the default
//                          state of 128 bytes (31 words);
//   Rand48Sequence(seed)   drand48() after srand48(seed).
//
// Both are small values: copying one copies its position, and the copy then
// runs on independently. One object is used by one thread at a time.
#ifndef RANDOM_SEQUENCE_H
#define RANDOM_SEQUENCE_H

#include <cstdint>

// An additive lagged-Fibonacci generator over 31 words of 32 bits,
// x[n] = x[n-31] + x[n-3] (mod 2^32), each output the word shifted right by
// one (31 bits). The 31 words start from the seed by the multiplicative
// congruential recurrence w[i] = 16807 w[i-1] mod (2^31 - 1), and the first
// 310 outputs are thrown away.
class RandomSequence {
 public:
  explicit RandomSequence(unsigned int seed = 1) { Seed(seed); }

  // Restarts the sequence from seed; a seed of 0 is taken as 1.
  void Seed(unsigned int seed);
  // The next number, in [0, 2^31 - 1].
  long Next();

 private:
  static const int kWords = 31;      // the lag of the older term
  static const int kSeparation = 3;  // the lag of the newer term

  uint32_t _words[kWords];
  int _newer;  // the word that receives the next sum
  int _older;  // the word added to it
};

// The 48-bit linear congruential generator
// x[n+1] = (0x5DEECE66D x[n] + 0xB) mod 2^48, started at
// x[0] = (seed mod 2^32) 2^16 + 0x330E; each output is x[n+1] / 2^48.
class Rand48Sequence {
 public:
  explicit Rand48Sequence(long seed) { Seed(seed); }

  // Restarts the sequence from the low 32 bits of seed.
  void Seed(long seed);
  // The next number, uniform in [0, 1), a multiple of 2^-48.
  double NextDouble();

 private:
  uint64_t _x;  // the last state, below 2^48
};

#endif  // RANDOM_SEQUENCE_H
