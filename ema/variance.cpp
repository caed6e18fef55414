// The sampling variance of the EMA estimates and of its quantiles.
//
// 1. Cohn, Lane and Stedinger (2001, Water Resour. Res. 37, 1695-1706): the
//    asymptotic covariance of the non-central moment estimates
//    (M1, M2, M3) = E[X, X^2, X^3] for a censoring pattern, from the
//    multinomial variation of the numbers of values below, inside and above
//    each threshold, the variation of the values inside it, and the
//    feedback of the expected moments of the censored values through the
//    fitted moments: Var = A (V_b + V_c) A' / n^2 with A = (I - D/n)^-1,
//    D = sum n p J, J the Jacobian of the censored region's conditional
//    moments with respect to (M1, M2, M3).
// 2. The covariance of (mean, variance, skew) whose image through a 2x2x2
//    Gaussian quadrature grid (normal nodes for the mean and skew, gamma
//    nodes for the variance, correlated by the Cholesky factor) has that
//    covariance of (M1, M2, M3): Newton's method from the delta method's
//    answer (Cohn's inverse Gaussian quadrature, as PeakFQ 7 and Bulletin
//    17C compute it).
// 3. The quantile's variance over the grid about the fit, the variance of
//    its standard error over grids about each grid point, and from them
//    the adjusted interval of Cohn et al. (2001):
//      y_p + s t_nu / max(0.5, 1 - b t_nu),  nu = var(y_p) / (2 var(s - b y_p)),
//    with b the regression of s on y_p and t_nu Student's quantile.
#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>

#include "ema/internal.h"
#include "laws/special.h"

