// Sound numerics of the companion: two-pass moments, the normal quantile,
// the Pearson type 3 factor, the ET3 moment equation, and the legacy
// approximations evaluated in double precision for the disagreement check.
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <cstdint>

#include "companion/internal.h"

namespace freqan::companion {

Moments moments(std::span<const double> v) {
  Moments m;
  const size_t n = v.size();
  if (n < 3) return m;
  Sum total;
  for (double x : v) total.add(x);
  m.mean = total.value() / static_cast<double>(n);
  Sum d2, d3;
  for (double x : v) {
    const double d = x - m.mean;
    d2.add(d * d);
    d3.add(d * d * d);
  }
  const double nn = static_cast<double>(n);
  const double ss = d2.value();
  if (!(ss > 0) || !std::isfinite(ss)) return m;
  m.sd1 = std::sqrt(ss / nn);
  m.sd2 = std::sqrt(ss / (nn - 1));
  m.skew = nn * d3.value() / ((nn - 1) * (nn - 2)) / (m.sd2 * m.sd2 * m.sd2);
  m.ok = std::isfinite(m.skew);
  return m;
}

double kite_factor(double z, double k) {
  const double a = z * z - 1;
  return z + a * k + (z * z * z - 6 * z) * k * k / 3 - a * k * k * k + z * k * k * k * k +
         k * k * k * k * k / 3;
}

// In terms of r_j = Gamma(1 + j c) / Gamma(1 + c)^j, which keeps the small-c
// end (where the moments nearly cancel) accurate.
double et3_skewness(double c) {
  const double l1 = laws::log_gamma(1 + c);
  const double e2 = std::expm1(laws::log_gamma(1 + 2 * c) - 2 * l1);
  const double e3 = std::expm1(laws::log_gamma(1 + 3 * c) - 3 * l1);
  return (e3 - 3 * e2) / (e2 * std::sqrt(e2));
}

std::optional<double> et3_exponent(double g) {
  // The skewness of W^c grows with c from about -1.1395 (c -> 0).
  const double lo = et3_skewness(kEt3MinC), hi = et3_skewness(kEt3MaxC);
  if (!(g >= lo && g <= hi)) return std::nullopt;
  if (g == lo) return kEt3MinC;
  if (g == hi) return kEt3MaxC;
  std::uintmax_t iterations = 200;
  const auto root = boost::math::tools::toms748_solve(
      [g](double c) { return et3_skewness(c) - g; }, kEt3MinC, kEt3MaxC, lo - g, hi - g,
      boost::math::tools::eps_tolerance<double>(50), iterations, QuietPolicy());
  return (root.first + root.second) / 2;
}

// Abramowitz and Stegun 26.2.23, as the report computes its factors (its
// upper-tail branch: every return period is 2 or more).
double legacy_normal_factor(int return_period) {
  const double q = 1.0 / return_period;
  const double t = std::sqrt(std::log(1 / (q * q)));
  return t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                 (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
}

}  // namespace freqan::companion
