// L-moment ratios of the kappa family, the gamma law and the generalized
// normal as functions of their shapes (see laws/hosking.h).
//
// Where the ratios are alternating sums of nearly equal terms (the kappa
// family: Hosking 1994, whose fifth L-moment loses three digits
// to cancellation near k = 0), the terms are formed in long double so that
// the double result keeps its digits.  Where Hosking gives only rational
// approximations (gamma t4 and t5, generalized normal t3 to t5), the ratios
// are integrals computed by quadrature to about 1e-15.
#include <array>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "laws/hosking.h"
#include "laws/special.h"

namespace freqan::laws::hosking {
namespace {

using R = long double;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// QuietPolicy with the internal arithmetic of Boost's incomplete beta in
// long double (its error at x = 1/3 drops from 1e-14 to 1e-15 relative).
namespace bp = boost::math::policies;
using PrecisePolicy =
    bp::policy<bp::domain_error<bp::ignore_error>, bp::pole_error<bp::ignore_error>,
               bp::overflow_error<bp::ignore_error>, bp::evaluation_error<bp::ignore_error>,
               bp::rounding_error<bp::ignore_error>, bp::promote_double<true>>;

// ---------------------------------------------------------------------------
// Kappa family.
//
// Hosking (1994) writes the L-moments of the kappa law through
//   g_r = r Gamma(1+k) Gamma(r/h) / (h^(1+k) Gamma(1+k+r/h))        (h > 0),
//   g_r = r Gamma(1+k) Gamma(-k-r/h) / ((-h)^(1+k) Gamma(1-r/h))    (h < 0),
//   g_r = Gamma(1+k) r^(-k)                                          (h = 0),
// with lambda_1 = xi + alpha (1 - g_1)/k and, from the PWMs
// beta_(r-1) = [xi + alpha (1 - g_r)/k] / r,
//   lambda_(s+1) = -(alpha/k) sum_j p*_(s,j) g_(j+1) / (j+1),
// p*_(s,j) the coefficients of the shifted Legendre polynomial.  Writing
// g_r = Gamma(1+k) exp(-k L_r), the sum of p*_(s,j)/(j+1) being zero turns
// this into
//   lambda_(s+1) = alpha Gamma(1+k) sum_j p*_(s,j)/(j+1) A_(j+1),
//   A_r = -expm1(-k L_r)/k  (L_r at k = 0),
// smooth in k and h, with L_r = log(r + h) + e(1 + r/h, k) for h > 0,
// log(r + k h) + e(-r/h - k, k) for h < 0, log r for h = 0, where
// e(c, k) = [lgamma(c + k) - lgamma(c)]/k - log c.

// log1p(t)/t (1 at t = 0).
R log1p_ratio(R t) { return t == 0 ? 1.0L : std::log1p(t) / t; }

// B_2n / (2n (2n - 1)), the coefficients of Stirling's series for lgamma.
constexpr R kStirling[] = {1.0L / 12,         -1.0L / 360,        1.0L / 1260, -1.0L / 1680,
                           1.0L / 1188,       -691.0L / 360360,   1.0L / 156,  -3617.0L / 122400,
                           43867.0L / 244188, -174611.0L / 125400};

// e(c, k) = [lgamma(c + k) - lgamma(c)]/k - log c for c > 0, c + k > 0, to
// a few units of long double, with no division by a small k: the
// recurrence lgamma(c + 1) = lgamma(c) + log c moves c to at least 10, where
// Stirling's series is differenced term by term,
//   [(c+k)^-m - c^-m]/k = -sum_{i<m} (c+k)^-(m-i) c^-(i+1)   (all terms alike in sign).
R lgamma_slope_excess(R c, R k) {
  const R c0 = c;
  R shift = 0;
  for (; c < 10; c += 1) shift += log1p_ratio(k / c) / c;
  const R t = k / c, ia = 1 / (c + k), ib = 1 / c;
  // h_j = sum_{i<=j} ia^(j-i) ib^i, needed for even j.
  R h = 1, pa = 1, series = 0;
  for (R a : kStirling) {
    series += a * h;
    for (int step = 0; step < 2; ++step) {
      pa *= ia;
      h = pa + ib * h;
    }
  }
  return std::log(c / c0) + (1 + t - 1 / (2 * c)) * log1p_ratio(t) - 1 - ia * ib * series - shift;
}

// Below this |h| the kappa law is the GEV to within rounding (e(c, k) is of
// the order h), and 1 + r/h would overflow.
constexpr double kZeroH = 1e-200;

// L_r and A_r (or A_r - 1/k) for r = 1..m; false where g_r does not exist.
bool kappa_terms(R k, R h, int m, R* l, R* a) {
  for (int r = 1; r <= m; ++r) {
    R& lr = l[r - 1];
    if (std::fabs(h) < kZeroH) {
      lr = std::log(R(r));
    } else if (h > 0) {
      lr = std::log(r + h) + lgamma_slope_excess(1 + r / h, k);
    } else {
      const R c = -r / h - k;
      if (!(c > 0)) return false;
      lr = std::log(r + k * h) + lgamma_slope_excess(c, k);
    }
    // For k > 1 the terms 1/k of A_r = (1 - e^(-k L_r))/k would dominate and
    // cancel in the sums (they sum to zero); -e^(-k L_r)/k gives the same sums.
    a[r - 1] = k == 0 ? lr : k > 1 ? -std::exp(-k * lr) / k : -std::expm1(-k * lr) / k;
  }
  return true;
}

bool kappa_exists(double k, double h) {
  return std::isfinite(k) && std::isfinite(h) && k > -1 && (h >= 0 || k * h > -1);
}

// sum_j p*_(s,j)/(j+1) A_(j+1) for s = 1..4 (Legendre coefficients divided by j + 1).
R legendre_sum1(const R* a) { return a[1] - a[0]; }
R legendre_sum2(const R* a) { return a[0] - 3 * a[1] + 2 * a[2]; }
R legendre_sum3(const R* a) { return -a[0] + 6 * a[1] - 10 * a[2] + 5 * a[3]; }
R legendre_sum4(const R* a) { return a[0] - 10 * a[1] + 30 * a[2] - 35 * a[3] + 14 * a[4]; }

// ---------------------------------------------------------------------------
// Quadrature panels: the 16-point Gauss-Legendre rule on [-1, 1] with the
// matrix S_ij = int_{-1}^{x_i} l_j (l_j the Lagrange basis of the nodes),
// which gives the running integral of a function at the nodes from its
// values there (exact for polynomials of degree 15).
struct PanelRule {
  static constexpr int n = 16;
  double x[n], w[n], s[n][n];
  PanelRule() {
    using G = boost::math::quadrature::gauss<long double, n>;
    R xs[n], ws[n];
    for (int i = 0; i < n / 2; ++i) {
      xs[n / 2 + i] = G::abscissa()[i];
      xs[n / 2 - 1 - i] = -G::abscissa()[i];
      ws[n / 2 + i] = ws[n / 2 - 1 - i] = G::weights()[i];
    }
    for (int i = 0; i < n; ++i) {
      x[i] = static_cast<double>(xs[i]);
      w[i] = static_cast<double>(ws[i]);
      // int_{-1}^{x_i} l_j by the same rule mapped onto [-1, x_i].
      const R half = (xs[i] + 1) / 2;
      for (int j = 0; j < n; ++j) {
        R sum = 0;
        for (int q = 0; q < n; ++q) {
          const R t = -1 + half * (xs[q] + 1);
          R l = 1;
          for (int m = 0; m < n; ++m)
            if (m != j) l *= (t - xs[m]) / (xs[j] - xs[m]);
          sum += ws[q] * l;
        }
        s[i][j] = static_cast<double>(half * sum);
      }
    }
  }
};

const PanelRule& panel_rule() {
  static const PanelRule kRule;
  return kRule;
}

// ---------------------------------------------------------------------------
// Gamma law.

// atanh(x) - x for |x| < 1, by its series x^3/3 + x^5/5 + ... below 0.3
// (16 terms: the next is below 1e-18 of the sum).
double atanhmx(double x) {
  if (std::fabs(x) > 0.3) return std::atanh(x) - x;
  const double x2 = x * x;
  double sum = 1.0 / 35;
  for (int n = 16; n >= 1; --n) sum = 1.0 / (2 * n + 1) + x2 * sum;
  return x * x2 * sum;
}
// log(1 + x) - x without cancellation for small x: log1p(x) = 2 atanh(u),
// u = x/(2 + x), so log1p(x) - x = 2 (atanh(u) - u) - x^2/(2 + x).
double log1pmx(double x) {
  if (std::fabs(x) > 0.25) return std::log1p(x) - x;
  return 2 * atanhmx(x / (2 + x)) - x * x / (2 + x);
}
// e^x - 1 - x without cancellation for small x (Taylor series below 1/2,
// 20 terms: the next is below 1e-22 of the sum).
double expm1mx(double x) {
  if (std::fabs(x) > 0.5) return std::expm1(x) - x;
  double sum = 1;
  for (int n = 21; n >= 3; --n) sum = 1 + x * sum / n;
  return x * x * sum / 2;
}

// lgamma(a) - [(a - 1/2) log a - a + log(2 pi)/2], Stirling's series (a >= 10).
double stirling_remainder(double a) {
  double sum = 0, p = 1 / a;
  const double a2 = 1 / (a * a);
  for (R c : kStirling) {
    sum += static_cast<double>(c) * p;
    p *= a2;
  }
  return sum;
}

constexpr double kLogSqrt2Pi = 0.91893853320467274178;
constexpr double kSqrtPi = 1.77245385090551602730;

// Above this shape Boost's incomplete beta loses digits at x = 1/3 (relative
// error near 1e-14 at a = 25, growing like sqrt(a)); the symmetric-pairing
// integral below keeps full relative accuracy.
constexpr double kPairingShape = 10;

// t3 = 6 I_{1/3}(a, 2a) - 3 for a > kPairingShape, without forming I - 1/2 by
// subtraction.  B ~ Beta(a, 2a) has mean m = 1/3 and I = P(B <= m), so with
// f the density of B and s the distance from m,
//   t3 = 3 (M - T)/(P + T),  M = int_0^{1/3} [f(m-s) - f(m+s)] ds,
//   T = int_{1/3}^{2/3} f(m+s) ds,  P = int_0^{1/3} [f(m-s) + f(m+s)] ds,
// where f(m-s) - f(m+s) = f(m+s) expm1(D(s)) and D(s) = log f(m-s) - log f(m+s)
// is written in terms that are small together (log1p(x) - x, atanh(x) - x).
// f is used relative to f(m); the integrals are Gauss-Legendre panels three
// standard deviations of B wide, out to twelve.
double gamma_tau3_pairing(double a) {
  const PanelRule& g = panel_rule();
  const double sd = std::sqrt((2.0 / 9) / (3 * a + 1));
  const double cut = 12 * sd, width = 3 * sd;
  // log f(m + s) - log f(m) = a (lm(3s) + 2 lm(-1.5s)) - log1p(3s) - log1p(-1.5s),
  // lm(x) = log1p(x) - x; D(s) = 2a (2 am(1.5s) - am(3s)) + 2 atanh(3s) - 2 atanh(1.5s),
  // am(x) = atanh(x) - x.
  auto log_f = [a](double s) {
    const double l3 = log1pmx(3 * s), l15 = log1pmx(-1.5 * s);
    return a * (l3 + 2 * l15) - (l3 + 3 * s) - (l15 - 1.5 * s);
  };
  double m = 0, p = 0, t = 0;
  const double end1 = std::min(1.0 / 3, cut);
  for (double lo = 0; lo < end1; lo += width) {
    const double hi = std::min(lo + width, end1), half = (hi - lo) / 2;
    for (int i = 0; i < g.n; ++i) {
      const double s = lo + half * (g.x[i] + 1);
      const double a3 = atanhmx(3 * s), a15 = atanhmx(1.5 * s);
      const double d = 2 * a * (2 * a15 - a3) + 2 * (a3 + 3 * s) - 2 * (a15 + 1.5 * s);
      const double up = std::exp(log_f(s)), e = std::expm1(d);
      m += half * g.w[i] * up * e;
      p += half * g.w[i] * up * (2 + e);
    }
  }
  for (double lo = 1.0 / 3; lo < std::min(2.0 / 3, cut); lo += width) {
    const double hi = std::min({lo + width, 2.0 / 3, cut}), half = (hi - lo) / 2;
    for (int i = 0; i < g.n; ++i) t += half * g.w[i] * std::exp(log_f(lo + half * (g.x[i] + 1)));
  }
  return 3 * (m - t) / (p + t);
}

// The gamma law's L-moments lambda_2..lambda_5 (scale 1) by
//   lambda_(r+1) = int F (1 - F) Q_r(2F - 1) dy,
// Q_1 = 1, Q_2 = v, Q_3 = (5v^2 - 1)/4, Q_4 = (7v^3 - 3v)/4 (integration by
// parts of lambda_(r+1) = int x(u) P*_r(u) du, Hosking 1990, sec. 2), in the
// variable w = log(y/a).  F and 1 - F come from the density
//   f(w) = exp(-a (e^w - 1 - w) + C),  C = a log a - a - lgamma(a),
// by running Gauss-Legendre panel integrals (from the left for F, from the
// right for 1 - F), since Boost's incomplete gamma loses digits for large a
// (1e-14 absolute near a = 1e6, wrong beyond 1e10).
std::array<double, 4> gamma_lambdas(double a) {
  const PanelRule& g = panel_rule();
  const double big = std::max(a, 1.0), sb = std::sqrt(big);
  const double c = a >= 10 ? 0.5 * std::log(a) - kLogSqrt2Pi - stirling_remainder(a)
                           : a * std::log(a) - a - boost::math::lgamma(a, QuietPolicy());
  // Where F, and where 1 - F, are negligible for the outer integrand (below
  // 1e-18 of it): fourteen standard deviations, and for small a the power
  // law F ~ y^a of the lower tail.
  const double lo = -(14 / sb + 41 / (a + 1));
  const double hi = std::log1p(14 / sb + 50 / a);
  const double width = 1 / sb;
  const int panels = static_cast<int>(std::ceil((hi - lo) / width));
  const int n = g.n;
  std::vector<double> f(static_cast<size_t>(panels) * n), wv(f.size()), cum(f.size());
  for (int p = 0; p < panels; ++p)
    for (int i = 0; i < n; ++i) {
      const double w = lo + width * (p + (g.x[i] + 1) / 2);
      wv[p * n + i] = w;
      f[p * n + i] = std::exp(-a * expm1mx(w) + c);
    }
  // Running integrals within each panel: cum_i = int_{panel start}^{x_i} f.
  std::vector<double> total(panels);
  for (int p = 0; p < panels; ++p) {
    const double* fp = &f[p * n];
    double t = 0;
    for (int j = 0; j < n; ++j) t += g.w[j] * fp[j];
    total[p] = t * width / 2;
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += g.s[i][j] * fp[j];
      cum[p * n + i] = s * width / 2;
    }
  }
  const double f_lo = a <= 1e4 ? boost::math::gamma_p(a, a * std::exp(lo), QuietPolicy()) : 0.0;
  double mass = f_lo;
  for (double t : total) mass += t;
  // Lower and upper probabilities at every node, then the outer integrals.
  std::vector<double> below(f.size()), above(f.size());
  double run = f_lo;
  for (int p = 0; p < panels; ++p) {
    for (int i = 0; i < n; ++i) below[p * n + i] = (run + cum[p * n + i]) / mass;
    run += total[p];
  }
  run = 0;
  for (int p = panels - 1; p >= 0; --p) {
    for (int i = 0; i < n; ++i) above[p * n + i] = (run + total[p] - cum[p * n + i]) / mass;
    run += total[p];
  }
  std::array<double, 4> lam{};
  for (int p = 0; p < panels; ++p)
    for (int i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(p) * n + i;
      const double u = below[k], uc = above[k], v = u - uc;
      const double base = g.w[i] * width / 2 * a * std::exp(wv[k]) * u * uc;
      lam[0] += base;
      lam[1] += base * v;
      lam[2] += base * (5 * v * v - 1) / 4;
      lam[3] += base * (7 * v * v - 3) * v / 4;
    }
  return lam;
}

// ---------------------------------------------------------------------------
// Generalized normal.
//
// With x(z) = xi + alpha (1 - e^(-kz))/k and P*_r(1 - u) = (-1)^r P*_r(u),
// pairing z with -z gives (Hosking 1990, sec. 2, with x = x(Phi(z)))
//   lambda_(r+1) = (alpha/k) int sinh(kz) P_r(v) phi(z) dz          (r odd),
//   lambda_(r+1) = -(alpha/k) int 2 sinh^2(kz/2) P_r(v) phi(z) dz   (r even),
// v = 2 Phi(z) - 1 = erf(z/sqrt 2), P_r the Legendre polynomial, and
// lambda_2 = (alpha/k) e^(k^2/2) erf(k/2) (Hosking and Wallis 1997, appendix A).
// The integrands are even, analytic and fall off like a normal density, so
// the trapezoidal rule on the whole line converges geometrically; with step
// 0.2 its error is below 1e-16 of the integral.  Each term is formed as one
// exponential of logarithms, scaled by e^(-k^2/2), so that no term overflows.
constexpr double kGnoStep = 0.2;

// log sinh t for t > 0.
double log_sinh(double t) { return t + std::log(-std::expm1(-2 * t)) - std::numbers::ln2; }

// v = erf(z/sqrt 2) at the nodes z = i kGnoStep, i = 0..kGnoNodes - 1.
constexpr int kGnoNodes = static_cast<int>((kGnoMaxShape + 14) / kGnoStep) + 2;
const std::array<double, kGnoNodes>& gno_erf() {
  static const std::array<double, kGnoNodes> kTable = [] {
    std::array<double, kGnoNodes> t{};
    for (int i = 0; i < kGnoNodes; ++i) t[i] = std::erf(i * kGnoStep / std::numbers::sqrt2);
    return t;
  }();
  return kTable;
}

int gno_steps(double k) {
  return std::min(kGnoNodes - 1, static_cast<int>(std::ceil((k + 14) / kGnoStep)));
}

// Integrals of the three higher L-moments relative to lambda_2, for k > 0.
Ratios gno_integrals(double k) {
  const double scale = 2 * kGnoStep / std::erf(k / 2);
  const std::array<double, kGnoNodes>& erf_z = gno_erf();
  double j2 = 0, j3 = 0, j4 = 0;
  for (int i = 1, steps = gno_steps(k); i <= steps; ++i) {
    const double z = i * kGnoStep, v2 = erf_z[i] * erf_z[i];
    const double base = -(z * z + k * k) / 2 - kLogSqrt2Pi;
    const double even = 2 * std::exp(2 * log_sinh(k * z / 2) + base);
    const double odd = std::exp(log_sinh(k * z) + base);
    j2 -= even * (3 * v2 - 1) / 2;
    j3 += odd * (5 * v2 - 3) * erf_z[i] / 2;
    j4 -= even * ((35 * v2 - 30) * v2 + 3) / 8;
  }
  return {j2 * scale, j3 * scale, j4 * scale};
}

// t3 and dt3/dk for k > 0: t3 = S/erf(k/2) with S the integral above; the
// derivative of each term 2 sinh^2(kz/2) e^(-k^2/2) phi(z) is that term
// times z coth(kz/2) - k.
std::pair<double, double> gno_tau3_slope_positive(double k) {
  const std::array<double, kGnoNodes>& erf_z = gno_erf();
  double s = 0, ds = 0;
  for (int i = 1, steps = gno_steps(k); i <= steps; ++i) {
    const double z = i * kGnoStep, v2 = erf_z[i] * erf_z[i];
    const double even = 2 * std::exp(2 * log_sinh(k * z / 2) - (z * z + k * k) / 2 - kLogSqrt2Pi);
    const double term = -even * (3 * v2 - 1) / 2;
    s += term;
    ds += term * (z / std::tanh(k * z / 2) - k);
  }
  s *= 2 * kGnoStep;
  ds *= 2 * kGnoStep;
  const double e = std::erf(k / 2), de = std::exp(-k * k / 4) / kSqrtPi;
  return {s / e, (ds * e - s * de) / (e * e)};
}

}  // namespace

