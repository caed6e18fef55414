// Maximum-likelihood fits of the GEV, the Gumbel and the GLO: the
// log-likelihoods against the density formulas and their derivatives against
// finite differences, the Gumbel against its score equation, the maxima
// verified, equivariance under x -> a + b x, the profile limits against their
// definition and by the coverage of simulated intervals, the deviance test's
// level, a published example, and awkward samples; the generic model of any
// other law of the table (numerical derivatives against the analytic ones,
// the normal's closed form, recovery of every such law).
#include "likelihood/likelihood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "likelihood/internal.h"

namespace freqan {
namespace {

namespace ml = likelihood;
// The three laws the likelihood fits by default, by their rows of the table.
using Law = const laws::Law*;
const Law kGev = laws::find("GEV");
const Law kGum = laws::find("GUM");
const Law kGlo = laws::find("GLO");

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Uniforms on (0, 1) from the raw 64-bit output: 53 bits, never 0 or 1.
struct Rng {
  explicit Rng(uint64_t seed) : gen(seed) {}
  double uniform() { return ((gen() >> 11) + 0.5) * 0x1p-53; }
  std::mt19937_64 gen;
};

// The quantile functions written directly (Coles 2001, eq. 3.4; Hosking and
// Wallis 1997, A.7), independent of the library's.
double gev_quantile(double mu, double sigma, double xi, double p) {
  const double y = -std::log(p);
  if (xi == 0) return mu - sigma * std::log(y);
  return mu + sigma * (std::pow(y, -xi) - 1) / xi;
}

double glo_quantile(double xi, double alpha, double k, double p) {
  const double r = (1 - p) / p;
  if (k == 0) return xi - alpha * std::log(r);
  return xi + alpha * (1 - std::pow(r, k)) / k;
}

double law_quantile(Law f, const std::vector<double>& t, double p) {
  if (f == kGlo) return glo_quantile(t[0], t[1], t[2], p);
  return gev_quantile(t[0], t[1], f == kGum ? 0 : t[2], p);
}

std::vector<double> sample(Law f, const std::vector<double>& t, int n, Rng& rng) {
  std::vector<double> x(n);
  for (double& v : x) v = law_quantile(f, t, rng.uniform());
  return x;
}

// The log-likelihoods from the densities as printed (Coles 2001, eqs. 3.7
// and 3.9; the GLO density of Hosking and Wallis 1997, A.7); nullopt outside
// the support.
std::optional<double> direct_log_likelihood(Law f, std::span<const double> x,
                                            const std::vector<double>& t) {
  double l = 0;
  for (const double v : x) {
    if (f == kGlo) {
      const double xi = t[0], alpha = t[1], k = t[2];
      const double arg = 1 - k * (v - xi) / alpha;
      if (!(arg > 0)) return std::nullopt;
      const double y = k == 0 ? (v - xi) / alpha : -std::log(arg) / k;
      l += -std::log(alpha) - (1 - k) * y - 2 * std::log1p(std::exp(-y));
      continue;
    }
    const double mu = t[0], sigma = t[1], xi = f == kGum ? 0 : t[2];
    const double w = (v - mu) / sigma;
    if (xi == 0) {
      l += -std::log(sigma) - w - std::exp(-w);
      continue;
    }
    const double s = 1 + xi * w;
    if (!(s > 0)) return std::nullopt;
    l += -std::log(sigma) - (1 + 1 / xi) * std::log(s) - std::pow(s, -1 / xi);
  }
  return l;
}

std::vector<double> values(const std::vector<ml::Parameter>& p) {
  std::vector<double> v;
  for (const auto& e : p) v.push_back(e.value);
  return v;
}

double chi2_cut(double level) {
  // chi-square(1) quantile = (normal quantile of (1 + level)/2)^2; 3.841... at 0.95.
  return level == 0.95 ? 3.841458820694124 : 2.705543454095404;  // 0.95 and 0.90
}

std::vector<double> port_pirie() {
  std::ifstream in(std::string(FREQAN_SOURCE_DIR) + "/tests/data/portpirie.csv");
  std::string line;
  std::getline(in, line);  // header
  std::vector<double> x;
  while (std::getline(in, line)) x.push_back(std::stod(line.substr(line.find(',') + 1)));
  return x;
}

// Every number of a distribution finite; a converged fit complete, a failed
// one empty with a reason.
void expect_well_formed(const ml::Distribution& d, size_t periods) {
  SCOPED_TRACE(std::string(d.name));
  ASSERT_EQ(d.quantiles.size(), periods);
  for (const auto& q : d.quantiles)
    for (const auto& v : {q.value, q.se, q.lower, q.upper})
      if (v) {
        EXPECT_TRUE(std::isfinite(*v));
      }
  if (!d.converged) {
    EXPECT_TRUE(d.parameters.empty() && d.standard_errors.empty() && d.covariance.empty());
    EXPECT_FALSE(d.log_likelihood || d.aic || d.bic);
    EXPECT_FALSE(d.notices.empty());
    for (const auto& q : d.quantiles) EXPECT_FALSE(q.value || q.se || q.lower || q.upper);
    return;
  }
  const size_t p = ml::parameter_names(*d.law).size();
  ASSERT_EQ(d.parameters.size(), p);
  ASSERT_EQ(d.standard_errors.size(), p);
  ASSERT_EQ(d.covariance.size(), p);
  for (size_t i = 0; i < p; ++i) {
    EXPECT_TRUE(std::isfinite(d.parameters[i].value));
    EXPECT_GT(d.standard_errors[i].value, 0);
    for (const double c : d.covariance[i]) EXPECT_TRUE(std::isfinite(c));
  }
  EXPECT_TRUE(std::isfinite(*d.log_likelihood) && std::isfinite(*d.aic) && std::isfinite(*d.bic));
  for (const auto& q : d.quantiles) {
    if (q.lower && q.value) {
      EXPECT_LT(*q.lower, *q.value);
    }
    if (q.upper && q.value) {
      EXPECT_GT(*q.upper, *q.value);
    }
  }
}

TEST(Likelihood, NamesAndOrderOfTheInterface) {
  const ml::Result r = ml::analyse(port_pirie(), std::vector<int32_t>{100}, 0.95);
  ASSERT_EQ(r.distributions.size(), 3u);
  const char* names[] = {"GEV", "GUM", "GLO"};
  const std::vector<std::vector<std::string_view>> params = {
      {"mu", "sigma", "xi"}, {"mu", "sigma"}, {"xi", "alpha", "k"}};
  for (int i = 0; i < 3; ++i) {
    const auto& d = r.distributions[i];
    EXPECT_EQ(d.name, names[i]);
    ASSERT_EQ(d.parameters.size(), params[i].size());
    for (size_t j = 0; j < params[i].size(); ++j) {
      EXPECT_EQ(d.parameters[j].name, params[i][j]);
      EXPECT_EQ(d.standard_errors[j].name, params[i][j]);
    }
  }
}

// ---------------------------------------------------------------------------
// The log-likelihood and its derivatives.

struct Point {
  Law family;
  std::vector<double> theta;
};

// Shapes on both sides of 0, at 0, near 0 where the series take over, and
// where some observations use the series and others the closed forms.
const Point kPoints[] = {
    {kGev, {10, 2, 0.3}},    {kGev, {11, 3, -0.2}},   {kGev, {10, 2, 0.05}},
    {kGev, {10, 2, -0.05}},  {kGev, {10, 2, 1e-9}},   {kGev, {10, 2, 0}},
    {kGev, {9.5, 2.5, 0.9}}, {kGum, {10, 2}},         {kGum, {11, 1.5}},
    {kGlo, {11, 2.5, 0.1}},  {kGlo, {10, 1.5, -0.2}}, {kGlo, {10, 1.5, 0}},
    {kGlo, {10, 1.5, 0.03}},
};

std::vector<double> test_sample() {
  Rng rng(7);
  return sample(kGev, {10, 2, 0.1}, 40, rng);
}

TEST(LogLikelihood, MatchesTheDensityFormulas) {
  const auto x = test_sample();
  for (const Point& pt : kPoints) {
    if (pt.family == kGev && std::fabs(pt.theta[2]) < 1e-6 && pt.theta[2] != 0) continue;
    SCOPED_TRACE(std::string(pt.family->name) + " " + std::to_string(pt.theta.back()));
    const auto l = ml::log_likelihood(*pt.family, x, pt.theta);
    const auto direct = direct_log_likelihood(pt.family, x, pt.theta);
    ASSERT_TRUE(l && direct);
    // 40 terms of order 1-10 summed in another order: some 1e-14 apart.
    EXPECT_NEAR(l->value, *direct, 1e-12 * std::fabs(*direct));
  }
  // Outside the support, or a non-positive scale: no value.
  EXPECT_FALSE(ml::log_likelihood(*kGev, x, std::vector<double>{10, 2, -1.5}));
  EXPECT_FALSE(ml::log_likelihood(*kGum, x, std::vector<double>{10, 0}));
  EXPECT_FALSE(ml::log_likelihood(*kGlo, x, std::vector<double>{10, 1, 2}));
}

// Central differences with step h = 1e-5 times the parameter's size: their
// error, h^2 f'''/6 (some 1e-10 n) plus rounding eps |l| / h (some 1e-10),
// is far below the tolerance of 1e-6 relative; a wrong term in an analytic
// derivative is off by O(1).
TEST(LogLikelihood, DerivativesMatchFiniteDifferences) {
  const auto x = test_sample();
  for (const Point& pt : kPoints) {
    SCOPED_TRACE(std::string(pt.family->name) + " " + std::to_string(pt.theta.back()));
    const auto at = ml::log_likelihood(*pt.family, x, pt.theta);
    ASSERT_TRUE(at);
    const size_t p = pt.theta.size();
    for (size_t j = 0; j < p; ++j) {
      const double h = 1e-5 * (j == 2 ? 1 : std::fabs(pt.theta[j]));
      auto up = pt.theta, down = pt.theta;
      up[j] += h;
      down[j] -= h;
      const auto lu = ml::log_likelihood(*pt.family, x, up);
      const auto ld = ml::log_likelihood(*pt.family, x, down);
      ASSERT_TRUE(lu && ld);
      const double g = (lu->value - ld->value) / (2 * h);
      EXPECT_NEAR(at->gradient[j], g, 1e-6 * std::max(1.0, std::fabs(g))) << "gradient " << j;
      for (size_t i = 0; i < p; ++i) {
        const double hij = (lu->gradient[i] - ld->gradient[i]) / (2 * h);
        EXPECT_NEAR(at->hessian[i][j], hij, 1e-6 * std::max(1.0, std::fabs(hij)))
            << "hessian " << i << "," << j;
      }
    }
  }
}

// Smooth through xi = 0: the values at -d, 0, d (d = 1e-6) lie on a
// parabola: their second difference is d^2 times the second xi-derivative,
// below 1e-9 of the value even for the Hessian's xi-xi term (sums of w^5);
// a jump or a kink at 0 would leave O(d) = 1e-6 of it.
TEST(LogLikelihood, GevIsSmoothThroughZeroShape) {
  const auto x = test_sample();
  const double d = 1e-6;
  const auto lm = ml::log_likelihood(*kGev, x, std::vector<double>{10, 2, -d});
  const auto l0 = ml::log_likelihood(*kGev, x, std::vector<double>{10, 2, 0});
  const auto lp = ml::log_likelihood(*kGev, x, std::vector<double>{10, 2, d});
  ASSERT_TRUE(lm && l0 && lp);
  const auto smooth = [](double minus, double zero, double plus) {
    EXPECT_NEAR(minus + plus, 2 * zero, 1e-9 * (1 + std::fabs(zero)));
  };
  smooth(lm->value, l0->value, lp->value);
  for (int i = 0; i < 3; ++i) {
    smooth(lm->gradient[i], l0->gradient[i], lp->gradient[i]);
    for (int j = 0; j < 3; ++j) smooth(lm->hessian[i][j], l0->hessian[i][j], lp->hessian[i][j]);
  }
  // At xi = 0 the GEV is the Gumbel.
  const auto gum = ml::log_likelihood(*kGum, x, std::vector<double>{10, 2});
  EXPECT_NEAR(l0->value, gum->value, 1e-12 * std::fabs(gum->value));
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(l0->gradient[i], gum->gradient[i], 1e-10);
}

// ---------------------------------------------------------------------------
// The maxima.

// The Gumbel's score equations reduce to one equation in sigma,
//   sigma = mean(x) - sum x e^{-x/sigma} / sum e^{-x/sigma},
// then mu = -sigma log(mean e^{-x/sigma}) (Coles 2001, section 3.3.1 with
// xi = 0).  The left side minus the right runs from min(x) - mean(x) < 0 at
// sigma -> 0 to +infinity: bisection finds the root to the last bit.
struct GumbelClosedForm {
  double mu, sigma;
};

GumbelClosedForm gumbel_by_bisection(const std::vector<double>& x) {
  const double lo_x = *std::min_element(x.begin(), x.end());
  double mean = 0;  // of x - min(x), exact differences: digits kept for huge x
  for (const double v : x) mean += (v - lo_x) / static_cast<double>(x.size());
  const auto weights = [&](double sigma, double& sw, double& swx) {
    sw = swx = 0;
    for (const double v : x) {
      const double w = std::exp(-(v - lo_x) / sigma);  // shifted: no overflow
      sw += w;
      swx += w * (v - lo_x);
    }
  };
  double spread = 0;
  for (const double v : x) spread = std::max(spread, v - lo_x);
  double a = spread * 1e-6, b = spread * 10;
  for (int i = 0; i < 200 && b - a > 0; ++i) {
    const double m = 0.5 * (a + b);
    if (m == a || m == b) break;
    double sw, swx;
    weights(m, sw, swx);
    ((m - mean + swx / sw) < 0 ? a : b) = m;
  }
  const double sigma = 0.5 * (a + b);
  double sw, swx;
  weights(sigma, sw, swx);
  return {lo_x - sigma * std::log(sw / static_cast<double>(x.size())), sigma};
}

std::vector<std::vector<double>> awkward_but_fittable() {
  Rng rng(11);
  std::vector<std::vector<double>> s;
  s.push_back(sample(kGum, {100, 30}, 30, rng));
  s.push_back({3.1, 4.7, 3.9});                          // n = 3
  s.push_back({5, 5, 5, 6, 6, 7, 7, 7, 7, 9, 12, 12});   // ties
  s.push_back(sample(kGum, {2e-3, 5e-4}, 25, rng));      // tiny values
  s.push_back(sample(kGum, {1e11, 1e10}, 25, rng));      // huge values
  s.push_back(sample(kGev, {1e11, 3e3, 0.1}, 40, rng));  // small spread, huge values
  s.push_back(sample(kGev, {350, 120, 0.2}, 200, rng));  // a long record
  return s;
}

TEST(Fits, GumbelMatchesItsScoreEquation) {
  for (const auto& x : awkward_but_fittable()) {
    SCOPED_TRACE("n = " + std::to_string(x.size()) + ", x0 = " + std::to_string(x[0]));
    const auto d = ml::fit(*kGum, x, {}, 0.95);
    ASSERT_TRUE(d.converged);
    const GumbelClosedForm c = gumbel_by_bisection(x);
    EXPECT_NEAR(d.parameters[1].value, c.sigma, 1e-9 * c.sigma);
    EXPECT_NEAR(d.parameters[0].value, c.mu, 1e-9 * (std::fabs(c.mu) + c.sigma));
  }
}

// At every reported maximum: the score, measured in standard errors, nil
// (a step of one standard error changes the log-likelihood by g se, here
// below 1e-6), minus the Hessian positive definite, and the covariance its
// inverse (compared in units of the standard errors, S^-1 C (-H) S = I,
// since the entries span 20 orders of magnitude for values near 1e11).
TEST(Fits, AreVerifiedMaxima) {
  for (const auto& x : awkward_but_fittable()) {
    for (const Law f : {kGev, kGum, kGlo}) {
      SCOPED_TRACE(std::string(f->name) + ", n = " + std::to_string(x.size()));
      const auto d = ml::fit(*f, x, {}, 0.95);
      expect_well_formed(d, 0);
      if (!d.converged) continue;  // e.g. a GEV of 3 values may have no maximum
      const auto theta = values(d.parameters);
      const auto l = ml::log_likelihood(*f, x, theta);
      ASSERT_TRUE(l);
      EXPECT_NEAR(l->value, *d.log_likelihood, 1e-9 * std::max(1.0, std::fabs(l->value)));
      const size_t p = theta.size();
      for (size_t i = 0; i < p; ++i)
        EXPECT_LT(std::fabs(l->gradient[i]) * d.standard_errors[i].value, 1e-6);
      // Leading principal minors of -H positive (Sylvester's criterion).
      const auto& h = l->hessian;
      EXPECT_GT(-h[0][0], 0);
      EXPECT_GT(h[0][0] * h[1][1] - h[0][1] * h[1][0], 0);
      if (p == 3) {
        const double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                           h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                           h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
        EXPECT_LT(det, 0);
      }
      for (size_t i = 0; i < p; ++i) {
        for (size_t j = 0; j < p; ++j) {
          double s = 0;
          for (size_t k = 0; k < p; ++k) s -= d.covariance[i][k] * h[k][j];
          s *= d.standard_errors[j].value / d.standard_errors[i].value;
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-7);
        }
      }
    }
  }
}

// Coles (2001, section 3.4.1): the annual maximum sea levels at Port Pirie,
// GEV estimates (3.87, 0.198, -0.050) with standard errors (0.028, 0.020,
// 0.098) and maximised log-likelihood 4.34; the Gumbel's 4.22, so D = 0.24;
// delta-method 95% intervals of the 10- and 100-year levels [4.19, 4.41] and
// [4.38, 5.00] (formed from the rounded estimates: compared to 0.01).
TEST(Fits, ReproduceColesPortPirie) {
  const std::vector<int32_t> t{10, 100};
  const ml::Result r = ml::analyse(port_pirie(), t, 0.95);
  const auto& gev = r.distributions[0];
  ASSERT_TRUE(gev.converged);
  const double est[] = {3.87, 0.198, -0.050}, se[] = {0.028, 0.020, 0.098};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(gev.parameters[i].value, est[i], i == 0 ? 0.005 : 0.0005);
    EXPECT_NEAR(gev.standard_errors[i].value, se[i], 0.0005);
  }
  EXPECT_NEAR(*gev.log_likelihood, 4.34, 0.005);
  EXPECT_NEAR(*r.distributions[1].log_likelihood, 4.22, 0.005);
  EXPECT_NEAR(*r.gumbel_vs_gev.deviance, 0.24, 0.005);
  const double lo[] = {4.19, 4.38}, hi[] = {4.41, 5.00};
  for (int i = 0; i < 2; ++i) {
    const auto& q = gev.quantiles[i];
    EXPECT_NEAR(*q.value - 1.959964 * *q.se, lo[i], 0.01);
    EXPECT_NEAR(*q.value + 1.959964 * *q.se, hi[i], 0.01);
    // The profile interval is skewed towards high levels (Coles 2001, fig. 3.5).
    EXPECT_GT(*q.upper - *q.value, *q.value - *q.lower);
  }
}

