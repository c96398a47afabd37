// The count a relative support stands for: the decimal number the double
// stands for times the transactions, truncated or rounded up, without the
// error of the doubles' product.
#include <gtest/gtest.h>

#include "support.h"

namespace {

TEST(CountAtSupport, TheDecimalsProductTruncated) {
  struct Case {
    double f;
    long long n;
    int count;
  };
  const Case cases[] = {
      // The product of the doubles falls just below the whole number.
      {0.29, 100, 29},
      {0.69, 10000, 6900},
      {0.57, 10000, 5700},
      // ... or just above it: 0.3333333333333333 x 3 is 0.9999999999999999.
      {0.3333333333333333, 3, 0},
      {0.33333333333333337, 3, 1},
      // Far from a whole number, and whole in both.
      {0.1, 8124, 812},
      {0.8, 3196, 2556},
      {0.35, 1016, 355},
      {0.5, 7, 3},
      {0.25, 400, 100},
      {1.0, 123456, 123456},
      {0.001, 1000, 1},
      {1e-9, 2147483647, 2},
      {0.0, 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f) + " of " + std::to_string(c.n));
    EXPECT_EQ(CountAtSupport(c.f, c.n), c.count);
    // The at-least rule passes one below the product rounded up.
    bool whole = false;
    CountAtSupport(c.f, c.n, &whole);
    const int atLeast = whole && c.count > 0 ? c.count - 1 : c.count;
    EXPECT_EQ(ThresholdAt(SupportRule::kAtLeast, c.f, c.n), atLeast);
    EXPECT_EQ(ThresholdAt(SupportRule::kAboveTruncated, c.f, c.n), c.count);
  }
}

// Whether the decimal product is whole, where the doubles' product is not
// (0.29 x 100) or is only nearly so (1e-9 x 2147483647).
TEST(CountAtSupport, TellsAWholeProduct) {
  struct Case {
    double f;
    long long n;
    bool whole;
  };
  const Case cases[] = {
      {0.29, 100, true},          {0.69, 10000, true},
      {0.1, 8124, false},         {0.5, 7, false},
      {0.25, 400, true},          {1e-9, 2147483647, false},
      {0.3333333333333333, 3, false}, {0.0, 5000, true},
  };
  for (const Case& c : cases) {
    bool whole = !c.whole;
    CountAtSupport(c.f, c.n, &whole);
    EXPECT_EQ(whole, c.whole) << c.f << " of " << c.n;
  }
}

// Every fraction of two and three decimals over every count up to a few
// thousand, many of whose products land on whole numbers: the count is the
// integer quotient.
TEST(CountAtSupport, EveryShortDecimalAgainstIntegers) {
  for (int digits : {100, 1000}) {
    for (int k = 1; k <= digits; k++) {
      const double f = static_cast<double>(k) / digits;
      for (long long n = 1; n <= 3000; n += (digits == 100 ? 1 : 7)) {
        ASSERT_EQ(CountAtSupport(f, n), static_cast<int>(k * n / digits))
            << k << "/" << digits << " of " << n;
        // At least f: count >= ceil(k n / digits), so it passes one less.
        const long long ceiling = (k * n + digits - 1) / digits;
        ASSERT_EQ(ThresholdAt(SupportRule::kAtLeast, f, n), ceiling - 1)
            << k << "/" << digits << " of " << n;
      }
    }
  }
}

}  // namespace