// ---------------------------------------------------------------------------

std::optional<LMoments> kappa_lmoments(double xi, double alpha, double k, double h) {
  if (!std::isfinite(xi) || !(alpha > 0) || !std::isfinite(alpha) || !kappa_exists(k, h))
    return std::nullopt;
  R l[5], a[5];
  if (!kappa_terms(k, h, 5, l, a)) return std::nullopt;
  const R s1 = legendre_sum1(a);
  if (!(s1 > 0)) return std::nullopt;
  // log Gamma(1+k), from Gamma(1+k) - 1 where that keeps its digits (small k);
  // lambda_2 = alpha Gamma(1+k) s1 through logarithms, Gamma(1+k) alone
  // overflowing for k > 170 where s1 underflows.
  const double lg = k < 1 ? std::log1p(boost::math::tgamma1pm1(k, QuietPolicy()))
                          : boost::math::lgamma(1 + k, QuietPolicy());
  // lambda_1 = xi + alpha (1 - Gamma(1+k) e^(-k L_1))/k.
  const R l_1 = l[0];
  const double mean =
      k == 0 ? xi + alpha * (kEuler + static_cast<double>(l_1))
             : xi - alpha * static_cast<double>(std::expm1(static_cast<R>(lg) - k * l_1)) / k;
  const double l2 =
      k < 100 ? alpha * boost::math::tgamma(1 + k, QuietPolicy()) * static_cast<double>(s1)
              : alpha * static_cast<double>(std::exp(static_cast<R>(lg) + std::log(s1)));
  LMoments m{mean, l2, static_cast<double>(legendre_sum2(a) / s1),
             static_cast<double>(legendre_sum3(a) / s1),
             static_cast<double>(legendre_sum4(a) / s1)};
  if (!std::isfinite(m.l1) || !(m.l2 > 0) || !std::isfinite(m.l2) || !std::isfinite(m.t3) ||
      !std::isfinite(m.t4) || !std::isfinite(m.t5))
    return std::nullopt;
  return m;
}