// Given starting values (the L-moment fits, or those perturbed) lead to the
// same maximum as the fit's own; unusable ones are reported and replaced.
TEST(Fits, StartsDoNotChangeTheMaximum) {
  Rng rng(5);
  const auto x = sample(kGev, {50, 10, 0.15}, 60, rng);
  for (const Law f : {kGev, kGum, kGlo}) {
    SCOPED_TRACE(std::string(f->name));
    const auto own = ml::fit(*f, x, {}, 0.95);
    ASSERT_TRUE(own.converged);
    auto start = *ml::lmoment_start(*f, x);
    for (double& v : start) v *= 1.1;
    const auto given = ml::fit(*f, x, {}, 0.95, start);
    ASSERT_TRUE(given.converged);
    for (size_t i = 0; i < own.parameters.size(); ++i)
      EXPECT_NEAR(given.parameters[i].value, own.parameters[i].value,
                  1e-8 * own.standard_errors[i].value);
    start[1] = -1;
    const auto bad = ml::fit(*f, x, {}, 0.95, start);
    ASSERT_TRUE(bad.converged);
    EXPECT_NEAR(*bad.log_likelihood, *own.log_likelihood, 1e-10);
    ASSERT_EQ(bad.notices.size(), 1u);
    EXPECT_NE(bad.notices[0].find("not usable"), std::string::npos);
  }
}

