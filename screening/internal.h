// Shared pieces of the screening sources (not part of its interface).
#pragma once

#include <array>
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

// The multiple Grubbs-Beck p-value by its first evaluation (adaptive
// Gauss-Kronrod over z of Boost's series for the non-central t): 30 times
// slower than mgb_p_value, kept as the tests' reference.
double mgb_p_value_reference(int n, int k, double eta);
// mgb_p_value's evaluation to an absolute error budget of kRoughBudget (its
// error against mgb_p_value is measured by the tests well below
// kRoughMargin): enough to tell on which side of a level the p-value lies
// when it is more than kRoughMargin away from it, at a fraction of the cost.
inline constexpr double kRoughBudget = 1e-4;
inline constexpr double kRoughMargin = 1e-3;
double mgb_p_value_rough(int n, int k, double eta);
// Of mgb_p_value's evaluation, for the tests: P[T >= q] (P[T < q] when
// `lower`) for T non-central t with nu degrees of freedom and non-centrality
// delta, to an absolute error below eps (at least 1e-11) by its fixed rules
// (by Boost's series for nu < 10); and the nodes' (u, weight) pairs of its
// Gauss rule for the weight Phi(-sqrt(u)) on u > 0, 1 to 14 nodes.
double mgb_noncentral_t_tail(double nu, double delta, double q, bool lower, double eps);
std::vector<std::array<double, 2>> mgb_tail_rule(int nodes);

}  // namespace freqan::screening