std::optional<Tau34> kappa_tau34(double k, double h) {
  if (!kappa_exists(k, h)) return std::nullopt;
  R l[4], a[4];
  if (!kappa_terms(k, h, 4, l, a)) return std::nullopt;
  const R s1 = legendre_sum1(a);
  const Tau34 t{static_cast<double>(legendre_sum2(a) / s1),
                static_cast<double>(legendre_sum3(a) / s1)};
  if (!std::isfinite(t.t3) || !std::isfinite(t.t4)) return std::nullopt;
  return t;
}

double gev_tau3(double k) {
  if (!kappa_exists(k, 0)) return kNaN;
  R l[3], a[3];
  kappa_terms(k, 0, 3, l, a);
  return static_cast<double>(legendre_sum2(a) / legendre_sum1(a));
}

template <class Policy>
double gamma_tau3_with(double a) {
  if (!(a > 0)) return kNaN;
  if (std::isinf(a)) return 0;
  if (a <= kPairingShape) return 6 * boost::math::ibeta(a, 2 * a, 1.0 / 3, Policy()) - 3;
  return gamma_tau3_pairing(a);
}

double gamma_tau3(double a) { return gamma_tau3_with<PrecisePolicy>(a); }
double gamma_tau3_quick(double a) { return gamma_tau3_with<QuietPolicy>(a); }

