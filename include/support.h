// The count a relative support stands for over a number of transactions.
#ifndef SUPPORT_H
#define SUPPORT_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// f x n truncated toward zero, where f is the decimal number the double
// stands for (the shortest text that reads back as it): 0.29 of 100 is 29,
// though the product of the two doubles is 28.999999999999996. A product
// far from a whole number is truncated as it is; one close to a whole
// number is settled on the decimal digits, in integers.
// *whole (when given) tells whether the decimal product is a whole number.
// REQUIRES: 0 <= f and f x n below 2^31.
inline int CountAtSupport(double f, long long n, bool* whole = nullptr) {
  const double p = f * static_cast<double>(n);
  const double below = std::floor(p);
  if (p - below > 1e-6 && below + 1 - p > 1e-6) {
    if (whole != nullptr) *whole = false;
    return static_cast<int>(below);
  }
  // The shortest decimal form, d.ddd...e<exp>.
  char text[40];
  int digits = 1;
  for (; digits <= 17; digits++) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, f);
    if (std::strtod(text, nullptr) == f) break;
  }
  if (digits > 17) digits = 17;
  unsigned long long mantissa = 0;
  const char* c = text;
  for (; *c != '\0' && *c != 'e'; c++)
    if (*c >= '0' && *c <= '9')
      mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0');
  const int exponent = *c == 'e' ? std::atoi(c + 1) : 0;
  // f = mantissa x 10^(exponent - digits + 1).
  int scale = exponent - (digits - 1);
  unsigned __int128 value =
      static_cast<unsigned __int128>(mantissa) * static_cast<unsigned long long>(n);
  bool exact = true;
  for (; scale > 0; scale--) value *= 10;
  for (; scale < 0 && value > 0; scale++) {
    if (value % 10 != 0) exact = false;
    value /= 10;
  }
  if (whole != nullptr) *whole = exact;
  return static_cast<int>(value);
}

// How a relative support f over n transactions makes an itemset frequent.
// Either way an itemset is frequent when its count passes (is above) the
// threshold ThresholdAt gives.
enum class SupportRule : unsigned char {
  // count > f x n truncated: the rule of the window, the maintenance and a
  // store made by the programs.
  kAboveTruncated = 0,
  // count >= f x n rounded up, that is support at least f: the rule of a
  // store made from Python.
  kAtLeast = 1,
};

// The count an itemset must pass under rule: f x n truncated, or one below
// f x n rounded up.
inline int ThresholdAt(SupportRule rule, double f, long long n) {
  bool whole = false;
  const int truncated = CountAtSupport(f, n, &whole);
  return rule == SupportRule::kAtLeast && whole && truncated > 0
             ? truncated - 1
             : truncated;
}

#endif  // SUPPORT_H
