// Shared pieces of the screening sources (not part of its interface).
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "screening/screening.h"

namespace freqan::screening {

// Two-sided p-value of a standard normal score.
inline double two_sided_p(double z) { return std::erfc(std::fabs(z) * 0.70710678118654752440); }

// The values scaled by a power of two (exact) so that the largest magnitude
// lies in [0.5, 1): products and sums of squares then neither overflow nor
// underflow.  `exponent` undoes it: x = ldexp(y, exponent).
struct Scaled {
  std::vector<double> y;
  int exponent = 0;
};
Scaled scaled(std::span<const double> x);

// Mean by two passes (the second corrects the first for its rounding).
double mean_of(std::span<const double> x);

// How a value is named in the results: its label, or "#i" (1-based position)
// when it has none.
std::string name_of(std::span<const std::string> labels, size_t index);

// True when all values are equal.
bool all_equal(std::span<const double> x);

}  // namespace freqan::screening