Ratios gamma_ratios(double a) {
  if (!(a > 0)) return {kNaN, kNaN, kNaN};
  // Beyond 1e100 the ratios are their normal limits to double precision
  // (t4 - kNormalTau4 and t5 are of the orders 1/a and a^(-1/2)).
  constexpr double kHuge = 1e100;
  if (a > kHuge) {
    const Ratios r = gamma_ratios(kHuge);
    const double f = std::sqrt(kHuge / a);
    return {gamma_tau3(a), kNormalTau4 + (r.t4 - kNormalTau4) * f * f, r.t5 * f};
  }
  const std::array<double, 4> lam = gamma_lambdas(a);
  // lambda_2 exactly: Gamma(a + 1/2) / (sqrt(pi) Gamma(a)) (Hosking and Wallis 1997, appendix A).
  const double l2 = 1 / (kSqrtPi * boost::math::tgamma_delta_ratio(a, 0.5, QuietPolicy()));
  return {gamma_tau3(a), lam[2] / l2, lam[3] / l2};
}

double gno_tau3(double k) {
  if (!std::isfinite(k) || std::fabs(k) > kGnoMaxShape) return kNaN;
  if (k == 0) return 0;
  const double t = gno_tau3_slope_positive(std::fabs(k)).first;
  return k > 0 ? t : -t;
}

std::pair<double, double> gno_tau3_slope(double k) {
  if (!std::isfinite(k) || std::fabs(k) > kGnoMaxShape) return {kNaN, kNaN};
  // At k = 0, t3 = 0 and the slope is its limit, reached to rounding at 1e-8.
  const auto r = gno_tau3_slope_positive(std::max(std::fabs(k), 1e-8));
  return {k > 0 ? r.first : k < 0 ? -r.first : 0.0, r.second};
}

Ratios gno_ratios(double k) {
  if (!std::isfinite(k) || std::fabs(k) > kGnoMaxShape) return {kNaN, kNaN, kNaN};
  if (k == 0) return {0, kNormalTau4, 0};
  const Ratios r = gno_integrals(std::fabs(k));
  return k > 0 ? r : Ratios{-r.t3, r.t4, -r.t5};
}

}  // namespace freqan::laws::hosking