// The closed-form starts are consistent estimators: on 20000 values they lie
// near the true parameters (their sampling standard deviations there are
// below 0.01 in k and 0.3% in scale; tolerance some 4 of them).
TEST(Fits, LmomentStartsAreConsistent) {
  Rng rng(3);
  const std::vector<double> gev{100, 20, -0.2};  // Hosking's k = 0.2
  const auto s1 = ml::lmoment_start(*kGev, sample(kGev, gev, 20000, rng));
  ASSERT_TRUE(s1);
  EXPECT_NEAR((*s1)[0], 100, 0.5);
  EXPECT_NEAR((*s1)[1], 20, 0.3);
  EXPECT_NEAR((*s1)[2], 0.2, 0.03);
  const auto s2 = ml::lmoment_start(*kGum, sample(kGum, {100, 20}, 20000, rng));
  EXPECT_NEAR((*s2)[0], 100, 0.5);
  EXPECT_NEAR((*s2)[1], 20, 0.3);
  const std::vector<double> glo{100, 20, -0.15};
  const auto s3 = ml::lmoment_start(*kGlo, sample(kGlo, glo, 20000, rng));
  EXPECT_NEAR((*s3)[0], 100, 0.5);
  EXPECT_NEAR((*s3)[1], 20, 0.3);
  EXPECT_NEAR((*s3)[2], -0.15, 0.03);
}

