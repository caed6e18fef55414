// Independence: the Wald-Wolfowitz serial test and the lag-1 correlation.
//
// Both are computed on the values scaled by a power of two (exact) and centred
// at their mean.  Centring at m changes the circular statistic by a constant:
// R(x) = R(x - m) + 2 m sum(x - m) + n m^2, the same for every order of the
// values (each value has two neighbours on the circle), so E[R] moves by the
// same constant, Var[R] is unchanged and z is the same; the centred values
// keep the digits that R - E[R] would lose on values far from zero.
#include <cmath>

#include "screening/internal.h"

namespace freqan::screening {
namespace {

// The power sums s1..s4 of the centred values d and their circular statistic.
struct Centred {
  double m = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, r = 0;
  double mean = 0, variance = 0;  // of r over the orders (Wald and Wolfowitz 1943)
};

Centred centred(std::span<const double> y) {
  Centred c;
  const size_t n = y.size();
  c.m = mean_of(y);
  for (size_t i = 0; i < n; ++i) {
    const double d = y[i] - c.m, d2 = d * d;
    c.s1 += d;
    c.s2 += d2;
    c.s3 += d2 * d;
    c.s4 += d2 * d2;
    c.r += d * (y[(i + 1) % n] - c.m);
  }
  // Wald and Wolfowitz (1943): the permutation mean and variance of R in the
  // power sums of the sample.
  const double nn = static_cast<double>(n), s1 = c.s1, s2 = c.s2;
  c.mean = (s1 * s1 - s2) / (nn - 1);
  c.variance = (s2 * s2 - c.s4) / (nn - 1) +
               (s1 * s1 * s1 * s1 - 4 * s1 * s1 * s2 + 4 * s1 * c.s3 + s2 * s2 - 2 * c.s4) /
                   ((nn - 1) * (nn - 2)) -
               c.mean * c.mean;
  return c;
}

// Below this share of s2^2 the variance of R is rounding error: R does not
// depend on the order (n = 3, or all values but one equal), or so little that
// R - E[R] would be noise.
constexpr double kNoVariance = 1e-12;

}  // namespace

SerialMoments wald_wolfowitz_moments(std::span<const double> x) {
  const Scaled s = scaled(x);
  const Centred c = centred(s.y);
  const double n = static_cast<double>(x.size());
  const double mean = c.mean + 2 * c.m * c.s1 + n * c.m * c.m;
  return {std::ldexp(mean, 2 * s.exponent), std::ldexp(c.variance, 4 * s.exponent)};
}

WaldWolfowitz wald_wolfowitz(std::span<const double> x, Notices& notices) {
  const Scaled s = scaled(x);
  const size_t n = x.size();
  double r = 0;
  for (size_t i = 0; i < n; ++i) r += s.y[i] * s.y[(i + 1) % n];
  WaldWolfowitz ww;
  const double statistic = std::ldexp(r, 2 * s.exponent);
  if (std::isfinite(statistic)) {
    ww.statistic = statistic;
  } else {
    notices.push_back("Wald-Wolfowitz: the statistic is too large to represent");
  }
  if (all_equal(x)) {
    notices.push_back("Wald-Wolfowitz: all values are equal, so there is no test");
    return ww;
  }
  const Centred c = centred(s.y);
  if (!(c.variance > kNoVariance * c.s2 * c.s2)) {
    notices.push_back(n == 3 ? "Wald-Wolfowitz: with three values every order gives the same "
                               "statistic, so there is no test"
                             : "Wald-Wolfowitz: the statistic (almost) does not depend on the "
                               "order of these values, so there is no test");
    return ww;
  }
  ww.z = (c.r - c.mean) / std::sqrt(c.variance);
  ww.p_value = two_sided_p(*ww.z);
  return ww;
}

Lag1 lag1(std::span<const double> x, Notices& notices) {
  const size_t n = x.size();
  const double nn = static_cast<double>(n);
  Lag1 out;
  // Anderson (1942): r is about normal with mean -1/(n - 1) and variance
  // (n - 2)/(n - 1)^2 for independent values.
  out.lower = (-1 - 1.96 * std::sqrt(nn - 2)) / (nn - 1);
  out.upper = (-1 + 1.96 * std::sqrt(nn - 2)) / (nn - 1);
  if (all_equal(x)) {
    notices.push_back("Lag-1 correlation: all values are equal, so it is not defined");
    return out;
  }
  const Scaled s = scaled(x);
  const double m = mean_of(s.y);
  double cross = 0, squares = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = s.y[i] - m;
    squares += d * d;
    if (i + 1 < n) cross += d * (s.y[i + 1] - m);
  }
  out.r = (cross / (nn - 1)) / (squares / nn);
  return out;
}

}  // namespace freqan::screening
