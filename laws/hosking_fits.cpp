// Fits by the method of L-moments: the exact solutions of each law's
// L-moment equations (Hosking and Wallis 1997, appendix A; Hosking 1994 for
// the kappa law; Hosking's routines PELGEV, PELGNO, PELPE3, PELGAM for the
// starting values, PELKAP and PELWAK for the kappa and Wakeby algorithms),
// one function per row of laws/hosking.cpp.  Shapes are solved to full
// double precision by TOMS 748 inside a bracket grown from the starting
// value; scale and location then follow from l2 and l1 through the
// L-moments of the law of unit scale, so that the fitted law reproduces the
// sample's l1 and l2 to rounding.
#include <algorithm>
#include <array>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/roots.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "laws/fits.h"
#include "laws/hosking.h"
#include "laws/special.h"

namespace freqan::laws {
namespace {

namespace hk = hosking;

constexpr double kSqrtPi = 1.77245385090551602730;

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, a, b, c);
  return buf;
}

Fit unfitted(const Law& law, std::string why) {
  Fit f;
  f.nparams = law.nparams;
  f.notice = std::move(why);
  return f;
}

Fit fitted(const Law& law, std::initializer_list<double> theta, std::string notice = {}) {
  Fit f;
  f.nparams = law.nparams;
  f.fitted = true;
  std::copy(theta.begin(), theta.end(), f.theta.begin());
  f.notice = std::move(notice);
  for (double v : f.params())
    if (!std::isfinite(v)) return unfitted(law, "the parameters of the fit overflow");
  return f;
}

// The root of g, continuous and monotone on [lo, hi] (increasing when
// `increasing`), from a starting value: the bracket grows from `guess` in
// doubling steps (halving the distance to an end it would pass), then TOMS
// 748 (Alefeld, Potra and Shi 1995) narrows it to adjacent doubles.
template <class G>
std::optional<double> solve(G g, double guess, double lo, double hi, double step, bool increasing) {
  double a = std::clamp(guess, lo, hi), ga = g(a);
  if (ga == 0) return a;
  const bool up = (ga < 0) == increasing;
  double b = a, gb = ga;
  for (int i = 0;; ++i) {
    const double end = up ? hi : lo;
    double next = up ? b + step : b - step;
    if (up ? next >= end : next <= end) next = (b + end) / 2;  // halve the distance to the end
    if (next == b || i == 2000) return std::nullopt;
    a = b;
    ga = gb;
    b = next;
    gb = g(b);
    if (!std::isfinite(gb)) return std::nullopt;
    if (gb == 0) return b;
    if ((gb > 0) != (ga > 0)) break;
    step *= 2;
  }
  if ((gb > 0) == (ga > 0)) return std::nullopt;
  if (a > b) {
    std::swap(a, b);
    std::swap(ga, gb);
  }
  std::uintmax_t iterations = 200;
  const auto r = boost::math::tools::toms748_solve(
      g, a, b, ga, gb, boost::math::tools::eps_tolerance<double>(53), iterations, QuietPolicy());
  const double x = (r.first + r.second) / 2;
  return std::fabs(g(r.first)) < std::fabs(g(x)) ? r.first : x;
}

// Location and scale from l1 and l2 given the law's L-moments at unit
// scale and zero location.
struct Unit {
  double l1, l2;
};
std::optional<Unit> unit_lmoments(const Law& law, std::initializer_list<double> shape) {
  std::array<double, 5> t{0, 1};
  std::copy(shape.begin(), shape.end(), t.begin() + 2);
  const auto m = law.lmoments({t.data(), static_cast<size_t>(law.nparams)});
  if (!m) return std::nullopt;
  return Unit{m->l1, m->l2};
}

Fit location_scale(const Law& law, const LMomentEstimates& s, std::optional<Unit> u,
                   std::initializer_list<double> shape) {
  if (!u || !(u->l2 > 0))
    return unfitted(law, "the fitted shape gives a law without finite L-moments");
  const double alpha = *s.l2 / u->l2, xi = *s.l1 - alpha * u->l1;
  std::array<double, 5> t{xi, alpha};
  std::copy(shape.begin(), shape.end(), t.begin() + 2);
  Fit f = fitted(law, {});
  std::copy(t.begin(), t.end(), f.theta.begin());
  for (double v : f.params())
    if (!std::isfinite(v)) return unfitted(law, "the parameters of the fit overflow");
  return f;
}