// ---------------------------------------------------------------------------
// Equivariance: x -> a + b x (b > 0) maps location and scale, return levels,
// their standard errors and limits exactly (the fits see the same
// standardized sample), leaves the shapes and differences of log-likelihood
// alone, and shifts each log-likelihood by -n log b.
TEST(Fits, ShiftAndScaleCarryThrough) {
  Rng rng(21);
  const auto x = sample(kGev, {40, 8, 0.12}, 45, rng);
  const std::vector<int32_t> t{2, 10, 100, 1000};
  const ml::Result base = ml::analyse(x, t, 0.95);
  const double n = static_cast<double>(x.size());
  struct Map {
    double a, b;
  };
  for (const Map m : {Map{37.5, 2500}, Map{-3, 1e-3}, Map{1e6, 0.5}}) {
    SCOPED_TRACE("a = " + std::to_string(m.a) + ", b = " + std::to_string(m.b));
    std::vector<double> y;
    for (const double v : x) y.push_back(m.a + m.b * v);
    const ml::Result r = ml::analyse(y, t, 0.95);
    const auto close = [](double got, double want, double scale) {
      EXPECT_NEAR(got, want, 1e-9 * (std::fabs(want) + scale));
    };
    for (int k = 0; k < 3; ++k) {
      const auto& d0 = base.distributions[k];
      const auto& d = r.distributions[k];
      ASSERT_TRUE(d0.converged && d.converged);
      const double scale = m.b * d0.parameters[1].value;
      close(d.parameters[0].value, m.a + m.b * d0.parameters[0].value, scale);
      close(d.parameters[1].value, scale, 0);
      close(d.standard_errors[0].value, m.b * d0.standard_errors[0].value, 0);
      close(d.standard_errors[1].value, m.b * d0.standard_errors[1].value, 0);
      if (d.parameters.size() == 3) {
        EXPECT_NEAR(d.parameters[2].value, d0.parameters[2].value, 1e-9);
        EXPECT_NEAR(d.standard_errors[2].value, d0.standard_errors[2].value, 1e-9);
        close(d.covariance[0][2], m.b * d0.covariance[0][2], 0);
      }
      close(*d.log_likelihood, *d0.log_likelihood - n * std::log(m.b), 1);
      for (size_t i = 0; i < t.size(); ++i) {
        const auto &q0 = d0.quantiles[i], &q = d.quantiles[i];
        ASSERT_TRUE(q.value && q.se && q.lower && q.upper && q0.lower && q0.upper);
        close(*q.value, m.a + m.b * *q0.value, scale);
        close(*q.se, m.b * *q0.se, 0);
        close(*q.lower, m.a + m.b * *q0.lower, scale);
        close(*q.upper, m.a + m.b * *q0.upper, scale);
      }
    }
    // Differences of log-likelihood: the deviance and AIC differences.
    EXPECT_NEAR(*r.gumbel_vs_gev.deviance, *base.gumbel_vs_gev.deviance, 1e-9);
    EXPECT_NEAR(*r.distributions[2].aic - *r.distributions[0].aic,
                *base.distributions[2].aic - *base.distributions[0].aic, 1e-9);
  }
}