namespace freqan::ema {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// PeakFQ evaluates the variance at |skew| >= kSkewMin (and interpolates
// between -kSkewMin and kSkewMin below it) and at |skew| <= kSkewMax.
constexpr double kSkewMin = 0.06324555;
constexpr double kSkewMax = 1.41;
// Censored regions of probability below this feed nothing back.
constexpr double kMinProbability = 1e-6;
// Bulletin 17B's MSE formula is used up to this record length.
constexpr double kMaxAdjustLength = 150;
// The least degrees of freedom and denominator of the interval.
constexpr double kMinNu = 5, kMinDenominator = 0.5;

using Vector3 = std::array<double, 3>;
using Vector6 = std::array<double, 6>;
using Matrix6 = std::array<Vector6, 6>;

Matrix3 zero3() { return Matrix3{}; }

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 c = zero3();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

Matrix3 transpose(const Matrix3& a) {
  Matrix3 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  return t;
}

// a b a'
Matrix3 sandwich(const Matrix3& a, const Matrix3& b) {
  return multiply(multiply(a, b), transpose(a));
}

// Gauss-Jordan inverse with partial pivoting (n = 3 or 6).
template <size_t N>
bool invert(std::array<std::array<double, N>, N> a, std::array<std::array<double, N>, N>& inv) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j) inv[i][j] = i == j ? 1 : 0;
  for (size_t c = 0; c < N; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < N; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (!(std::fabs(a[p][c]) > 0)) return false;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (size_t j = 0; j < N; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (size_t r = 0; r < N; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      if (f == 0) continue;
      for (size_t j = 0; j < N; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  return true;
}

// (mean, variance, skew) <-> (M1, M2, M3).
Vector3 noncentral(const Vector3& c) {
  return {c[0], c[1] + c[0] * c[0],
          c[2] * std::pow(c[1], 1.5) + 3 * (c[1] + c[0] * c[0]) * c[0] - 2 * c[0] * c[0] * c[0]};
}

Vector3 central(const Vector3& n) {
  const double v = n[1] - n[0] * n[0];
  return {n[0], v, (n[2] - 3 * n[1] * n[0] + 2 * n[0] * n[0] * n[0]) / std::pow(v, 1.5)};
}

P3 p3_of(const Vector3& c) { return {c[0], c[1], c[2]}; }
Vector3 vec(const P3& m) { return {m.mean, m.variance, m.skew}; }

// E[X^k | a < X < b], k = 1..K, about the origin.
template <int K>
std::array<double, K + 1> raw_moments(const P3& m, double a, double b, double* probability) {
  const Truncated<K> t = p3_truncated<K>(m, a, b);
  if (probability) *probability = t.probability;
  std::array<double, K + 1> raw{};
  // Binomial expansion of (mean + (X - mean))^k.
  for (int k = 0; k <= K; ++k) {
    double c = 1, s = 0;
    std::array<double, K + 1> powers{};
    powers[0] = 1;
    for (int j = 1; j <= k; ++j) powers[j] = powers[j - 1] * m.mean;
    for (int j = 0; j <= k; ++j) {
      s += c * powers[k - j] * t.central[j];
      c = c * (k - j) / (j + 1);
    }
    raw[k] = s;
  }
  return raw;
}

// d E[X^k | a < X < b] / d M_j, by central differences in (M1, M2, M3).
Matrix3 censored_jacobian(const P3& m, double a, double b) {
  const Vector3 n0 = noncentral(vec(m));
  const double sd = std::sqrt(m.variance);
  const Vector3 step{1e-5 * sd, 1e-5 * m.variance, 1e-5 * m.variance * sd};
  Matrix3 j = zero3();
  for (int c = 0; c < 3; ++c) {
    Vector3 up = n0, down = n0;
    up[c] += step[c];
    down[c] -= step[c];
    const auto ru = raw_moments<3>(p3_of(central(up)), a, b, nullptr);
    const auto rd = raw_moments<3>(p3_of(central(down)), a, b, nullptr);
    for (int k = 0; k < 3; ++k) j[k][c] = (ru[k + 1] - rd[k + 1]) / (2 * step[c]);
  }
  return j;
}

// The covariance of the non-central moment estimates for mean-0 moments m.
Matrix3 noncentral_covariance(std::span<const ThresholdGroup> groups, const P3& m) {
  Matrix3 vb = zero3(), vc = zero3(), d = zero3();
  double total = 0;
  for (const ThresholdGroup& g : groups) {
    const double nh = g.count;
    total += nh;
    double pa = 0, pc = 0, pb = 0;
    const auto below = raw_moments<6>(m, -kInf, g.tl, &pa);
    const auto inside = raw_moments<6>(m, g.tl, g.tu, &pc);
    const auto above = raw_moments<6>(m, g.tu, kInf, &pb);
    const double p1 = p3_cdf(m, g.tl), p3 = 1 - p3_cdf(m, g.tu), p2 = std::max(0.0, 1 - p1 - p3);
    // The numbers below, inside and above are multinomial.
    const Matrix3 vn{{{nh * p1 * (1 - p1), -nh * p1 * p2, -nh * p1 * p3},
                      {-nh * p1 * p2, nh * p2 * (1 - p2), -nh * p2 * p3},
                      {-nh * p1 * p3, -nh * p2 * p3, nh * p3 * (1 - p3)}}};
    Matrix3 mu;
    for (int k = 0; k < 3; ++k) mu[k] = {below[k + 1], inside[k + 1], above[k + 1]};
    const Matrix3 b = sandwich(mu, vn);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        vb[i][j] += b[i][j];
        vc[i][j] += nh * p2 * (inside[i + j + 2] - inside[i + 1] * inside[j + 1]);
      }
    if (p1 > kMinProbability) {
      const Matrix3 jl = censored_jacobian(m, -kInf, g.tl);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d[i][j] += nh * p1 * jl[i][j];
    }
    if (p3 > kMinProbability) {
      const Matrix3 jg = censored_jacobian(m, g.tu, kInf);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d[i][j] += nh * p3 * jg[i][j];
    }
  }
  Matrix3 ainv;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ainv[i][j] = (i == j ? 1 : 0) - d[i][j] / total;
  Matrix3 a;
  if (!invert(ainv, a)) a = ainv;
  Matrix3 bc;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) bc[i][j] = vb[i][j] + vc[i][j];
  Matrix3 v = sandwich(a, bc);
  for (auto& row : v)
    for (double& x : row) x /= total * total;
  return v;
}

// The factor of the grid (Cohn's modified Cholesky factor): the variance is
// the first pivot, so that it stays a pure gamma variate on the grid, then
// the mean, then the skew:
//   variance = c2 + f22 z2,  mean = c1 + f11 z1 + f21 z2,
//   skew = c3 + f13 z1 + f23 z2 + f33 z3.
// false when s is not positive definite (a skew known exactly, s33 = 0,
// is a zero pivot).
struct Factor {
  double f11 = 0, f21 = 0, f22 = 0, f13 = 0, f23 = 0, f33 = 0;
};

bool grid_factor(const Matrix3& s, Factor& f) {
  if (!(s[0][0] > 0) || !(s[1][1] > 0) || !(s[2][2] >= 0)) return false;
  f.f22 = std::sqrt(s[1][1]);
  f.f21 = s[1][0] / f.f22;
  f.f23 = s[1][2] / f.f22;
  const double t1 = s[0][0] - f.f21 * f.f21;
  if (!(t1 > 0)) return false;
  f.f11 = std::sqrt(t1);
  f.f13 = (s[2][0] - f.f23 * f.f21) / f.f11;
  const double t3 = s[2][2] - f.f23 * f.f23 - f.f13 * f.f13;
  if (t3 < -1e-12 * std::max(s[2][2], 1e-300)) return false;
  f.f33 = std::sqrt(std::max(t3, 0.0));
  return true;
}

// The 2x2x2 quadrature grid about c with covariance s: two-point normal
// rules for the mean and skew, and for the variance the two-point Gauss rule
// of the gamma variate with its mean and variance (shape at most 160).
struct Grid {
  std::array<Vector3, 8> point;
  std::array<double, 8> weight;
  bool ok = false;
};

constexpr double kMaxGammaShape = 160;

Grid grid(const Vector3& c, const Matrix3& s) {
  Grid g;
  Factor f;
  if (!grid_factor(s, f)) return g;
  // Standardized nodes: the roots of z^2 - gamma z - 1, gamma the skew of
  // the gamma variate, matching its moments 0-3.
  const double shape = std::min(c[1] * c[1] / s[1][1], kMaxGammaShape);
  const double skew = 2 / std::sqrt(shape);
  const double root = std::sqrt(skew * skew + 4);
  const double zp = (skew + root) / 2, zm = (skew - root) / 2;
  const double wp = -zm / (zp - zm), wm = zp / (zp - zm);
  const std::array<double, 2> zn{-1, 1}, wn{0.5, 0.5};
  const std::array<double, 2> zg{zm, zp}, wg{wm, wp};
  int i = 0;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int h = 0; h < 2; ++h, ++i) {
        const double z1 = zn[h], z2 = zg[j], z3 = zn[k];
        g.point[i] = {c[0] + f.f11 * z1 + f.f21 * z2, c[1] + f.f22 * z2,
                      c[2] + f.f13 * z1 + f.f23 * z2 + f.f33 * z3};
        g.weight[i] = wn[h] * wg[j] * wn[k];
      }
  g.ok = true;
  return g;
}

