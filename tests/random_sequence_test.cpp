// The samplers' own generators against the C library's, which they must
// reproduce number for number: the C library is the oracle here.
#include "random_sequence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const int kDraws = 300000;

// Seeds at the edges of the seeding: 0 (taken as 1), small ones, the
// largest below 2^31 - 1, the modulus itself and seeds read as negative
// 32-bit numbers.
const unsigned int kRandomSeeds[] = {0u,          1u,          2u,
                                     5u,          42u,         9999u,
                                     123456789u,  2147483646u, 2147483647u,
                                     2147483648u, 3000000000u, 4294967295u};

// Seeds of srand48 take the low 32 bits of a long: negative and wide ones
// are cut as it cuts them.
const long kRand48Seeds[] = {0L, 1L, 3L, 9999L, -1L, -123456789L,
                             2147483648L, 4294967296L + 5L};

}  // namespace

TEST(RandomSequence, MatchesRandomAfterSrandomForEverySeed) {
  for (unsigned int seed : kRandomSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    srandom(seed);
    RandomSequence sequence(seed);
    int k = 0;
    while (k < kDraws && sequence.Next() == random()) k++;
    EXPECT_EQ(k, kDraws) << "first difference at draw " << k;
  }
}

TEST(RandomSequence, SeedRestartsWhereverTheSequenceIs) {
  RandomSequence sequence(7);
  for (int k = 0; k < 1000; k++) sequence.Next();
  for (unsigned int seed : {7u, 11u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    sequence.Seed(seed);
    srandom(seed);
    int k = 0;
    while (k < 5000 && sequence.Next() == random()) k++;
    EXPECT_EQ(k, 5000) << "first difference at draw " << k;
  }
}

TEST(Rand48Sequence, MatchesDrand48AfterSrand48ForEverySeed) {
  for (long seed : kRand48Seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    srand48(seed);
    Rand48Sequence sequence(seed);
    int k = 0;
    while (k < kDraws && sequence.NextDouble() == drand48()) k++;
    EXPECT_EQ(k, kDraws) << "first difference at draw " << k;
  }
}

TEST(Rand48Sequence, SeedRestartsWhereverTheSequenceIs) {
  Rand48Sequence sequence(3);
  for (int k = 0; k < 1000; k++) sequence.NextDouble();
  sequence.Seed(3);
  srand48(3);
  for (int k = 0; k < 5000; k++)
    ASSERT_EQ(sequence.NextDouble(), drand48()) << k;
}
