// Pearson type III by its moments.  The skewed case works with the standard
// gamma variate Y of shape alpha = 4/g^2 and its standardized form
// S = (Y - alpha)/sqrt(alpha) (mean 0, variance 1, skew 2/sqrt(alpha) = |g|):
// X = mean + sign(g) sigma S.
//
// Moments of S restricted to (s1, s2) come from the recurrence
//   E[S^(k+1)] = k E[S^(k-1)] + (k/sqrt(alpha)) E[S^k]
//                - [sqrt(alpha) f_(alpha+1)(y) s^k] from s1 to s2 / P,
// with y = alpha + sqrt(alpha) s and f_a the gamma density of shape a
// (integration by parts of (y - alpha) f_alpha(y) = -d/dy[y f_alpha(y)],
// and y f_alpha(y) = alpha f_(alpha+1)(y)).  As alpha grows it becomes the
// recurrence of the truncated normal, so the moments keep their digits at
// small skews, where sums of raw gamma moments about the origin cancel.
#include "ema/pearson3.h"

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

#include "laws/special.h"

namespace freqan::ema {
namespace {

using laws::QuietPolicy;
constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr double kInvSqrt2Pi = 0.39894228040143267794;

double sign_of(double g) { return g < 0 ? -1.0 : 1.0; }
bool is_normal(const P3& m) { return std::fabs(m.skew) < kNormalSkew; }

// The standardized variable behind X, its shape and its distribution.
struct Standard {
  double alpha = 0, root = 0;  // root = sqrt(alpha); 0 for the normal case
  bool normal = true;
};

Standard standard(const P3& m) {
  Standard s;
  s.normal = is_normal(m);
  if (!s.normal) {
    s.alpha = 4 / (m.skew * m.skew);
    s.root = std::sqrt(s.alpha);
  }
  return s;
}

// P[S <= s] and P[S > s].
struct Tails {
  double lower = 0, upper = 0;
};

Tails tails(const Standard& st, double s) {
  if (s == -std::numeric_limits<double>::infinity()) return {0, 1};
  if (s == std::numeric_limits<double>::infinity()) return {1, 0};
  if (st.normal) {
    return {0.5 * std::erfc(-s * kInvSqrt2), 0.5 * std::erfc(s * kInvSqrt2)};
  }
  const double y = st.alpha + st.root * s;
  if (y <= 0) return {0, 1};
  return {boost::math::gamma_p(st.alpha, y, QuietPolicy()),
          boost::math::gamma_q(st.alpha, y, QuietPolicy())};
}

// sqrt(alpha) f_(alpha+1)(y): the density of S times (1 + s/sqrt(alpha)),
// the normal density in the normal case; 0 at the ends of the support.
double boundary_density(const Standard& st, double s) {
  if (!std::isfinite(s)) return 0;
  if (st.normal) return kInvSqrt2Pi * std::exp(-0.5 * s * s);
  const double y = st.alpha + st.root * s;
  if (y <= 0) return 0;
  return st.root * boost::math::gamma_p_derivative(st.alpha + 1, y, QuietPolicy());
}

}  // namespace

double p3_cdf(const P3& m, double x) {
  const double sigma = std::sqrt(m.variance);
  const double g = sign_of(m.skew);
  const Standard st = standard(m);
  const double s = g * (x - m.mean) / sigma;
  const Tails t = tails(st, s);
  return g > 0 ? t.lower : t.upper;
}

double p3_quantile(const P3& m, double p, double q) {
  const double sigma = std::sqrt(m.variance);
  const double g = sign_of(m.skew);
  const Standard st = standard(m);
  // For g < 0 the non-exceedance probability of X is the exceedance one of S.
  const double ps = g > 0 ? p : q, qs = g > 0 ? q : p;
  double s;
  if (ps <= 0) {
    s = st.normal ? -std::numeric_limits<double>::infinity() : -st.root;
  } else if (qs <= 0) {
    s = std::numeric_limits<double>::infinity();
  } else if (st.normal) {
    s = laws::normal_quantile(ps, qs);
  } else {
    const double y = ps < qs ? boost::math::gamma_p_inv(st.alpha, ps, QuietPolicy())
                             : boost::math::gamma_q_inv(st.alpha, qs, QuietPolicy());
    s = (y - st.alpha) / st.root;
  }
  return m.mean + g * sigma * s;
}

template <int K>
Truncated<K> p3_truncated(const P3& m, double a, double b) {
  const double sigma = std::sqrt(m.variance);
  const double g = sign_of(m.skew);
  const Standard st = standard(m);
  double s1 = (a - m.mean) / sigma, s2 = (b - m.mean) / sigma;
  if (g < 0) {
    const double t = s1;
    s1 = -s2;
    s2 = -t;
  }
  if (!st.normal) s1 = std::max(s1, -st.root);  // the lower end of the support
  Truncated<K> r;
  const Tails t1 = tails(st, s1), t2 = tails(st, s2);
  // The difference of the smaller tails keeps its digits.
  const double prob = t1.lower < t1.upper ? t2.lower - t1.lower : t1.upper - t2.upper;
  r.probability = std::max(prob, 0.0);
  std::array<double, K + 1> e{};
  e[0] = 1;
  if (!(prob > 0) || !std::isfinite(prob) || s2 <= s1) {
    // Off the support: the end nearer the mean stands for the value.
    const double s = std::fabs(s1) < std::fabs(s2) ? s1 : s2;
    const double at = std::isfinite(s) ? s : (st.normal ? 0.0 : -st.root);
    for (int k = 1; k <= K; ++k) e[k] = e[k - 1] * at;
  } else {
    const double d1 = boundary_density(st, s1), d2 = boundary_density(st, s2);
    const double inv_root = st.normal ? 0.0 : 1 / st.root;
    double p1 = 1, p2 = 1;  // s1^k and s2^k (an infinite end has density 0)
    for (int k = 0; k < K; ++k) {
      const double edge = ((d2 > 0 ? d2 * p2 : 0.0) - (d1 > 0 ? d1 * p1 : 0.0)) / prob;
      e[k + 1] = (k > 0 ? k * e[k - 1] : 0.0) + k * inv_root * e[k] - edge;
      p1 *= s1;
      p2 *= s2;
    }
  }
  double scale = 1;
  for (int k = 0; k <= K; ++k) {
    r.central[k] = scale * e[k];
    scale *= g * sigma;
  }
  return r;
}

template Truncated<3> p3_truncated<3>(const P3&, double, double);
template Truncated<6> p3_truncated<6>(const P3&, double, double);

}  // namespace freqan::ema