// ---------------------------------------------------------------------------
// Return levels and their uncertainty.

// The quantile function inverts the distribution function, keeps its digits
// in the upper tail (p given through q = 1 - p), and is the fit's return
// level at p = 1 - 1/T.
TEST(Quantiles, InvertTheLawsAndGiveTheReturnLevels) {
  Rng rng(8);
  const auto x = sample(kGev, {100, 25, 0.1}, 50, rng);
  const std::vector<int32_t> t{2, 50, 10000};
  for (const Law f : {kGev, kGum, kGlo}) {
    SCOPED_TRACE(std::string(f->name));
    const auto d = ml::fit(*f, x, t, 0.95);
    ASSERT_TRUE(d.converged);
    const auto theta = values(d.parameters);
    for (const double p : {1e-6, 0.1, 0.5, 0.99}) {
      const auto z = ml::quantile(d, p, 1 - p);
      ASSERT_TRUE(z);
      EXPECT_NEAR(*z, law_quantile(f, theta, p), 1e-11 * std::fabs(*z));
    }
    for (size_t i = 0; i < t.size(); ++i) {
      const double q = 1.0 / t[i];
      EXPECT_NEAR(*ml::quantile(d, 1 - q, q), *d.quantiles[i].value, 1e-12 * *d.quantiles[i].value);
    }
    // q = 1e-13: 1 - q keeps only 3 of its digits, q all of them.
    const double q = 1e-13;
    const double far = *ml::quantile(d, 1 - q, q);
    const double near_far = *ml::quantile(d, 1 - 1.001 * q, 1.001 * q);
    EXPECT_GT(far, near_far);
    EXPECT_FALSE(ml::quantile(d, 0, 1));
    EXPECT_FALSE(ml::quantile(d, 1, 0));
  }
}

// The delta method: se^2 = grad(z)' V grad(z) (Coles 2001, section 3.3.3),
// with the gradient of the return level taken here by central differences
// of the directly written quantile function (step 1e-6: error ~1e-12).
TEST(Quantiles, StandardErrorsAreTheDeltaMethod) {
  Rng rng(9);
  const auto x = sample(kGev, {100, 25, 0.1}, 50, rng);
  const std::vector<int32_t> t{2, 20, 500};
  for (const Law f : {kGev, kGum, kGlo}) {
    SCOPED_TRACE(std::string(f->name));
    const auto d = ml::fit(*f, x, t, 0.95);
    ASSERT_TRUE(d.converged);
    const auto theta = values(d.parameters);
    for (size_t i = 0; i < t.size(); ++i) {
      const double p = 1 - 1.0 / t[i];
      std::vector<double> g(theta.size());
      for (size_t j = 0; j < theta.size(); ++j) {
        const double h = 1e-6 * std::max(1.0, std::fabs(theta[j]));
        auto up = theta, down = theta;
        up[j] += h;
        down[j] -= h;
        g[j] = (law_quantile(f, up, p) - law_quantile(f, down, p)) / (2 * h);
      }
      double var = 0;
      for (size_t a = 0; a < g.size(); ++a)
        for (size_t b = 0; b < g.size(); ++b) var += g[a] * d.covariance[a][b] * g[b];
      EXPECT_NEAR(*d.quantiles[i].se, std::sqrt(var), 1e-6 * std::sqrt(var));
    }
  }
}