std::string outside_t3(double t3) {
  return format("t3 = %.4g lies outside (-1, 1), the range of every law's L-skewness", t3);
}

}  // namespace

namespace hosking {

Fit fit_nor(const Law& law, const LMomentEstimates& s) {
  return fitted(law, {*s.l1, kSqrtPi * *s.l2});
}

// GUM and EXP: location and scale alone.
Fit fit_location_scale(const Law& law, const LMomentEstimates& s) {
  return location_scale(law, s, unit_lmoments(law, {}), {});
}

Fit fit_glo(const Law& law, const LMomentEstimates& s) {
  const double t3 = *s.t3;
  if (!(std::fabs(t3) < 1)) return unfitted(law, outside_t3(t3));
  return location_scale(law, s, unit_lmoments(law, {-t3}), {-t3});
}

Fit fit_gpa(const Law& law, const LMomentEstimates& s) {
  const double t3 = *s.t3;
  if (!(std::fabs(t3) < 1)) return unfitted(law, outside_t3(t3));
  const double k = (1 - 3 * t3) / (1 + t3);
  return location_scale(law, s, unit_lmoments(law, {k}), {k});
}

Fit fit_gam(const Law& law, const LMomentEstimates& s) {
  const double l1 = *s.l1, l2 = *s.l2;
  if (!(l1 > 0)) return unfitted(law, format("the gamma law needs a positive mean; l1 = %.4g", l1));
  const double t = l2 / l1;
  if (!(t < 1))
    return unfitted(law, format("the gamma law needs an L-CV t = l2/l1 below 1; t = %.4g", t));
  // t(a) = Gamma(a + 1/2) / (sqrt(pi) Gamma(a + 1)) = 1/(sqrt(pi) a Gamma(a)/Gamma(a + 1/2)),
  // solved in log a.  Start: Hosking's PELGAM.
  double a0;
  if (t < 0.5) {
    const double z = std::numbers::pi * t * t;
    a0 = (1 - 0.3080 * z) / (z - 0.05812 * z * z + 0.01765 * z * z * z);
  } else {
    const double z = 1 - t;
    a0 = (0.7213 * z - 0.5947 * z * z) / (1 - 2.1817 * z + 1.2113 * z * z);
  }
  const double lt = std::log(t);
  auto g = [lt](double la) {
    const double a = std::exp(la);
    return -std::log(kSqrtPi * a * boost::math::tgamma_delta_ratio(a, 0.5, QuietPolicy())) - lt;
  };
  const auto la = solve(g, std::log(a0), -700, 700, 1e-3, false);
  if (!la) return unfitted(law, format("no gamma law has the L-CV t = %.4g", t));
  const double a = std::exp(*la);
  return fitted(law, {a, l1 / a});
}

Fit fit_gev(const Law& law, const LMomentEstimates& s) {
  const double t3 = *s.t3;
  if (!(std::fabs(t3) < 1)) return unfitted(law, outside_t3(t3));
  // Start: Hosking's PELGEV rational approximation.
  double k0;
  if (t3 > -0.8) {
    const double c = 2 / (3 + t3) - std::numbers::ln2 / std::log(3.0);
    k0 = c * (7.8590 + 2.9554 * c);
  } else {
    k0 = 1 - std::log1p(t3) / std::numbers::ln2;
  }
  const auto k = solve([t3](double k) { return hk::gev_tau3(k) - t3; }, k0, -1, 1e4, 1e-3, false);
  if (!k) return unfitted(law, format("no GEV has the L-skewness t3 = %.4g", t3));
  return location_scale(law, s, unit_lmoments(law, {*k}), {*k});
}

Fit fit_gno(const Law& law, const LMomentEstimates& s) {
  const double t3 = *s.t3;
  if (!(std::fabs(t3) < 1)) return unfitted(law, outside_t3(t3));
  const double most = -hk::gno_tau3(hk::kGnoMaxShape);
  if (!(std::fabs(t3) < most))
    return unfitted(law, format("|t3| = %.10g exceeds %.10g, the L-skewness of the generalized "
                                "normal of shape |k| = 12, the largest fitted",
                                std::fabs(t3), most));
  // Start: Hosking's PELGNO rational approximation (for |t3| < 0.95).
  const double tt = t3 * t3;
  const double k0 = -t3 * (2.0466534 + tt * (-3.6544371 + tt * (1.8396733 + tt * -0.20360244))) /
                    (1 + tt * (-2.0182173 + tt * (1.2420401 + tt * -0.21741801)));
  // Newton's method with its derivative, safeguarded by bisection in [-12, 12].
  const double m = hk::kGnoMaxShape;
  auto f = [t3](double k) {
    const auto [t, slope] = hk::gno_tau3_slope(k);
    return std::make_pair(t - t3, slope);
  };
  std::uintmax_t iterations = 100;
  const double kk =
      boost::math::tools::newton_raphson_iterate(f, std::clamp(k0, -m, m), -m, m, 52, iterations);
  if (!std::isfinite(kk) || !(std::fabs(hk::gno_tau3(kk) - t3) <= 1e-15))
    return unfitted(law, format("no generalized normal has the L-skewness t3 = %.4g", t3));
  // lambda_1 = xi + alpha (1 - e^(k^2/2))/k, lambda_2 = alpha e^(k^2/2) erf(k/2)/k.
  const Unit u =
      kk == 0 ? Unit{0, 1 / kSqrtPi}
              : Unit{-std::expm1(kk * kk / 2) / kk, std::exp(kk * kk / 2) * std::erf(kk / 2) / kk};
  return location_scale(law, s, u, {kk});
}

Fit fit_pe3(const Law& law, const LMomentEstimates& s) {
  const double t3 = *s.t3, l1 = *s.l1, l2 = *s.l2;
  if (!(std::fabs(t3) < 1)) return unfitted(law, outside_t3(t3));
  if (t3 == 0) return fitted(law, {l1, kSqrtPi * l2, 0});
  const double at = std::fabs(t3);
  // Start: Hosking's PELPE3 rational approximation of the gamma shape.
  double a0;
  if (at < 1.0 / 3) {
    const double z = 3 * std::numbers::pi * t3 * t3;
    a0 = (1 + 0.2906 * z) / (z + 0.1882 * z * z + 0.0442 * z * z * z);
  } else {
    const double z = 1 - at;
    a0 = (0.36067 * z - 0.59567 * z * z + 0.25361 * z * z * z) /
         (1 - 2.78861 * z + 2.56096 * z * z - 0.77045 * z * z * z);
  }
  const double lowest = std::log(1e-8);
  if (!(hk::gamma_tau3(1e-8) > at))
    return unfitted(law, format("|t3| = %.10g is beyond the Pearson type III of skewness 2e4, "
                                "the most skewed fitted",
                                at));
  auto quick = [at](double la) { return hk::gamma_tau3_quick(std::exp(la)) - at; };
  const auto la = solve(quick, std::log(std::max(a0, 1e-8)), lowest, 700, 1e-3, false);
  if (!la) return unfitted(law, format("no Pearson type III has the L-skewness t3 = %.4g", t3));
  // One Newton step on the exact t3 (whose root differs by some 1e-14), with
  // the slope of the quick one.
  const double step = 1e-6, slope = (quick(*la + step) - quick(*la)) / step;
  const double a =
      slope < 0 ? std::exp(*la - (hk::gamma_tau3(std::exp(*la)) - at) / slope) : std::exp(*la);
  // sigma = l2 sqrt(pi a) Gamma(a)/Gamma(a + 1/2).
  const double sigma =
      l2 * kSqrtPi * std::sqrt(a) * boost::math::tgamma_delta_ratio(a, 0.5, QuietPolicy());
  const double g = 2 / std::sqrt(a);
  return fitted(law, {l1, sigma, t3 > 0 ? g : -g});
}

namespace {

// Residual (t3(k, h) - t3, t4(k, h) - t4); false where the kappa L-moments do not exist.
bool kappa_residual(double t3, double t4, double k, double h, double* r) {
  const auto t = hk::kappa_tau34(k, h);
  if (!t) return false;
  r[0] = t->t3 - t3;
  r[1] = t->t4 - t4;
  return true;
}

double max_abs(const double* v) { return std::max(std::fabs(v[0]), std::fabs(v[1])); }

// Newton's method on (k, h) with a forward-difference Jacobian and step
// halving (Hosking's PELKAP); true when it reaches the L-moments to 1e-14.
bool kappa_newton(double t3, double t4, double& k, double& h) {
  double r[2];
  if (!kappa_residual(t3, t4, k, h, r)) return false;
  for (int it = 0; it < 60; ++it) {
    if (max_abs(r) <= 2e-16) return true;
    const double dk = 1e-7 * std::max(1.0, std::fabs(k)), dh = 1e-7 * std::max(1.0, std::fabs(h));
    double rk[2], rh[2];
    if (!kappa_residual(t3, t4, k + dk, h, rk) || !kappa_residual(t3, t4, k, h + dh, rh))
      return false;
    const double j11 = (rk[0] - r[0]) / dk, j21 = (rk[1] - r[1]) / dk;
    const double j12 = (rh[0] - r[0]) / dh, j22 = (rh[1] - r[1]) / dh;
    const double det = j11 * j22 - j12 * j21;
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
    double sk = -(j22 * r[0] - j12 * r[1]) / det, sh = -(-j21 * r[0] + j11 * r[1]) / det;
    bool moved = false;
    for (int halve = 0; halve < 40 && !moved; ++halve, sk /= 2, sh /= 2) {
      double rn[2];
      if (kappa_residual(t3, t4, k + sk, h + sh, rn) && max_abs(rn) < max_abs(r)) {
        k += sk;
        h += sh;
        r[0] = rn[0];
        r[1] = rn[1];
        moved = true;
      }
    }
    if (!moved) return max_abs(r) <= 1e-14;
  }
  return max_abs(r) <= 1e-14;
}

// The fall-back: t4 decreases along the curve t3(k, h) = t3 as h grows
// (h = -1 the GLO, 0 the GEV, 1 the GPA, h -> infinity the lower bound),
// and t3 decreases in k for fixed h, so two nested bracketed solutions
// find (k, h) wherever the kappa law reaches.
bool kappa_nested(double t3, double t4, double k_guess, double& k, double& h) {
  double kk = k_guess;
  auto k_for = [&](double hh) -> std::optional<double> {
    const double top = hh < 0 ? -1 / hh : 1e4;
    auto g = [&](double x) {
      const auto t = hk::kappa_tau34(x, hh);
      return t ? t->t3 - t3 : std::numeric_limits<double>::quiet_NaN();
    };
    const auto r = solve(g, std::clamp(kk, -0.999, top * (1 - 1e-9)), -1, top, 1e-2, false);
    if (r) kk = *r;
    return r;
  };
  auto g4 = [&](double hh) {
    const auto kx = k_for(hh);
    const auto t = kx ? hk::kappa_tau34(*kx, hh) : std::nullopt;
    return t ? t->t4 - t4 : std::numeric_limits<double>::quiet_NaN();
  };
  const auto hr = solve(g4, h, -1, 1e4, 0.1, false);
  if (!hr) return false;
  const auto kr = k_for(*hr);
  if (!kr) return false;
  k = *kr;
  h = *hr;
  double r[2];
  return kappa_residual(t3, t4, k, h, r) && max_abs(r) <= 1e-14;
}

}  // namespace

// Kappa: (t3, t4) solved for (k, h) by Newton's method with a forward
// difference Jacobian and step halving (Hosking's PELKAP, which starts from
// h = 1.001 and the generalized Pareto k; here from the point between the
// GLO, GEV and GPA curves that the sample lies between).
Fit fit_kap(const Law& law, const LMomentEstimates& s) {
  const double t3 = *s.t3, t4 = *s.t4;
  if (!(std::fabs(t3) < 1)) return unfitted(law, outside_t3(t3));
  const double upper = (1 + 5 * t3 * t3) / 6, lower = (5 * t3 * t3 - 1) / 4;
  if (!(t4 < upper))
    return unfitted(law, format("t4 = %.3g lies above the largest L-kurtosis a kappa distribution "
                                "can have for t3 = %.3g, (1 + 5 t3^2)/6 = %.3g",
                                t4, t3, upper));
  if (!(t4 > lower))
    return unfitted(law, format("t4 = %.3g lies below (5 t3^2 - 1)/4 = %.3g, the smallest "
                                "L-kurtosis of any distribution with t3 = %.3g",
                                t4, lower, t3));
  // Starting point: k and h interpolated between the three curves.
  const double kp = (1 - 3 * t3) / (1 + t3), kl = -t3;
  double kg = kp;
  if (const auto k =
          solve([t3](double k) { return hk::gev_tau3(k) - t3; }, 0.0, -1, 1e4, 0.01, false))
    kg = *k;
  const double tg = hk::kappa_tau34(kg, 0) ? hk::kappa_tau34(kg, 0)->t4 : upper;
  const double tp = (1 - kp) * (2 - kp) / ((3 + kp) * (4 + kp));
  double k0, h0;
  if (t4 >= tg) {
    const double w = (t4 - tg) / (upper - tg);
    k0 = (1 - w) * kg + w * kl;
    h0 = -0.9 * w;
  } else if (t4 >= tp) {
    const double w = (tg - t4) / (tg - tp);
    k0 = (1 - w) * kg + w * kp;
    h0 = w;
  } else {
    k0 = kp;
    h0 = 1 + 3 * (tp - t4) / (tp - lower);
  }
  double k = k0, h = h0;
  if (!kappa_newton(t3, t4, k, h) && !kappa_nested(t3, t4, kg, k, h))
    return unfitted(
        law, format("the kappa iteration did not converge for t3 = %.4g, t4 = %.4g", t3, t4));
  const auto m = hk::kappa_lmoments(0, 1, k, h);
  Fit f = m ? location_scale(law, s, Unit{m->l1, m->l2}, {k, h}) : Fit{};
  // For large k (from some 15 on) the scale is so large against the spread
  // that xi + alpha/k cancels: the law no longer holds the sample's l1.
  const auto back = f.fitted ? law.lmoments(f.params()) : std::nullopt;
  if (!back || !(std::fabs(back->l1 - *s.l1) <= 1e-12 * (std::fabs(*s.l1) + *s.l2)))
    return unfitted(law, format("the kappa distribution with these L-moments has k = %.4g, "
                                "h = %.4g, too extreme for its scale to be represented",
                                k, h));
  return f;
}

// Wakeby: Hosking's PELWAK.  beta and -delta are the roots of a quadratic
// whose coefficients are combinations of lambda_2..lambda_5 (lambda_1..
// lambda_4 with xi = 0); alpha and gamma then follow linearly.
namespace {

struct WakebyTry {
  bool ok = false;
  double xi, a, b, c, d;
};

WakebyTry wakeby_roots(double n1, double n2, double n3, double c1, double c2, double c3) {
  const double xa = n2 * c3 - c2 * n3, xb = n1 * c3 - c1 * n3, xc = n1 * c2 - c1 * n2;
  const double disc = xb * xb - 4 * xa * xc;
  WakebyTry w;
  if (!(disc >= 0) || xa == 0) return w;
  // Roots without cancellation: q = -(xb + sign(xb) sqrt(disc))/2, roots q/xa and xc/q.
  const double q = -0.5 * (xb + std::copysign(std::sqrt(disc), xb));
  if (q == 0) return w;
  const double r1 = q / xa, r2 = xc / q;
  w.b = std::max(r1, r2);
  w.d = -std::min(r1, r2);
  w.ok = w.d < 1 && w.b + w.d > 0;
  return w;
}

bool wakeby_valid(const WakebyTry& w) {
  return w.ok && std::isfinite(w.a) && std::isfinite(w.c) && w.c >= 0 && w.a + w.c > 0 &&
         (w.c != 0 || w.d == 0) && (w.a != 0 || w.b == 0);
}

}  // namespace

Fit fit_wak(const Law& law, const LMomentEstimates& s) {
  const double t3 = *s.t3;
  const double l1 = *s.l1, l2 = *s.l2, l3 = t3 * l2, l4 = *s.t4 * l2, l5 = *s.t5 * l2;
  // All five parameters.
  WakebyTry w =
      wakeby_roots(3 * l2 - 25 * l3 + 32 * l4, -3 * l2 + 5 * l3 + 8 * l4, 3 * l2 + 5 * l3 + 2 * l4,
                   7 * l2 - 85 * l3 + 203 * l4 - 125 * l5, -7 * l2 + 25 * l3 + 7 * l4 - 25 * l5,
                   7 * l2 + 5 * l3 - 7 * l4 - 5 * l5);
  if (w.ok) {
    const double b = w.b, d = w.d;
    w.a = (1 + b) * (2 + b) * (3 + b) / (4 * (b + d)) * ((1 + d) * l2 - (3 - d) * l3);
    w.c = -(1 - d) * (2 - d) * (3 - d) / (4 * (b + d)) * ((1 - b) * l2 - (3 + b) * l3);
    w.xi = l1 - w.a / (1 + b) - w.c / (1 - d);
    if (wakeby_valid(w)) return fitted(law, {w.xi, w.a, w.b, w.c, w.d});
  }
  // xi = 0, from lambda_1..lambda_4.
  w = wakeby_roots(4 * l1 - 11 * l2 + 9 * l3, -l2 + 3 * l3, l2 + l3,
                   10 * l1 - 29 * l2 + 35 * l3 - 16 * l4, -l2 + 5 * l3 - 4 * l4, l2 - l4);
  if (w.ok) {
    const double b = w.b, d = w.d;
    w.a = (1 + b) * (2 + b) / (b + d) * (l1 - (2 - d) * l2);
    w.c = -(1 - d) * (2 - d) / (b + d) * (l1 - (2 + b) * l2);
    w.xi = 0;
    if (wakeby_valid(w))
      return fitted(law, {0, w.a, w.b, w.c, w.d},
                    "no Wakeby distribution has these five L-moments; fitted with xi = 0 to l1, "
                    "l2, t3, t4");
  }
  // A generalized Pareto, as the Wakeby with one of its two parts.
  if (!(std::fabs(t3) < 1)) return unfitted(law, outside_t3(t3));
  const double k = (1 - 3 * t3) / (1 + t3), a = (1 + k) * (2 + k) * l2, xi = l1 - (2 + k) * l2;
  const std::string why =
      "no Wakeby distribution has these L-moments, even with xi = 0; fitted a generalized Pareto "
      "(from l1, l2, t3) in Wakeby form";
  if (k >= 0) return fitted(law, {xi, a, k, 0, 0}, why);
  return fitted(law, {xi, 0, 0, a, -k}, why);
}

}  // namespace hosking

Fit fit_lmoments(const Law& law, const LMomentEstimates& s) {
  if (law.lmoment_fit == nullptr) return unfitted(law, "not a law of the method of L-moments");
  if (!s.l1 || !std::isfinite(*s.l1) || !s.l2 || !std::isfinite(*s.l2))
    return unfitted(law, "the sample gives no l1 and l2");
  if (!(*s.l2 > 0)) return unfitted(law, "the sample has no spread (l2 = 0): no law can be fitted");
  const std::optional<double>* need[3] = {&s.t3, &s.t4, &s.t5};
  const char* names[3] = {"t3", "t4", "t5"};
  for (int r = 0; r < law.lmoment_ratios; ++r)
    if (!*need[r] || !std::isfinite(**need[r]))
      return unfitted(law, std::string("the fit needs ") + names[r] + ", which the sample lacks");
  return law.lmoment_fit(law, s);
}

}  // namespace freqan::laws