double weighted_covariance(const std::array<double, 8>& x, const std::array<double, 8>& y,
                           const std::array<double, 8>& w) {
  double mx = 0, my = 0;
  for (int i = 0; i < 8; ++i) {
    mx += w[i] * x[i];
    my += w[i] * y[i];
  }
  double c = 0;
  for (int i = 0; i < 8; ++i) c += w[i] * (x[i] - mx) * (y[i] - my);
  return c;
}

Vector6 packed(const Matrix3& s) { return {s[0][0], s[1][0], s[2][0], s[1][1], s[2][1], s[2][2]}; }
Matrix3 unpacked(const Vector6& t) {
  return Matrix3{{{t[0], t[1], t[2]}, {t[1], t[3], t[4]}, {t[2], t[4], t[5]}}};
}

// The covariance of (M1, M2, M3) over the grid of (c, s).
bool grid_noncentral(const Vector3& c, const Matrix3& s, Matrix3& out) {
  const Grid g = grid(c, s);
  if (!g.ok) return false;
  std::array<std::array<double, 8>, 3> mn;
  for (int i = 0; i < 8; ++i) {
    const Vector3 n = noncentral(g.point[i]);
    for (int r = 0; r < 3; ++r) mn[r][i] = n[r];
  }
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < 3; ++q) out[r][q] = weighted_covariance(mn[r], mn[q], g.weight);
  for (const auto& row : out)
    for (double x : row)
      if (!std::isfinite(x)) return false;
  return true;
}