// A profile limit z* solves 2 (l_max - l_p(z*)) = chi2(1, level) where
// l_p(z*) is the largest log-likelihood among parameters whose return level
// is z*.  Checked here from the outside: the constrained maximiser has return
// level z* (by the directly written quantile), its log-likelihood from the
// density formulas gives the cut-off, and moving it along the constraint
// (nuisance parameters shifted by 1e-3 relative, location following)
// lowers the direct log-likelihood, by far more than its rounding (the
// decrease is about n 1e-6, rounding 1e-13).
TEST(ProfileLimits, SolveTheDevianceEquation) {
  Rng rng(12);
  const auto x = sample(kGev, {100, 25, 0.1}, 40, rng);
  const std::vector<int32_t> t{5, 100};
  for (const double level : {0.95, 0.90}) {
    for (const Law f : {kGev, kGum, kGlo}) {
      SCOPED_TRACE(std::string(f->name) + " at " + std::to_string(level));
      const auto d = ml::fit(*f, x, t, level);
      ASSERT_TRUE(d.converged);
      for (size_t i = 0; i < t.size(); ++i) {
        const double p = 1 - 1.0 / t[i];
        for (const auto limit : {d.quantiles[i].lower, d.quantiles[i].upper}) {
          ASSERT_TRUE(limit);
          const auto at = ml::profile(d, x, t[i], *limit);
          ASSERT_TRUE(at);
          const auto& th = at->parameters;
          EXPECT_NEAR(law_quantile(f, th, p), *limit, 1e-9 * std::fabs(*limit));
          const double l = *direct_log_likelihood(f, x, th);
          EXPECT_NEAR(l, at->log_likelihood, 1e-9);
          EXPECT_NEAR(2 * (*d.log_likelihood - l), chi2_cut(level), 1e-6);
          // Along the constraint: location = z - (quantile at location 0).
          for (size_t j = 1; j < th.size(); ++j) {
            for (const double sign : {-1.0, 1.0}) {
              auto moved = th;
              moved[j] += sign * 1e-3 * (j == 1 ? th[1] : 1.0);
              moved[0] = 0;
              moved[0] = *limit - law_quantile(f, moved, p);
              const auto lm = direct_log_likelihood(f, x, moved);
              if (lm) {
                EXPECT_LT(*lm, l);
              }
            }
          }
        }
      }
    }
  }
}

// Coverage: 1000 samples of 50 from the GEV (mu 10, sigma 2, xi 0.1); the
// 95% profile interval of the 100-year level holds the true level in a
// fraction within 3 binomial standard deviations, 3 sqrt(0.95 0.05 / 1000)
// = 0.021, of 0.95.  (A missing limit counts as unbounded on its side.)
TEST(ProfileLimits, CoverTheTrueLevelAtTheirConfidence) {
  const int trials = 1000;
  const std::vector<double> truth{10, 2, 0.1};
  const std::vector<int32_t> t{100};
  const double z100 = gev_quantile(10, 2, 0.1, 0.99);
  Rng rng(2024);
  int covered = 0, converged = 0;
  for (int i = 0; i < trials; ++i) {
    const auto x = sample(kGev, truth, 50, rng);
    const auto d = ml::fit(*kGev, x, t, 0.95);
    if (!d.converged) continue;
    ++converged;
    const auto& q = d.quantiles[0];
    if (q.lower.value_or(-kInf) <= z100 && z100 <= q.upper.value_or(kInf)) ++covered;
  }
  EXPECT_EQ(converged, trials);
  const double rate = static_cast<double>(covered) / trials;
  EXPECT_NEAR(rate, 0.95, 3 * std::sqrt(0.95 * 0.05 / trials));
}

// ---------------------------------------------------------------------------
// Model choice.

// On Gumbel samples the deviance test rejects at its level: 1000 samples of
// 100, rejections at p < 0.05 within 3 binomial standard deviations,
// 3 sqrt(0.05 0.95 / 1000) = 0.021, of 0.05 (the chi-square(1) reference is
// asymptotic; at n = 100 its error is well inside that, Hosking 1984).
// Each p-value is the chi-square(1) tail erfc(sqrt(D/2)), each AIC and BIC
// 2p - 2l and p ln n - 2l.
TEST(ModelChoice, DevianceTestHoldsItsLevel) {
  const int trials = 1000, n = 100;
  Rng rng(99);
  int rejected = 0;
  for (int i = 0; i < trials; ++i) {
    const auto x = sample(kGum, {10, 2}, n, rng);
    const ml::Result r = ml::analyse(x, {}, 0.95);
    ASSERT_TRUE(r.gumbel_vs_gev.deviance && r.gumbel_vs_gev.p_value);
    const double dev = *r.gumbel_vs_gev.deviance;
    EXPECT_GE(dev, 0);
    EXPECT_NEAR(*r.gumbel_vs_gev.p_value, std::erfc(std::sqrt(dev / 2)), 1e-12);
    if (*r.gumbel_vs_gev.p_value < 0.05) ++rejected;
    if (i == 0) {
      for (const auto& d : r.distributions) {
        const double p = static_cast<double>(d.parameters.size()), l = *d.log_likelihood;
        EXPECT_NEAR(*d.aic, 2 * p - 2 * l, 1e-12 * std::fabs(l));
        EXPECT_NEAR(*d.bic, p * std::log(n) - 2 * l, 1e-12 * std::fabs(l));
      }
    }
  }
  const double rate = static_cast<double>(rejected) / trials;
  EXPECT_NEAR(rate, 0.05, 3 * std::sqrt(0.05 * 0.95 / trials));
}

// ---------------------------------------------------------------------------
// Awkward input: every number finite, every gap explained.

struct Awkward {
  const char* what;
  std::vector<double> x;
  bool fits;  // the Gumbel fits
};

std::vector<Awkward> awkward_samples() {
  Rng rng(31);
  std::vector<Awkward> s;
  s.push_back({"two values", {1, 2}, false});
  s.push_back({"no spread", {4, 4, 4, 4, 4}, false});
  s.push_back({"a NaN", {1, 2, kNaN, 4, 5}, false});
  s.push_back({"an infinity", {1, 2, kInf, 4, 5}, false});
  s.push_back({"three values", {3.1, 4.7, 3.9}, true});
  s.push_back({"many ties", {5, 5, 5, 5, 5, 5, 5, 5, 6, 9}, true});
  // A sharply bounded upper tail (xi = -1.5): the GEV's likelihood grows
  // towards xi = -1.
  s.push_back({"bounded", sample(kGev, {10, 2, -1.5}, 50, rng), true});
  // A short record with a very heavy tail: limits far off or unbounded.
  s.push_back({"heavy", sample(kGev, {10, 2, 0.9}, 15, rng), true});
  s.push_back({"tiny", sample(kGev, {1e-3, 2e-4, 0.1}, 30, rng), true});
  s.push_back({"huge", sample(kGev, {1e11, 1e10, 0.1}, 30, rng), true});
  return s;
}

