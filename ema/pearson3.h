// The Pearson type III distribution of the logarithms, by its moments
// (mean, variance, skew): distribution function, quantile and the moments of
// the distribution restricted to an interval, the pieces of the expected
// moments.  With skew g != 0 it is the gamma distribution of shape
// alpha = 4/g^2 (Boost.Math), scaled and shifted to the mean and variance
// (upper-bounded when g < 0); for |g| below kNormalSkew the normal
// distribution, from which it then differs by less than 1e-6 standard
// deviations.
#pragma once

#include <array>

namespace freqan::ema {

inline constexpr double kNormalSkew = 1e-5;

// Mean, variance and skew (central moments 1-3 in the Bulletin's sense).
struct P3 {
  double mean = 0, variance = 1, skew = 0;
};

// P[X <= x].
double p3_cdf(const P3& m, double x);
// The value of non-exceedance probability p; q = 1 - p, given separately to
// keep the digits of an upper tail.  Returns the support's end for p = 0 or
// q = 0 (infinite where unbounded).
double p3_quantile(const P3& m, double p, double q);

// E[(X - mean)^k | a < X < b], k = 0..K (index k; [0] = 1), and P[a < X < b]
// in `probability`.  When the interval has probability 0 (off the support)
// the moments are those of a point at the end nearer the mean.
template <int K>
struct Truncated {
  std::array<double, K + 1> central{};
  double probability = 0;
};
template <int K>
Truncated<K> p3_truncated(const P3& m, double a, double b);

}  // namespace freqan::ema
