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

// Wichura (1988), algorithm AS 241 (PPND16).
double normal_quantile(double p, double q) {
  const double h = p - 0.5;
  if (std::fabs(h) <= 0.425) {
    const double r = 0.180625 - h * h;
    return h *
           (((((((r * 2509.0809287301226727 + 33430.575583588128105) * r + 67265.770927008700853) *
                    r +
                45921.953931549871457) *
                   r +
               13731.693765509461125) *
                  r +
              1971.5909503065514427) *
                 r +
             133.14166789178437745) *
                r +
            3.387132872796366608) /
           (((((((r * 5226.495278852545925 + 28729.085735721942674) * r + 39307.89580009271061) *
                    r +
                21213.794301586595867) *
                   r +
               5394.1960214247511077) *
                  r +
              687.1870074920579083) *
                 r +
             42.313330701600911252) *
                r +
            1.0);
  }
  double r = std::sqrt(-std::log(h < 0 ? p : q));
  double val;
  if (r <= 5.0) {
    r -= 1.6;
    val = (((((((r * 7.7454501427834140764e-4 + 0.0227238449892691845833) * r +
                0.24178072517745061177) *
                   r +
               1.27045825245236838258) *
                  r +
              3.64784832476320460504) *
                 r +
             5.7694972214606914055) *
                r +
            4.6303378461565452959) *
               r +
           1.42343711074968357734) /
          (((((((r * 1.05075007164441684324e-9 + 5.475938084995344946e-4) * r +
                0.0151986665636164571966) *
                   r +
               0.14810397642748007459) *
                  r +
              0.68976733498510000455) *
                 r +
             1.6763848301838038494) *
                r +
            2.05319162663775882187) *
               r +
           1.0);
  } else {
    r -= 5.0;
    val = (((((((r * 2.01033439929228813265e-7 + 2.71155556874348757815e-5) * r +
                0.0012426609473880784386) *
                   r +
               0.026532189526576123093) *
                  r +
              0.29656057182850489123) *
                 r +
             1.7848265399172913358) *
                r +
            5.4637849111641143699) *
               r +
           6.6579046435011037772) /
          (((((((r * 2.04426310338993978564e-15 + 1.4215117583164458887e-7) * r +
                1.8463183175100546818e-5) *
                   r +
               7.868691311456132591e-4) *
                  r +
              0.0148753612908506148525) *
                 r +
             0.13692988092273580531) *
                r +
            0.59983220655588793769) *
               r +
           1.0);
  }
  return h < 0 ? -val : val;
}

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double kite_factor(double z, double k) {
  const double a = z * z - 1;
  return z + a * k + (z * z * z - 6 * z) * k * k / 3 - a * k * k * k + z * k * k * k * k +
         k * k * k * k * k / 3;
}

// Below this skewness the Cornish-Fisher expansion of the gamma quantile to
// the order k^2 (k = g/6) is exact to about 1e-12 (its error is of the order
// k^3 z^3), while the gamma inversion loses digits for shapes 4/g^2 beyond
// about 1e8.
constexpr double kSmallSkew = 3e-4;

double pearson3_factor(double g, double p, double q) {
  if (!(std::fabs(g) >= kSmallSkew)) {
    const double z = normal_quantile(p, q), k = g / 6;
    return z + (z * z - 1) * k + (z * z - 7) * z * k * k / 4;
  }
  if (g < 0) return -pearson3_factor(-g, q, p);
  const double a = 4 / (g * g);
  const double x = p <= 0.5 ? boost::math::gamma_p_inv(a, p, QuietPolicy())
                            : boost::math::gamma_q_inv(a, q, QuietPolicy());
  return (x - a) * g / 2;  // (x - a) / sqrt(a)
}

double pearson3_cdf(double g, double k) {
  if (std::fabs(g) < kSmallSkew) return normal_cdf(k - (k * k - 1) * g / 6);
  // The gamma variate a + k sqrt(a) (for g < 0 that of the mirrored variable
  // at -k, whose upper tail is this one's lower tail).
  const double a = 4 / (g * g), x = a + 2 * k / g;
  if (g > 0) return x <= 0 ? 0.0 : boost::math::gamma_p(a, x, QuietPolicy());
  return x <= 0 ? 1.0 : boost::math::gamma_q(a, x, QuietPolicy());
}

// In terms of r_j = Gamma(1 + j c) / Gamma(1 + c)^j, which keeps the small-c
// end (where the moments nearly cancel) accurate.
double et3_skewness(double c) {
  const double l1 = std::lgamma(1 + c);
  const double e2 = std::expm1(std::lgamma(1 + 2 * c) - 2 * l1);
  const double e3 = std::expm1(std::lgamma(1 + 3 * c) - 3 * l1);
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