TEST(Robustness, AwkwardSamplesGiveNumbersOrReasons) {
  const std::vector<int32_t> t{0, 1, 2, 10, 100, 10000, 1000000};
  for (const Awkward& a : awkward_samples()) {
    SCOPED_TRACE(a.what);
    const ml::Result r = ml::analyse(a.x, t, 0.95);
    for (const auto& d : r.distributions) expect_well_formed(d, t.size());
    const auto& gum = r.distributions[1];
    EXPECT_EQ(gum.converged, a.fits);
    for (const auto& d : r.distributions) {
      if (!d.converged) continue;
      // Return periods 0 and 1 have no return level, with a notice.
      EXPECT_FALSE(d.quantiles[0].value || d.quantiles[1].value);
      int explained = 0;
      for (const auto& n : d.notices) explained += n.find("return period") != std::string::npos;
      EXPECT_EQ(explained, 2);
      // A missing limit is explained.
      for (const auto& q : d.quantiles) {
        if (!q.value || (q.lower && q.upper)) continue;
        const std::string tag = std::to_string(q.return_period) + "-year";
        EXPECT_TRUE(std::any_of(d.notices.begin(), d.notices.end(), [&](const std::string& n) {
          return n.find(tag) != std::string::npos;
        })) << tag;
      }
    }
    if (r.gumbel_vs_gev.p_value) {
      EXPECT_GE(*r.gumbel_vs_gev.p_value, 0);
      EXPECT_LE(*r.gumbel_vs_gev.p_value, 1);
    }
  }
}

// The GLO's likelihood is unbounded at both ends of k: on a heavy upper tail
// (twelve values with two far above the rest; L-moment k = -0.75) it rises
// towards k = -1, where the lower end point reaches the smallest value.
TEST(Robustness, GloLowerBoundaryIsNamedWithWhatToUse) {
  const std::vector<double> x = {86.093, 15.628, 14.125,  18.449, 11.435, 10.922,
                                 11.545, 9.459,  140.493, 9.826,  15.838, 7.735};
  const auto d = ml::fit(*kGlo, x, std::vector<int32_t>{100}, 0.95);
  ASSERT_FALSE(d.converged);
  ASSERT_EQ(d.notices.size(), 1u);
  EXPECT_EQ(d.notices[0],
            "no fit: the likelihood has no maximum; it increases without bound as k falls "
            "towards -1, where the law's lower end point reaches the smallest value (Coles 2001, "
            "section 3.3.2); this law cannot be fitted to this sample by maximum likelihood: use "
            "its L-moment fit (--lmoments), which needs no maximum, or another law");
}

// The boundary: where the GEV likelihood only grows towards xi = -1, no fit
// is reported and the notice says so; between -1 and -0.5 the fit is given
// with a warning.
TEST(Robustness, GevBoundaryIsReportedNotFitted) {
  Rng rng(31);
  const auto bounded = sample(kGev, {10, 2, -1.5}, 50, rng);
  const auto d = ml::fit(*kGev, bounded, std::vector<int32_t>{100}, 0.95);
  ASSERT_FALSE(d.converged);
  ASSERT_EQ(d.notices.size(), 1u);
  EXPECT_NE(d.notices[0].find("increases without bound as xi falls towards -1"), std::string::npos)
      << d.notices[0];
  EXPECT_NE(d.notices[0].find("use its L-moment fit (--lmoments)"), std::string::npos);
  // Between -1 and -0.5: a sample of 400 from xi = -0.75.
  const auto short_tail = sample(kGev, {10, 2, -0.75}, 400, rng);
  const auto e = ml::fit(*kGev, short_tail, {}, 0.95);
  ASSERT_TRUE(e.converged);
  ASSERT_LT(e.parameters[2].value, -0.5);
  ASSERT_FALSE(e.notices.empty());
  EXPECT_NE(e.notices[0].find("below -0.5"), std::string::npos) << e.notices[0];
}

