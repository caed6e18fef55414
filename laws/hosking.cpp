// The laws of L-moment practice in Hosking's parameterisation and names
// (Hosking and Wallis 1997, appendix A; the kappa law from Hosking 1994):
// quantile, distribution function, density, support, L-moments and the
// L-moment fit (laws/hosking_fits.cpp) of each.
//
// Shape parameters near zero: every power law (1 - y^k)/k is written as
// -expm1(k log y)/k, exact as k -> 0 (its limit -log y at k = 0), and every
// reduced variate -log(1 - k z)/k as -log1p(-k z)/k; upper-tail
// probabilities enter through log1p(-q).  The L-moment ratios come from
// laws/hosking.h (laws/hosking_shapes.cpp).
#include "laws/hosking.h"

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/sin_pi.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <limits>
#include <numbers>

#include "laws/fits.h"
#include "laws/groups.h"
#include "laws/special.h"

namespace freqan::laws {
namespace {

namespace hk = hosking;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSqrtPi = 1.77245385090551602730;
constexpr double kLogSqrt2Pi = 0.91893853320467274178;  // log sqrt(2 pi)

// (e^(k l) - 1)/k, l at k = 0.
double power_log(double k, double l) { return k == 0 ? l : std::expm1(k * l) / k; }
// -log(1 - k z)/k, z at k = 0 (the reduced variate of the GEV, GLO, GNO, GPA).
double reduced(double k, double z) { return k == 0 ? z : -std::log1p(-k * z) / k; }
// log p and log q for p + q = 1, each from the one of the two that keeps its digits.
double log_p(double p, double q) { return p > 0.5 ? std::log1p(-q) : std::log(p); }
double log_q(double p, double q) { return q > 0.5 ? std::log1p(-p) : std::log(q); }

bool finite(Params t) {
  for (double v : t)
    if (!std::isfinite(v)) return false;
  return true;
}

// log(1 + e^-y) without overflow for large negative y.
double log1p_exp_neg(double y) {
  return y >= 0 ? std::log1p(std::exp(-y)) : std::log1p(std::exp(y)) - y;
}

// The quantile, distribution function, density and support of one law,
// checked for its domain: `Shape::valid(theta)`, `Shape::x(theta, p, q)` for
// 0 < p < 1, `Shape::F(theta, x)` and `Shape::logf(theta, x)` inside the
// support (the density itself from `Shape::f` where a law gives it, else
// exp(logf)), `Shape::ends(theta)`.
template <class Shape>
double quantile_of(Params t, double p, double q) {
  if (!finite(t) || !Shape::valid(t) || !(p >= 0 && q >= 0 && p <= 1 && q <= 1)) return kNaN;
  if (p == 0) return Shape::ends(t).lower;
  if (q == 0) return Shape::ends(t).upper;
  return Shape::x(t, p, q);
}
template <class Shape>
double cdf_of(Params t, double x) {
  if (!finite(t) || !Shape::valid(t) || std::isnan(x)) return kNaN;
  const Support s = Shape::ends(t);
  if (x <= s.lower) return 0;
  if (x >= s.upper) return 1;
  return Shape::F(t, x);
}
template <class Shape>
double log_density_of(Params t, double x) {
  if (!finite(t) || !Shape::valid(t) || std::isnan(x)) return kNaN;
  const Support s = Shape::ends(t);
  if (x < s.lower || x > s.upper || std::isinf(x)) return -kInf;
  const double l = Shape::logf(t, x);
  return std::isnan(l) ? -kInf : l;  // 0 times an infinite term at an end of the support
}
template <class Shape>
double density_of(Params t, double x) {
  if constexpr (requires { Shape::f(t, x); }) {
    if (!finite(t) || !Shape::valid(t) || std::isnan(x)) return kNaN;
    const Support s = Shape::ends(t);
    if (x < s.lower || x > s.upper || std::isinf(x)) return 0;
    return Shape::f(t, x);
  } else {
    return std::exp(log_density_of<Shape>(t, x));
  }
}
template <class Shape>
Support support_of(Params t) {
  if (!finite(t) || !Shape::valid(t)) return {kNaN, kNaN};
  return Shape::ends(t);
}
template <class Shape>
std::optional<LMoments> lmoments_of(Params t) {
  if (!finite(t) || !Shape::valid(t)) return std::nullopt;
  const std::optional<LMoments> m = Shape::lmoments(t);
  if (!m || !std::isfinite(m->l1) || !std::isfinite(m->l2) || !(m->l2 > 0) ||
      !std::isfinite(m->t3) || !std::isfinite(m->t4) || !std::isfinite(m->t5))
    return std::nullopt;
  return m;
}

// End of the support set by a shape k: xi + alpha/k, above for k > 0, below
// for k < 0.
Support shape_end(double xi, double alpha, double k) {
  if (k > 0) return {-kInf, xi + alpha / k};
  if (k < 0) return {xi + alpha / k, kInf};
  return {-kInf, kInf};
}

// ---------------------------------------------------------------------------
// NOR: x = mu + sigma z.
struct Nor {
  static constexpr bool kLocationScale = true;
  static bool valid(Params t) { return t[1] > 0; }
  static double x(Params t, double p, double q) { return t[0] + t[1] * normal_quantile(p, q); }
  static double F(Params t, double x) { return normal_cdf((x - t[0]) / t[1]); }
  static double logf(Params t, double x) {
    const double z = (x - t[0]) / t[1];
    return -z * z / 2 - std::log(t[1]) - kLogSqrt2Pi;
  }
  static Support ends(Params) { return {-kInf, kInf}; }
  static std::optional<LMoments> lmoments(Params t) {
    return LMoments{t[0], t[1] / kSqrtPi, 0, hk::kNormalTau4, 0};
  }
};

// GEV: x = xi + alpha (1 - (-log F)^k)/k; GUM is k = 0.
template <bool kShaped>
struct Gev {
  static constexpr bool kLocationScale = true;
  static double k(Params t) { return kShaped ? t[2] : 0.0; }
  static bool valid(Params t) { return t[1] > 0; }
  static double x(Params t, double p, double q) {
    return t[0] - t[1] * power_log(k(t), std::log(-log_p(p, q)));
  }
  static double F(Params t, double x) {
    return std::exp(-std::exp(-reduced(k(t), (x - t[0]) / t[1])));
  }
  // f = e^(-(1 - k) y - e^-y)/alpha, y the reduced variate.
  static double logf(Params t, double x) {
    const double y = reduced(k(t), (x - t[0]) / t[1]);
    return -std::log(t[1]) - (1 - k(t)) * y - std::exp(-y);
  }
  static Support ends(Params t) { return shape_end(t[0], t[1], k(t)); }
  static std::optional<LMoments> lmoments(Params t) {
    return hk::kappa_lmoments(t[0], t[1], k(t), 0);
  }
};

// EXP and GPA: x = xi + alpha (1 - (1 - F)^k)/k; EXP is k = 0.
template <bool kShaped>
struct Gpa {
  static constexpr bool kLocationScale = true;
  static double k(Params t) { return kShaped ? t[2] : 0.0; }
  static bool valid(Params t) { return t[1] > 0; }
  static double x(Params t, double p, double q) {
    return t[0] - t[1] * power_log(k(t), log_q(p, q));
  }
  static double F(Params t, double x) { return -std::expm1(-reduced(k(t), (x - t[0]) / t[1])); }
  // f = e^(-(1 - k) y)/alpha.
  static double logf(Params t, double x) {
    return -std::log(t[1]) - (1 - k(t)) * reduced(k(t), (x - t[0]) / t[1]);
  }
  static Support ends(Params t) {
    const double kk = k(t);
    return {t[0], kk > 0 ? t[0] + t[1] / kk : kInf};
  }
  // lambda_1 = xi + alpha/(1+k), lambda_2 = alpha/((1+k)(2+k)),
  // t3 = (1-k)/(3+k), t4 = (1-k)(2-k)/((3+k)(4+k)), t5 = t4 (3-k)/(5+k).
  static std::optional<LMoments> lmoments(Params t) {
    const double kk = k(t);
    if (!(kk > -1)) return std::nullopt;
    const double t3 = (1 - kk) / (3 + kk), t4 = t3 * (2 - kk) / (4 + kk);
    return LMoments{t[0] + t[1] / (1 + kk), t[1] / ((1 + kk) * (2 + kk)), t3, t4,
                    t4 * (3 - kk) / (5 + kk)};
  }
};

// GAM: shape alpha, scale beta (the two-parameter gamma).
struct Gam {
  static constexpr bool kLocationScale = false;  // shape and scale
  static bool valid(Params t) { return t[0] > 0 && t[1] > 0; }
  static double x(Params t, double p, double q) {
    return t[1] * (p <= 0.5 ? boost::math::gamma_p_inv(t[0], p, QuietPolicy())
                            : boost::math::gamma_q_inv(t[0], q, QuietPolicy()));
  }
  static double F(Params t, double x) {
    return boost::math::gamma_p(t[0], x / t[1], QuietPolicy());
  }
  static double f(Params t, double x) {
    return boost::math::gamma_p_derivative(t[0], x / t[1], QuietPolicy()) / t[1];
  }
  // log f where f does not underflow; beyond, log of
  // u^(alpha - 1) e^-u / (beta Gamma(alpha)), u = x/beta.
  static double logf(Params t, double x) {
    const double d = f(t, x);
    if (d > 0) return std::log(d);
    const double u = x / t[1];
    return (t[0] - 1) * std::log(u) - u - log_gamma(t[0]) - std::log(t[1]);
  }
  static Support ends(Params) { return {0, kInf}; }
  // lambda_2 = beta Gamma(alpha + 1/2) / (sqrt(pi) Gamma(alpha)).
  static std::optional<LMoments> lmoments(Params t) {
    const hk::Ratios r = hk::gamma_ratios(t[0]);
    const double l2 = t[1] / (kSqrtPi * boost::math::tgamma_delta_ratio(t[0], 0.5, QuietPolicy()));
    return LMoments{t[0] * t[1], l2, r.t3, r.t4, r.t5};
  }
};

// GLO: x = xi + alpha (1 - ((1 - F)/F)^k)/k.
struct Glo {
  static constexpr bool kLocationScale = true;
  static bool valid(Params t) { return t[1] > 0; }
  static double x(Params t, double p, double q) {
    // log((1 - F)/F); near F = 1/2, log1p of the exact difference q - p.
    const double l = q / p > 0.5 && q / p < 2 ? std::log1p((q - p) / p) : log_q(p, q) - log_p(p, q);
    return t[0] - t[1] * power_log(t[2], l);
  }
  static double F(Params t, double x) {
    return 1 / (1 + std::exp(-reduced(t[2], (x - t[0]) / t[1])));
  }
  // f = e^(-(1 - k) y) / (alpha (1 + e^-y)^2).
  static double logf(Params t, double x) {
    const double y = reduced(t[2], (x - t[0]) / t[1]);
    return -std::log(t[1]) - (1 - t[2]) * y - 2 * log1p_exp_neg(y);
  }
  static Support ends(Params t) { return shape_end(t[0], t[1], t[2]); }
  // lambda_1 = xi + alpha (1/k - pi/sin(k pi)), lambda_2 = alpha k pi/sin(k pi),
  // t3 = -k, t4 = (1 + 5k^2)/6, t5 = -k (5 + 7k^2)/12 (the last from the
  // PWMs B(r + 1 - k, 1 + k) of x(F)); -1 < k < 1.
  static std::optional<LMoments> lmoments(Params t) {
    const double k = t[2];
    if (!(std::fabs(k) < 1)) return std::nullopt;
    // 1/k - pi/sin(k pi) = (sin(x) - x)/(k sin x), x = k pi, with sin x - x by
    // its series for small x.
    const double x = k * std::numbers::pi, s = boost::math::sin_pi(k, QuietPolicy());
    double mean_term = 0, ratio = 1;  // 1/k - pi/sin(k pi), k pi/sin(k pi)
    if (k != 0) {
      ratio = x / s;
      double smx;
      if (std::fabs(x) < 1) {
        const double x2 = x * x;
        double term = -x * x2 / 6;
        smx = 0;
        for (int n = 4; n < 40 && term != 0; n += 2) {
          smx += term;
          term *= -x2 / (n * (n + 1));
        }
      } else {
        smx = s - x;
      }
      mean_term = smx / (k * s);
    }
    return LMoments{t[0] + t[1] * mean_term, t[1] * ratio, -k, (1 + 5 * k * k) / 6,
                    -k * (5 + 7 * k * k) / 12};
  }
};

// GNO: x = xi + alpha (1 - e^(-k z))/k, z the standard normal quantile.
struct Gno {
  static constexpr bool kLocationScale = true;
  static bool valid(Params t) { return t[1] > 0; }
  static double x(Params t, double p, double q) {
    return t[0] + t[1] * power_log(-t[2], normal_quantile(p, q));
  }
  static double F(Params t, double x) { return normal_cdf(reduced(t[2], (x - t[0]) / t[1])); }
  // f = e^(k y - y^2/2) / (alpha sqrt(2 pi)).
  static double logf(Params t, double x) {
    const double y = reduced(t[2], (x - t[0]) / t[1]);
    return t[2] * y - y * y / 2 - std::log(t[1]) - kLogSqrt2Pi;
  }
  static Support ends(Params t) { return shape_end(t[0], t[1], t[2]); }
  // lambda_1 = xi + alpha (1 - e^(k^2/2))/k, lambda_2 = alpha e^(k^2/2) erf(k/2)/k.
  static std::optional<LMoments> lmoments(Params t) {
    const double k = t[2];
    if (!(std::fabs(k) <= hk::kGnoMaxShape)) return std::nullopt;
    const double e = std::exp(k * k / 2);
    const double l2 = k == 0 ? t[1] / kSqrtPi : t[1] * e * std::erf(k / 2) / k;
    const hk::Ratios r = hk::gno_ratios(k);
    const double l1 = k == 0 ? t[0] : t[0] - t[1] * std::expm1(k * k / 2) / k;
    return LMoments{l1, l2, r.t3, r.t4, r.t5};
  }
};

// PE3: mean mu, standard deviation sigma, skewness gamma: for gamma > 0
// a gamma law of shape 4/gamma^2 shifted, mirrored for gamma < 0.
struct Pe3 {
  static constexpr bool kLocationScale = true;
  static bool valid(Params t) { return t[1] > 0; }
  static double x(Params t, double p, double q) {
    return t[0] + t[1] * pearson3_factor(t[2], p, q);
  }
  static double F(Params t, double x) { return pearson3_cdf(t[2], (x - t[0]) / t[1]); }
  static double f(Params t, double x) { return pearson3_density(t[2], (x - t[0]) / t[1]) / t[1]; }
  // Boost's density where it does not underflow (it keeps its digits at
  // large shapes, where the terms of the logarithm below cancel); beyond,
  // the logarithm of the gamma density of shape a = 4/gamma^2 at
  // u = a + 2 z/gamma, scale sigma |gamma|/2.
  static double logf(Params t, double x) {
    const double d = f(t, x);
    if (d > 0 || t[2] == 0) return std::log(d);
    const double g = t[2], z = (x - t[0]) / t[1], a = 4 / (g * g), u = a + 2 * z / g;
    return (a - 1) * std::log(u) - u - log_gamma(a) - std::log(t[1] * std::fabs(g) / 2);
  }
  static Support ends(Params t) {
    const double g = t[2];
    if (g > 0) return {t[0] - 2 * t[1] / g, kInf};
    if (g < 0) return {-kInf, t[0] - 2 * t[1] / g};
    return {-kInf, kInf};
  }
  // lambda_2 = sigma Gamma(a + 1/2) / (sqrt(pi a) Gamma(a)), a = 4/gamma^2.
  static std::optional<LMoments> lmoments(Params t) {
    const double g = t[2];
    if (g == 0) return LMoments{t[0], t[1] / kSqrtPi, 0, hk::kNormalTau4, 0};
    const double a = 4 / (g * g);
    const double l2 =
        a > 1e300 ? t[1] / kSqrtPi
                  : t[1] / (kSqrtPi * boost::math::tgamma_delta_ratio(a, 0.5, QuietPolicy()) *
                            std::sqrt(a));
    const hk::Ratios r = hk::gamma_ratios(a);
    const double s = g > 0 ? 1 : -1;
    return LMoments{t[0], l2, s * r.t3, r.t4, s * r.t5};
  }
};

// KAP: x = xi + alpha/k [1 - ((1 - F^h)/h)^k] (Hosking 1994).
struct Kap {
  static constexpr bool kLocationScale = true;
  static bool valid(Params t) { return t[1] > 0; }
  static double x(Params t, double p, double q) {
    const double w = -power_log(t[3], log_p(p, q));  // (1 - F^h)/h
    return t[0] - t[1] * power_log(t[2], std::log(w));
  }
  static double F(Params t, double x) {
    const double h = t[3], e = std::exp(-reduced(t[2], (x - t[0]) / t[1]));
    if (h == 0) return std::exp(-e);
    const double inner = 1 - h * e;
    return inner <= 0 ? 0.0 : std::exp(std::log1p(-h * e) / h);
  }
  // f = e^(-(1 - k) y) F^(1 - h) / alpha (Hosking 1994).
  static double logf(Params t, double x) {
    const double k = t[2], h = t[3], y = reduced(k, (x - t[0]) / t[1]), e = std::exp(-y);
    double log_f;
    if (h == 0) {
      log_f = -e;
    } else {
      if (!(1 - h * e > 0)) return -kInf;
      log_f = std::log1p(-h * e) / h;
    }
    return -std::log(t[1]) - (1 - k) * y + (1 - h) * log_f;
  }
  // Lower end xi + alpha (1 - h^-k)/k for h > 0, xi + alpha/k for h <= 0 and
  // k < 0; upper end xi + alpha/k for k > 0.
  static Support ends(Params t) {
    const double xi = t[0], a = t[1], k = t[2], h = t[3];
    const double lower = h > 0 ? xi + a * power_log(-k, std::log(h)) : (k < 0 ? xi + a / k : -kInf);
    return {lower, k > 0 ? xi + a / k : kInf};
  }
  static std::optional<LMoments> lmoments(Params t) {
    return hk::kappa_lmoments(t[0], t[1], t[2], t[3]);
  }
};

// WAK: x = xi + alpha/beta (1 - (1-F)^beta) - gamma/delta (1 - (1-F)^-delta)
// the sum of two generalized Pareto quantile functions of shapes
// beta and -delta.
struct Wak {
  static constexpr bool kLocationScale = false;  // two scales
  // beta + delta > 0 or beta = gamma = delta = 0; alpha = 0 => beta = 0;
  // gamma = 0 => delta = 0; gamma >= 0; alpha + gamma > 0.
  static bool valid(Params t) {
    const double a = t[1], b = t[2], c = t[3], d = t[4];
    return (b + d > 0 || (b == 0 && c == 0 && d == 0)) && (a != 0 || b == 0) &&
           (c != 0 || d == 0) && c >= 0 && a + c > 0;
  }
  static double at(Params t, double lq) {  // x as a function of log(1 - F)
    return t[0] - t[1] * power_log(t[2], lq) - t[3] * power_log(-t[4], lq);
  }
  static double x(Params t, double p, double q) { return at(t, log_q(p, q)); }
  // x(s) = x for s = -log(1 - F) by Newton's method inside a bracket
  // (dx/ds = alpha e^(-beta s) + gamma e^(delta s) > 0), found by doubling and
  // started where the chord through its ends meets x.
  static double F(Params t, double x) { return -std::expm1(-s_of(t, x)); }
  // dx/ds = alpha e^(-beta s) + gamma e^(delta s) and dF/ds = e^-s.
  static double logf(Params t, double x) {
    const double s = s_of(t, x);
    if (std::isinf(s)) return -kInf;
    return -s - std::log(t[1] * std::exp(-t[2] * s) + t[3] * std::exp(t[4] * s));
  }
  static double s_of(Params t, double x) {
    auto value = [&](double s) { return at(t, -s) - x; };
    double lo = 0, hi = 1, vlo = value(lo), vhi = value(hi);
    while (vhi < 0) {
      if (hi > 800) return kInf;
      lo = hi;
      vlo = vhi;
      hi *= 2;
      vhi = value(hi);
    }
    auto f = [&](double s) {
      return std::make_pair(value(s), t[1] * std::exp(-t[2] * s) + t[3] * std::exp(t[4] * s));
    };
    const double guess = lo + (hi - lo) * (-vlo / (vhi - vlo));
    std::uintmax_t iterations = 200;
    return boost::math::tools::newton_raphson_iterate(f, std::clamp(guess, lo, hi), lo, hi, 52,
                                                      iterations);
  }
  static Support ends(Params t) {
    const double a = t[1], b = t[2], c = t[3], d = t[4];
    const double pa = a == 0 ? 0 : (b > 0 ? a / b : (a > 0 ? kInf : -kInf));
    const double pc = c == 0 ? 0 : (d < 0 ? -c / d : kInf);
    const double up = pc == kInf ? kInf : t[0] + pa + pc;
    return {t[0], std::isnan(up) ? kInf : up};
  }
  // The L-moments of the two generalized Pareto parts add; they exist for
  // delta < 1.
  static std::optional<LMoments> lmoments(Params t) {
    if (!(t[4] < 1)) return std::nullopt;
    double sum[5] = {t[0], 0, 0, 0, 0};
    for (const auto& [scale, k] : {std::pair{t[1], t[2]}, std::pair{t[3], -t[4]}}) {
      if (scale == 0) continue;
      double l = scale / ((1 + k) * (2 + k));
      sum[0] += scale / (1 + k);
      sum[1] += l;
      for (int r = 3; r <= 5; ++r) {
        l *= (r - 2 - k) / (r + k);
        sum[r - 1] += l;
      }
    }
    return LMoments{sum[0], sum[1], sum[2] / sum[1], sum[3] / sum[1], sum[4] / sum[1]};
  }
};

// A row: the shape's functions, its L-moment fit and the number of ratios
// (t3, t4, t5) the fit needs.
// The ratio-diagram curves in closed form (Hosking and Wallis 1997, A.5 and
// A.7): GPA with k = (1 - 3 t3)/(1 + t3), GLO t4 = (1 + 5 t3^2)/6.
std::optional<double> gpa_tau4(double t3) {
  if (!(std::fabs(t3) < 1)) return std::nullopt;
  const double k = (1 - 3 * t3) / (1 + t3);
  return (1 - k) * (2 - k) / ((3 + k) * (4 + k));
}
std::optional<double> glo_tau4(double t3) {
  if (!(std::fabs(t3) < 1)) return std::nullopt;
  return (1 + 5 * t3 * t3) / 6;
}

template <class Shape>
constexpr Law row(std::string_view name, int nparams, std::array<std::string_view, 5> names,
                  Fit (*fit)(const Law&, const LMomentEstimates&), int ratios,
                  std::optional<double> (*tau4)(double) = nullptr) {
  return Law{name,
             nparams,
             names,
             Tail::Upper,
             false,
             Shape::kLocationScale,
             &quantile_of<Shape>,
             &cdf_of<Shape>,
             &density_of<Shape>,
             &log_density_of<Shape>,
             &support_of<Shape>,
             &lmoments_of<Shape>,
             fit,
             ratios,
             tau4};
}

constexpr Law kRows[] = {
    row<Nor>("NOR", 2, {"mu", "sigma"}, hk::fit_nor, 0),
    row<Gev<false>>("GUM", 2, {"xi", "alpha"}, hk::fit_location_scale, 0),
    row<Gpa<false>>("EXP", 2, {"xi", "alpha"}, hk::fit_location_scale, 0),
    row<Gam>("GAM", 2, {"alpha", "beta"}, hk::fit_gam, 0),
    row<Gev<true>>("GEV", 3, {"xi", "alpha", "k"}, hk::fit_gev, 1),
    row<Glo>("GLO", 3, {"xi", "alpha", "k"}, hk::fit_glo, 1, glo_tau4),
    row<Gno>("GNO", 3, {"xi", "alpha", "k"}, hk::fit_gno, 1),
    row<Pe3>("PE3", 3, {"mu", "sigma", "gamma"}, hk::fit_pe3, 1),
    row<Gpa<true>>("GPA", 3, {"xi", "alpha", "k"}, hk::fit_gpa, 1, gpa_tau4),
    row<Kap>("KAP", 4, {"xi", "alpha", "k", "h"}, hk::fit_kap, 2),
    row<Wak>("WAK", 5, {"xi", "alpha", "beta", "gamma", "delta"}, hk::fit_wak, 3),
};

}  // namespace

std::span<const Law> hosking_laws() { return kRows; }

}  // namespace freqan::laws