// The delta method: the covariance of (mean, variance, skew) from that of
// (M1, M2, M3), the start of Newton's method.
Matrix3 delta_central(const Vector3& n, const Matrix3& s_mn) {
  const double m1 = n[0], m2 = n[1], m3 = n[2];
  const double v = m2 - m1 * m1;
  const double mu3 = m3 - 3 * m1 * m2 + 2 * m1 * m1 * m1;
  const Matrix3 df{
      {{1, 0, 0},
       {-2 * m1, 1, 0},
       {(6 * m1 * m1 - 3 * m2) / std::pow(v, 1.5) + 3 * m1 * mu3 / std::pow(v, 2.5),
        -3 * m1 / std::pow(v, 1.5) - 1.5 * mu3 / std::pow(v, 2.5), std::pow(v, -1.5)}}};
  return sandwich(df, s_mn);
}

// Newton's method for the covariance of (mean, variance, skew) whose grid
// image is s_mn.
Matrix3 central_covariance(const Vector3& c, const Matrix3& s_mn) {
  Matrix3 s = delta_central(noncentral(c), s_mn);
  const Vector6 target = packed(s_mn);
  for (int iter = 0; iter < 100; ++iter) {
    Matrix3 image;
    if (!grid_noncentral(c, s, image)) break;
    const Vector6 now = packed(image);
    // Each element in the scale sqrt(s_ii s_jj) of its row and column.
    const Vector6 scale{s[0][0], std::sqrt(s[0][0] * s[1][1]), std::sqrt(s[0][0] * s[2][2]),
                        s[1][1], std::sqrt(s[1][1] * s[2][2]), s[2][2]};
    Matrix6 jac;
    bool ok = true;
    for (int e = 0; e < 6 && ok; ++e) {
      const double h = 1e-4 * scale[e];
      Vector6 up = packed(s), down = packed(s);
      up[e] += h;
      down[e] -= h;
      Matrix3 iu, id;
      ok = h > 0 && grid_noncentral(c, unpacked(up), iu) && grid_noncentral(c, unpacked(down), id);
      const Vector6 pu = packed(iu), pd = packed(id);
      for (int r = 0; r < 6; ++r) jac[r][e] = (pu[r] - pd[r]) / (2 * h);
    }
    Matrix6 inv;
    if (!ok || !invert(jac, inv)) break;
    Vector6 step{};
    for (int r = 0; r < 6; ++r)
      for (int q = 0; q < 6; ++q) step[r] += inv[r][q] * (target[q] - now[q]);
    // Halve a step that leaves the positive definite matrices.
    bool full = true;
    Vector6 next{};
    for (int half = 0; half < 60; ++half) {
      for (int r = 0; r < 6; ++r) next[r] = packed(s)[r] + step[r];
      Factor f;
      if (grid_factor(unpacked(next), f)) break;
      for (double& x : step) x *= 0.5;
      full = false;
    }
    s = unpacked(next);
    double change = 0;
    for (int r = 0; r < 6; ++r) change = std::max(change, std::fabs(step[r]) / scale[r]);
    if (full && change <= 1e-12) break;
  }
  return s;
}