TEST(Robustness, LevelOutsideTheUnitIntervalGivesNoLimits) {
  const auto x = port_pirie();
  const std::vector<int32_t> t{10};
  for (const double level : {0.0, 1.0, 1.5, -0.2, kNaN}) {
    const auto d = ml::fit(*kGum, x, t, level);
    ASSERT_TRUE(d.converged);
    EXPECT_TRUE(d.quantiles[0].value && d.quantiles[0].se);
    EXPECT_FALSE(d.quantiles[0].lower || d.quantiles[0].upper);
    ASSERT_EQ(d.notices.size(), 1u);
    EXPECT_NE(d.notices[0].find("no confidence limits"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// The generic model: any law of the table with a location and a scale.

// The central differences of the generic model against the analytic
// derivatives of the three laws that have them, on a sample of 60 at the
// truth and off it: value to 1e-12 relative, gradient and Hessian to 1e-6
// of the Hessian's largest entry (truncation and rounding of the steps are
// near 1e-8).
TEST(Generic, DerivativesAgreeWithTheAnalyticOnes) {
  Rng rng(41);
  const struct {
    Law law;
    std::vector<double> reported;
  } cases[] = {{kGev, {10, 2, 0.2}},
               {kGev, {10.5, 2.5, -0.1}},
               {kGum, {10, 2}},
               {kGlo, {10, 2, -0.15}},
               {kGlo, {9, 2.5, 0.1}}};
  const auto x = sample(kGev, {10, 2, 0.05}, 60, rng);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.law->name) + " " + std::to_string(c.reported[0]));
    const ml::detail::Model& analytic = *ml::detail::model_of(*c.law);
    const ml::detail::Model generic = ml::detail::generic_model(*c.law);
    const std::vector<double> h = ml::hosking_from_reported(*c.law, c.reported);
    const ml::detail::Vec theta{h[0], h[1], h.size() > 2 ? -h[2] : 0.0};
    ml::detail::Eval a, g;
    ASSERT_TRUE(ml::detail::evaluate(analytic, x, theta, a));
    ASSERT_TRUE(ml::detail::evaluate(generic, x, theta, g));
    EXPECT_NEAR(g.value, a.value, 1e-12 * std::fabs(a.value));
    double size = 0;
    for (int i = 0; i < analytic.dims; ++i)
      for (int j = 0; j < analytic.dims; ++j) size = std::max(size, std::fabs(a.h[i][j]));
    for (int i = 0; i < analytic.dims; ++i) {
      EXPECT_NEAR(g.g[i], a.g[i], 1e-6 * size) << i;
      for (int j = 0; j < analytic.dims; ++j) EXPECT_NEAR(g.h[i][j], a.h[i][j], 1e-6 * size);
    }
  }
}

// The normal's maximum-likelihood estimates are the mean and the standard
// deviation with divisor n: the generic fit reaches them to 1e-7 relative
// (the step of its differences), with standard errors sigma/sqrt(n) and
// sigma/sqrt(2n).
TEST(Generic, NormalIsItsClosedForm) {
  Rng rng(43);
  const Law nor = laws::find("NOR");
  std::vector<double> x(200);
  for (double& v : x) {
    const double u = rng.uniform();
    v = nor->quantile(std::vector<double>{100, 15}, u, 1 - u);
  }
  double mean = 0, ss = 0;
  for (const double v : x) mean += v / x.size();
  for (const double v : x) ss += (v - mean) * (v - mean);
  const double sd = std::sqrt(ss / x.size()), n = static_cast<double>(x.size());
  for (const char* name : {"NOR", "NORMAL"}) {
    SCOPED_TRACE(name);
    const auto d = ml::fit(*laws::find(name), x, std::vector<int32_t>{100}, 0.95);
    ASSERT_TRUE(d.converged) << (d.notices.empty() ? "" : d.notices[0]);
    EXPECT_NEAR(d.parameters[0].value, mean, 1e-7 * sd);
    EXPECT_NEAR(d.parameters[1].value, sd, 1e-7 * sd);
    EXPECT_NEAR(d.standard_errors[0].value, sd / std::sqrt(n), 1e-5 * sd / std::sqrt(n));
    EXPECT_NEAR(d.standard_errors[1].value, sd / std::sqrt(2 * n), 1e-5 * sd / std::sqrt(2 * n));
    ASSERT_TRUE(d.quantiles[0].value && d.quantiles[0].lower && d.quantiles[0].upper);
    EXPECT_NEAR(*d.quantiles[0].value, mean + sd * 2.3263478740408408, 1e-7 * sd);
  }
}

// Every law the generic model takes, fitted to a sample of 500 of its own:
// converged, each parameter within 4.5 standard errors of the truth (one
// fixed sample per law), the return levels those of the law's own row at
// the fitted parameters, inside their profile limits.
TEST(Generic, RecoversEveryLawWithALocationAndAScale) {
  const struct {
    const char* law;
    std::vector<double> theta;  // the table's
  } cases[] = {{"NOR", {10, 2}},      {"GNO", {10, 2, -0.3}}, {"PE3", {10, 2, 0.6}},
               {"NORMAL", {10, 2}},   {"GUMBEL", {10, 2}},    {"G-CHOW", {10, 2}},
               {"PT3", {10, 2, 0.6}}, {"GNO", {10, 2, 0.25}}};
  const std::vector<int32_t> t{10, 100};
  Rng rng(47);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.law) + " " + std::to_string(c.theta.back()));
    const laws::Law& law = *laws::find(c.law);
    ASSERT_TRUE(ml::fits(law));
    std::vector<double> x(500);
    for (double& v : x) {
      const double u = rng.uniform();
      v = law.quantile(c.theta, u, 1 - u);
    }
    const auto d = ml::fit(law, x, t, 0.95);
    expect_well_formed(d, t.size());
    ASSERT_TRUE(d.converged) << (d.notices.empty() ? "" : d.notices[0]);
    EXPECT_TRUE(d.notices.empty()) << d.notices[0];
    for (size_t i = 0; i < c.theta.size(); ++i) {
      EXPECT_EQ(d.parameters[i].name, law.parameters[i]);
      EXPECT_NEAR(d.parameters[i].value, c.theta[i], 4.5 * d.standard_errors[i].value);
    }
    for (size_t i = 0; i < t.size(); ++i) {
      const double q = 1.0 / t[i], z = law.quantile(d.theta, 1 - q, q);
      ASSERT_TRUE(d.quantiles[i].value && d.quantiles[i].lower && d.quantiles[i].upper);
      EXPECT_NEAR(*d.quantiles[i].value, z, 1e-9 * std::fabs(z));
      EXPECT_LT(*d.quantiles[i].lower, z);
      EXPECT_GT(*d.quantiles[i].upper, z);
    }
  }
}

// A law without a location and a scale, with more than one shape or a
// lower tail is not fitted, and says so.
TEST(Generic, LawsItDoesNotFitSaySo) {
  const auto x = port_pirie();
  for (const char* name : {"GAM", "KAP", "WAK", "LN2", "ET3"}) {
    SCOPED_TRACE(name);
    const laws::Law& law = *laws::find(name);
    EXPECT_FALSE(ml::fits(law));
    const auto d = ml::fit(law, x, std::vector<int32_t>{100}, 0.95);
    EXPECT_FALSE(d.converged);
    ASSERT_EQ(d.quantiles.size(), 1u);
    ASSERT_EQ(d.notices.size(), 1u);
    EXPECT_NE(d.notices[0].find("does not fit"), std::string::npos);
  }
}

}  // namespace
}  // namespace freqan
