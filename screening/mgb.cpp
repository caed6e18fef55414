// The p-value of the multiple Grubbs-Beck statistic (Cohn, England,
// Berenbrock, Mason, Stedinger and Lamontagne 2013, Water Resour. Res. 49,
// 5047-5058, appendix).
//
// For n independent standard normal values (the statistic does not depend on
// the mean and scale) with order statistics X_(1) <= ... <= X_(n), let M and
// S^2 be the mean and variance (divisor n' - 1) of the n' = n - k values above
// X_(k), and eta the observed (x_(k) - M)/S.  The p-value is
// P[(X_(k) - M)/S <= eta], found in two steps:
//  1. Given X_(k) = z, the n' larger values are independent normal values
//     truncated below at z.  From the moments of that truncated normal, S^2
//     is taken as a scaled chi-square with the same mean and variance, and
//     M as normal, split into lambda S and a part uncorrelated with S
//     (Cohn et al.'s orthogonalisation).  The event z - M <= eta S is then
//     the upper tail of a non-central t variate.
//  2. That conditional probability is integrated over the distribution of
//     the k-th order statistic.
#include <algorithm>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <stdexcept>

#include "laws/special.h"
#include "screening/internal.h"

namespace freqan::screening {
namespace {

constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr double kLogSqrt2Pi = 0.91893853320467274178;

// log Phi(z), accurate in both tails.
double log_normal_cdf(double z) {
  return z < 0 ? std::log(0.5 * std::erfc(-z * kInvSqrt2))
               : std::log1p(-0.5 * std::erfc(z * kInvSqrt2));
}

// The mean and central moments 2..4 of a standard normal variate truncated
// below at z (Johnson, Kotz and Balakrishnan 1994,
// ch. 13).  The raw
// moments follow from E[X^j] = (j - 1) E[X^(j-2)] + z^(j-1) h, h = phi(z)/Q(z)
// (integration by parts); above z = 0 those of X - z are used instead, which
// are small there and keep the digits of the central moments.
struct Truncated {
  double mean = 0, mu2 = 0, mu3 = 0, mu4 = 0;
};

Truncated truncated_moments(double z) {
  const double h = std::exp(-0.5 * z * z - kLogSqrt2Pi) / (0.5 * std::erfc(z * kInvSqrt2));
  double a1, a2, a3, a4;
  if (z <= 0) {
    a1 = h;
    a2 = 1 + z * h;
    a3 = 2 * a1 + z * z * h;
    a4 = 3 * a2 + z * z * z * h;
  } else {  // E[Y^(j+1)] = j E[Y^(j-1)] - z E[Y^j] for Y = X - z
    a1 = h - z;
    a2 = 1 - z * a1;
    a3 = 2 * a1 - z * a2;
    a4 = 3 * a2 - z * a3;
  }
  Truncated t;
  t.mean = h;
  t.mu2 = a2 - a1 * a1;
  t.mu3 = a3 - 3 * a1 * a2 + 2 * a1 * a1 * a1;
  t.mu4 = a4 - 4 * a1 * a3 + 6 * a1 * a1 * a2 - 3 * a1 * a1 * a1 * a1;
  return t;
}

// Given X_(k) = z, the event z - M <= eta S as the upper tail of a
// non-central t variate T(nu, delta) >= q.
struct Conditional {
  bool ok = false;  // false only far outside the range of z used
  double nu = 0, delta = 0, q = 0;
  double mean_root = 0;  // E[sqrt(chi2_nu / nu)]
};

Conditional conditional(int kept, double eta, double z) {
  const Truncated t = truncated_moments(z);
  const double m = kept;
  // Moments of the sample mean M and variance S^2 of m values, the standard
  // results in the central moments (e.g. Kendall and Stuart 1977, ch. 10).
  const double var_mean = t.mu2 / m;
  const double var_s2 = t.mu4 / m - t.mu2 * t.mu2 * (m - 3) / (m * (m - 1));
  const double cov_mean_s2 = t.mu3 / m;
  const double resid = var_mean - cov_mean_s2 * cov_mean_s2 / var_s2;
  Conditional c;
  if (!(t.mu2 > 0 && var_s2 > 0 && resid > 0)) return c;
  // S^2 ~ mu2 chi2_nu / nu with the variance of S^2: nu = 2 mu2^2 / Var S^2.
  c.nu = 2 * t.mu2 * t.mu2 / var_s2;
  const double sd = std::sqrt(t.mu2);
  c.mean_root =
      std::sqrt(2 / c.nu) / boost::math::tgamma_delta_ratio(c.nu / 2, 0.5, laws::QuietPolicy());
  // M = mean + lambda (S - E S) + e with e uncorrelated with S.  lambda and
  // Var e are those of the regression of M on S^2 (exact in the moments),
  // carried to S by S^2 - mu2 ~ 2 sd (S - sd).
  const double lambda = 2 * sd * cov_mean_s2 / var_s2;
  const double sd_e = std::sqrt(resid);
  // z - M <= eta S  <=>  (e + mean - lambda E S - z)/sd_e >= -(eta + lambda) S / sd_e,
  // and Z / sqrt(chi2_nu / nu) with Z ~ N(delta, 1) is non-central t.
  c.delta = (t.mean - lambda * sd * c.mean_root - z) / sd_e;
  c.q = -(eta + lambda) * sd / sd_e;
  c.ok = std::isfinite(c.nu) && std::isfinite(c.delta) && std::isfinite(c.q);
  return c;
}

// P[T >= q], or P[T < q] when `lower`.
double tail(const Conditional& c, bool lower) {
  if (!c.ok) return lower ? 1 : 0;
  const boost::math::non_central_t_distribution<double, laws::QuietPolicy> law(c.nu, c.delta);
  const double p =
      lower ? boost::math::cdf(law, c.q) : boost::math::cdf(boost::math::complement(law, c.q));
  return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

// The normal score of P[T >= q] when sqrt(chi2_nu / nu) is taken as normal
// with its mean and variance: cheap, and within a few units of the exact
// score, enough to find where the exact tail is negligible.
double rough_score(const Conditional& c) {
  if (!c.ok) return 0;
  const double var_root = std::max(0.0, 1 - c.mean_root * c.mean_root);
  return (c.delta - c.q * c.mean_root) / std::sqrt(1 + c.q * c.q * var_root);
}

// log density of the k-th smallest of n standard normal values (David and
// Nagaraja 2003, sec. 2.1).
struct OrderStatistic {
  int n, k;
  double log_c;
  OrderStatistic(int n_, int k_) : n(n_), k(k_) {
    log_c = std::lgamma(n + 1.0) - std::lgamma(double(k)) - std::lgamma(n + 1.0 - k);
  }
  double log_density(double z) const {
    double v = log_c + (n - k) * log_normal_cdf(-z) - 0.5 * z * z - kLogSqrt2Pi;
    if (k > 1) v += (k - 1) * log_normal_cdf(z);
    return v;
  }
};

// Where the density has fallen by e^-40 from its value near the mode (the
// mass beyond is below 1e-16): stepping outward, then halving the last step.
double edge(const OrderStatistic& os, double from, double step, double floor) {
  double inside = from, outside = from + step;
  while (os.log_density(outside) > floor && std::fabs(outside) < 38) {
    inside = outside;
    outside += step;
  }
  for (int i = 0; i < 8; ++i) {
    const double mid = 0.5 * (inside + outside);
    (os.log_density(mid) > floor ? inside : outside) = mid;
  }
  return outside;
}

// Relative tolerance of the adaptive Gauss-Kronrod rule.  Its error estimate
// |K15 - G7| overstates the error of K15 by orders of magnitude here: 1e-4
// gives p-values within 1e-7 (relative) of those at 1e-10, over n = 3..200,
// k = 1..n/2 and eta = -10..-0.3, at a quarter of the cost.
constexpr double kTolerance = 1e-4;
// Beyond this normal score the conditional tail is taken as 1 (on the left)
// or 0 (on the right), after an exact check against kNegligible.
constexpr double kRoughEdge = 10, kNegligible = 1e-14;

// P[X_(k) <= a] = I_Phi(a)(k, n + 1 - k), from the side that keeps its digits.
double order_cdf(int n, int k, double a) {
  const double lower = 0.5 * std::erfc(-a * kInvSqrt2), upper = 0.5 * std::erfc(a * kInvSqrt2);
  const laws::QuietPolicy quiet;
  return lower < 0.5 ? boost::math::ibeta(double(k), n + 1.0 - k, lower, quiet)
                     : boost::math::ibetac(n + 1.0 - k, double(k), upper, quiet);
}

}  // namespace

double mgb_p_value(int n, int k, double eta) {
  if (k < 1 || n - k < 2 || !std::isfinite(eta))
    throw std::invalid_argument("mgb_p_value: needs 1 <= k, n - k >= 2 and a finite eta");
  const OrderStatistic os(n, k);
  // Blom's plotting position puts the mode within a fraction of the spread.
  const double pk = (k - 0.375) / (n + 0.25);
  const double mode = laws::normal_quantile(pk, 1 - pk);
  const double floor = os.log_density(mode) - 40;
  // The spread of X_(k), sqrt(pk (1 - pk) / n) / phi(mode), halved: the step.
  const double spread = std::sqrt(pk * (1 - pk) / n) / std::exp(-0.5 * mode * mode - kLogSqrt2Pi);
  const double step = std::min(0.5, 0.5 * spread);
  const double lo = edge(os, mode, -step, floor), hi = edge(os, mode, step, floor);
  // The conditional tail falls from 1 to 0 as z grows, often within a small
  // part of [lo, hi]: left of `a` it is 1 (the integral there is P[X_(k) <=
  // a]), right of `b` it is 0.
  const int kept = n - k;
  double a = lo, b = hi;
  while (a + step < hi && rough_score(conditional(kept, eta, a + step)) > kRoughEdge) a += step;
  while (a > lo && tail(conditional(kept, eta, a), true) > kNegligible) a = std::max(lo, a - step);
  while (b - step > a && rough_score(conditional(kept, eta, b - step)) < -kRoughEdge) b -= step;
  while (b < hi && tail(conditional(kept, eta, b), false) > kNegligible) b = std::min(hi, b + step);
  auto integrand = [&](double z) {
    return std::exp(os.log_density(z)) * tail(conditional(kept, eta, z), false);
  };
  double error = 0;
  const double p = (a > lo ? order_cdf(n, k, a) : 0.0) +
                   (b > a ? boost::math::quadrature::gauss_kronrod<double, 15>::integrate(
                                integrand, a, b, 12, kTolerance, &error)
                          : 0.0);
  return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 1.0;
}

}  // namespace freqan::screening