// PeakFQ's mse_ema: the EMA variance of the skew, interpolated between
// -kSkewMin and kSkewMin close to 0 (with PeakFQ's weights).
double ema_skew_variance(std::span<const ThresholdGroup> groups, const P3& m) {
  auto at = [&](double g) { return moments_covariance(groups, {m.mean, m.variance, g})[2][2]; };
  if (std::fabs(m.skew) > kSkewMin) return at(m.skew);
  const double neg = at(-kSkewMin), pos = at(kSkewMin);
  const double w = (m.skew - kSkewMin) / (2 * kSkewMin);
  return w * neg + (1 - w) * pos;
}

double total_count(std::span<const ThresholdGroup> groups) {
  double n = 0;
  for (const ThresholdGroup& g : groups) n += g.count;
  return n;
}

// The covariance of the final estimates with the regional skew's share
// (PeakFQ's regmoms): the at-site skew's variance and covariances scaled by
// its weight, the regional MSE added with the other weight.
Matrix3 estimate_covariance(std::span<const ThresholdGroup> groups, const P3& m,
                            const SkewRule& rule, MseFormula formula) {
  P3 c = m;
  c.skew = std::clamp(c.skew, -1.5, 1.5);
  Matrix3 s = moments_covariance(groups, c);
  double w = 1, extra = 0;
  if (rule.mode == SkewRule::weighted) {
    std::vector<ThresholdGroup> shifted(groups.begin(), groups.end());
    for (ThresholdGroup& g : shifted) {
      g.tl -= m.mean;
      g.tu -= m.mean;
    }
    const double site = at_site_skew_mse(shifted, {0, c.variance, c.skew}, formula);
    w = rule.mse / (site + rule.mse);
    extra = rule.mse;
  } else if (rule.mode == SkewRule::fixed) {
    w = 0;
    extra = rule.mse;
  }
  s[0][2] = s[2][0] = w * s[0][2];
  s[1][2] = s[2][1] = w * s[1][2];
  s[2][2] = w * w * s[2][2] + (1 - w) * (1 - w) * extra;
  return s;
}

double quantile(const Vector3& c, double p) {
  if (!(c[1] > 0)) return std::numeric_limits<double>::quiet_NaN();
  return p3_quantile(p3_of(c), p, 1 - p);
}

std::vector<QuantileVariance> variances_at(std::span<const ThresholdGroup> groups, const P3& m,
                                           std::span<const double> p, const SkewRule& rule,
                                           MseFormula formula, double confidence) {
  std::vector<QuantileVariance> out(p.size());
  const Vector3 c = vec(m);
  const Grid top = grid(c, estimate_covariance(groups, m, rule, formula));
  std::array<Grid, 8> inner;
  if (top.ok) {
    for (int i = 0; i < 8; ++i)
      inner[i] =
          grid(top.point[i], estimate_covariance(groups, p3_of(top.point[i]), rule, formula));
  }
  for (size_t k = 0; k < p.size(); ++k) {
    QuantileVariance& q = out[k];
    q.estimate = p3_quantile(m, p[k], 1 - p[k]);
    q.variance = q.lower = q.upper = std::numeric_limits<double>::quiet_NaN();
    if (!top.ok) continue;
    std::array<double, 8> yp{}, sp{};
    for (int i = 0; i < 8; ++i) {
      yp[i] = quantile(top.point[i], p[k]);
      std::array<double, 8> y2{};
      if (inner[i].ok) {
        for (int j = 0; j < 8; ++j) y2[j] = quantile(inner[i].point[j], p[k]);
        sp[i] = std::sqrt(weighted_covariance(y2, y2, inner[i].weight));
      } else {
        sp[i] = std::numeric_limits<double>::quiet_NaN();
      }
    }
    const double v11 = weighted_covariance(yp, yp, top.weight);
    const double v12 = weighted_covariance(yp, sp, top.weight);
    const double v22 = weighted_covariance(sp, sp, top.weight);
    q.variance = v11;

    const double b = v12 / v11;
    double nu = 0.5 * v11 / (v22 - v12 * v12 / v11);
    if (!(nu > kMinNu)) nu = kMinNu;
    const boost::math::students_t_distribution<double, laws::QuietPolicy> t(nu);
    const double tq = boost::math::quantile(t, (1 + confidence) / 2);
    const double s = std::sqrt(v11);
    q.upper = q.estimate + s * tq / std::max(kMinDenominator, 1 - b * tq);
    q.lower = q.estimate - s * tq / std::max(kMinDenominator, 1 + b * tq);
  }
  return out;
}

}  // namespace

Matrix3 moments_covariance(std::span<const ThresholdGroup> groups, const P3& m) {
  // The variance does not depend on the location: the mean is moved to 0.
  std::vector<ThresholdGroup> shifted(groups.begin(), groups.end());
  for (ThresholdGroup& g : shifted) {
    g.tl -= m.mean;
    g.tu -= m.mean;
  }
  const double g0 = m.skew < 0 ? -1.0 : 1.0;
  const P3 bounded{0, m.variance, g0 * std::min(kSkewMax, std::max(kSkewMin, std::fabs(m.skew)))};
  const Matrix3 s_mn = noncentral_covariance(shifted, bounded);
  return central_covariance({0, m.variance, m.skew}, s_mn);
}

double at_site_skew_mse(std::span<const ThresholdGroup> groups, const P3& m, MseFormula formula) {
  const double n = std::floor(total_count(groups));
  if (formula == MseFormula::bulletin17b) return bulletin17b_skew_mse(n, m.skew);
  // Bulletin 17B's MSE for a complete record of the same length, times the
  // ratio of the EMA variances of this record and of that complete one.
  const double n_adj = std::min(n, kMaxAdjustLength);
  const ThresholdGroup complete{-kInf, kInf, n_adj};
  const double bias = bulletin17b_skew_mse(n_adj, m.skew) /
                      ema_skew_variance(std::span<const ThresholdGroup>(&complete, 1), m);
  return bias * ema_skew_variance(groups, m);
}

std::vector<QuantileVariance> quantile_variances(std::span<const ThresholdGroup> groups,
                                                 const P3& m, std::span<const double> p,
                                                 const SkewRule& rule, MseFormula formula,
                                                 double confidence) {
  std::vector<QuantileVariance> out;
  if (std::fabs(m.skew) > kSkewMin) {
    out = variances_at(groups, m, p, rule, formula, confidence);
  } else {
    // Close to 0 the limits are interpolated between those at -kSkewMin and
    // kSkewMin, and the variance is the one at kSkewMin, as PeakFQ does.
    const auto neg =
        variances_at(groups, {m.mean, m.variance, -kSkewMin}, p, rule, formula, confidence);
    const auto pos =
        variances_at(groups, {m.mean, m.variance, kSkewMin}, p, rule, formula, confidence);
    const double w = (m.skew + kSkewMin) / (2 * kSkewMin);
    out.resize(p.size());
    for (size_t k = 0; k < p.size(); ++k) {
      out[k].estimate = p3_quantile(m, p[k], 1 - p[k]);
      out[k].variance = pos[k].variance;
      out[k].lower = (1 - w) * neg[k].lower + w * pos[k].lower;
      out[k].upper = (1 - w) * neg[k].upper + w * pos[k].upper;
    }
  }
  // Limits monotone in p, outward from the middle (PeakFQ's correction for
  // small samples).
  const size_t nq = out.size();
  if (nq >= 3) {
    for (size_t i = (nq - 1) / 2; i-- > 0;) {
      out[i].lower = std::min(out[i].lower, out[i + 1].lower);
      out[i].upper = std::min(out[i].upper, out[i + 1].upper);
    }
    for (size_t i = (nq + 3) / 2 - 1; i < nq; ++i) {
      out[i].lower = std::max(out[i].lower, out[i - 1].lower);
      out[i].upper = std::max(out[i].upper, out[i - 1].upper);
    }
  }
  return out;
}

}  // namespace freqan::ema
