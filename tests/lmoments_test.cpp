// The method of L-moments: the laws of L-moment practice (closed forms,
// special cases, independent quadrature, quantile against distribution
// function), sample L-moments (exact definitions, cancellation), fits
// (identities, domains, recovery from simulated samples) and the analysis
// of a data set.
#include "lmoments/lmoments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "laws/hosking.h"
#include "laws/laws.h"

namespace freqan::lmoments {
namespace {

using laws::Law;

const Law& law(std::string_view name) {
  const Law* l = laws::find(name);
  if (l == nullptr) throw std::logic_error("no law " + std::string(name));
  return *l;
}

// Uniforms in (0, 1) from the raw 64-bit output: the top 53 bits, centred.
double uniform(std::mt19937_64& g) { return (static_cast<double>(g() >> 11) + 0.5) * 0x1p-53; }

std::vector<double> draw(const Law& l, std::vector<double> theta, int n, std::mt19937_64& g) {
  std::vector<double> x(n);
  for (double& v : x) {
    const double u = uniform(g);
    v = l.quantile(theta, u, 1 - u);
  }
  return x;
}

std::vector<double> read_csv(const std::string& name) {
  std::ifstream in(std::string(FREQAN_SOURCE_DIR) + "/tests/data/" + name);
  std::string line;
  std::getline(in, line);
  std::vector<double> v;
  while (std::getline(in, line)) v.push_back(std::stod(line.substr(line.find(',') + 1)));
  return v;
}

// ---------------------------------------------------------------------------
// Laws: L-moments.

struct Closed {
  const char* law;
  std::vector<double> theta;
  double l1, l2, t3, t4, t5;
};

// Closed forms (Hosking and Wallis 1997, appendix A) and limits: every
// ratio to 4e-15 absolute, l1 and l2 to 4e-15 relative.
TEST(LawLMoments, ClosedFormsAndSpecialCases) {
  const double pi = std::numbers::pi, ln2 = std::numbers::ln2, euler = 0.57721566490153286061;
  // t4 of the normal 30/pi atan(sqrt 2) - 9 and the Gumbel ratios
  // log(9/8)/log 2, (16 log 2 - 10 log 3)/log 2, (30 log 3 + 14 log 5 - 80 log 2)/log 2,
  // to 20 digits.
  const double nt4 = 0.12260171954089094744, gt3 = 0.16992500144231236291,
               gt4 = 0.15037499278843818546, gt5 = 0.055868350057758313797;
  const Closed cases[] = {
      {"NOR", {1, 2}, 1, 2 / std::sqrt(pi), 0, nt4, 0},
      {"GUM", {0, 1}, euler, ln2, gt3, gt4, gt5},
      {"GEV", {0, 1, 0}, euler, ln2, gt3, gt4, gt5},
      {"KAP", {0, 1, 0, 0}, euler, ln2, gt3, gt4, gt5},
      // GEV k = 1: a reversed exponential.
      {"GEV", {0, 1, 1}, 0, 0.5, -1.0 / 3, 1.0 / 6, -0.1},
      {"EXP", {0, 1}, 1, 0.5, 1.0 / 3, 1.0 / 6, 0.1},
      {"GPA", {0, 1, 0}, 1, 0.5, 1.0 / 3, 1.0 / 6, 0.1},
      {"GAM", {1, 2}, 2, 1, 1.0 / 3, 1.0 / 6, 0.1},
      {"PE3", {0, 1, 2}, 0, 0.5, 1.0 / 3, 1.0 / 6, 0.1},
      {"PE3", {0, 1, -2}, 0, 0.5, -1.0 / 3, 1.0 / 6, -0.1},
      {"PE3", {1, 2, 0}, 1, 2 / std::sqrt(pi), 0, nt4, 0},
      {"WAK", {0, 1, 0, 0, 0}, 1, 0.5, 1.0 / 3, 1.0 / 6, 0.1},
      // GPA k = 1, KAP k = h = 1: the uniform law on [0, 1].
      {"GPA", {0, 1, 1}, 0.5, 1.0 / 6, 0, 0, 0},
      {"KAP", {0, 1, 1, 1}, 0.5, 1.0 / 6, 0, 0, 0},
      // Logistic: GLO k = 0, KAP h = -1, k = 0.
      {"GLO", {0, 1, 0}, 0, 1, 0, 1.0 / 6, 0},
      {"KAP", {0, 1, 0, -1}, 0, 1, 0, 1.0 / 6, 0},
      {"GNO", {3, 2, 0}, 3, 2 / std::sqrt(pi), 0, nt4, 0},
      // GLO k = 0.3: t3 = -k, t4 = (1 + 5k^2)/6, t5 = -k (5 + 7k^2)/12.
      {"GLO",
       {0, 1, 0.3},
       1 / 0.3 - pi / std::sin(0.3 * pi),
       0.3 * pi / std::sin(0.3 * pi),
       -0.3,
       (1 + 5 * 0.09) / 6,
       -0.3 * (5 + 7 * 0.09) / 12},
  };
  for (const Closed& c : cases) {
    SCOPED_TRACE(std::string(c.law) + " " + std::to_string(c.theta.back()));
    const auto m = law(c.law).lmoments(c.theta);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->l1, c.l1, 4e-15 * std::max(1.0, std::fabs(c.l1)));
    EXPECT_NEAR(m->l2, c.l2, 4e-15 * c.l2);
    EXPECT_NEAR(m->t3, c.t3, 4e-15);
    EXPECT_NEAR(m->t4, c.t4, 4e-15);
    EXPECT_NEAR(m->t5, c.t5, 4e-15);
  }
}

// The kappa law holds the GEV (h = 0), the GPA (h = 1) and the GLO (h = -1);
// the Wakeby holds the GPA in either part.  Its general formula against the
// special laws' own, all five L-moments to 2e-15 relative (absolute for the
// ratios), over shapes both sides of zero and near it.
TEST(LawLMoments, KappaAndWakebySpecialCases) {
  struct Pair {
    const char* law;
    std::vector<double> theta;
    const char* same;
    std::vector<double> as;
  };
  std::vector<Pair> pairs;
  for (double k : {-0.45, -0.1, -1e-7, 1e-9, 0.05, 0.4, 2.5}) {
    pairs.push_back({"KAP", {1, 2, k, 0}, "GEV", {1, 2, k}});
    pairs.push_back({"KAP", {1, 2, k, 1}, "GPA", {1, 2, k}});
    if (std::fabs(k) < 0.9) pairs.push_back({"KAP", {1, 2, k, -1}, "GLO", {1, 2, k}});
    // A bounded GPA is the Wakeby's first part, a heavy-tailed one its second.
    if (k > 0)
      pairs.push_back({"WAK", {1, 2, k, 0, 0}, "GPA", {1, 2, k}});
    else
      pairs.push_back({"WAK", {1, 0, 0, 2, -k}, "GPA", {1, 2, k}});
  }
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.law) + " as " + p.same + " k = " + std::to_string(p.as[2]));
    const auto a = law(p.law).lmoments(p.theta), b = law(p.same).lmoments(p.as);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->l1, b->l1, 2e-15 * std::fabs(b->l1));
    EXPECT_NEAR(a->l2, b->l2, 2e-15 * b->l2);
    EXPECT_NEAR(a->t3, b->t3, 2e-15);
    EXPECT_NEAR(a->t4, b->t4, 2e-15);
    EXPECT_NEAR(a->t5, b->t5, 2e-15);
  }
  // Continuity of the kappa in h across zero (its L-moments move by O(h)).
  const auto g = law("KAP").lmoments(std::vector<double>{0, 1, 0.2, 0});
  for (double h : {-1e-12, 1e-12}) {
    const auto m = law("KAP").lmoments(std::vector<double>{0, 1, 0.2, h});
    ASSERT_TRUE(m && g);
    EXPECT_NEAR(m->t5, g->t5, 1e-12);
    EXPECT_NEAR(m->l1, g->l1, 1e-12);
  }
}

// Ratios computed offline with 30-digit arithmetic (mpmath): the generalized
// normal by quadrature of its quantile against Legendre polynomials, the
// gamma law t3 = 6 I_{1/3}(a, 2a) - 3 by the incomplete beta and t4, t5 by
// quadrature of its distribution function.  They pin the accuracy the
// header states: 3e-15 relative for the gamma t3 at every shape (both sides
// of the switch from the incomplete beta to the pairing integral at a = 10),
// 1e-15 absolute for the others.
TEST(LawLMoments, HighPrecisionReferences) {
  struct Ref {
    double shape;
    double t3, t4, t5;
  };
  const Ref gno[] = {{0.01, -0.0048859979745469965, 0.12262047595106118, -0.0015394988061087679},
                     {0.5, -0.24093990741954846, 0.16838446170671664, -0.08300556404921872},
                     {2, -0.7909102264243639, 0.6396678548634948, -0.5337040525172584}};
  for (const Ref& r : gno) {
    const auto t = laws::hosking::gno_ratios(r.shape);
    EXPECT_NEAR(t.t3, r.t3, 1e-15);
    EXPECT_NEAR(t.t4, r.t4, 1e-15);
    EXPECT_NEAR(t.t5, r.t5, 1e-15);
    EXPECT_NEAR(laws::hosking::gno_ratios(-r.shape).t3, -r.t3, 1e-15);
  }
  const Ref gam[] = {{5, 0.14699718940264928, 0.12938642442260917, 0.04582534653110703},
                     {100, 0.03259000376278402, 0.1229156303374359, 0.010262970142470488},
                     {10000, 0.0032573666668582503, 0.12260484576910528, 0.0010262992186800789}};
  for (const Ref& r : gam) {
    const auto t = laws::hosking::gamma_ratios(r.shape);
    EXPECT_NEAR(t.t3, r.t3, 3e-15 * r.t3);
    EXPECT_NEAR(t.t4, r.t4, 1e-15);
    EXPECT_NEAR(t.t5, r.t5, 1e-15);
  }
  // The gamma t3 (6 I_{1/3}(1/2, 1) - 3 = 2 sqrt 3 - 3 at a = 1/2).
  const Ref gam_t3[] = {{0.01, 0.97312175506660019398, 0, 0},  {0.5, 0.46410161513775458705, 0, 0},
                        {4, 0.16465985876136767769, 0, 0},     {9.99, 0.10355563998729728125, 0, 0},
                        {10.01, 0.10345119927625369423, 0, 0}, {30, 0.059570013871511041554, 0, 0},
                        {1000, 0.010301169687870994434, 0, 0}};
  for (const Ref& r : gam_t3) EXPECT_NEAR(laws::hosking::gamma_tau3(r.shape), r.t3, 3e-15 * r.t3);
}

// Every law's L-moments against lambda_r = int_0^1 x(u) P*_(r-1)(u) du, the
// law's own quantile function integrated by Boost's tanh-sinh rule: an
// independent check of the closed forms, the kappa sums, the gamma panels,
// the pairing integral and the generalized normal trapezoid.  The quadrature
// reaches about 1e-13 of l2; PE3's quantile (the Pearson type III factor,
// 1e-11) limits it to 1e-10 there.
TEST(LawLMoments, AgreeWithQuadratureOfTheQuantile) {
  struct Case {
    const char* law;
    std::vector<double> theta;
    double tol;
  };
  const Case cases[] = {
      {"NOR", {5, 2}, 1e-13},
      {"GUM", {5, 2}, 1e-13},
      {"EXP", {5, 2}, 1e-13},
      {"GAM", {0.3, 2}, 1e-12},
      {"GAM", {7, 2}, 1e-12},
      {"GAM", {40, 2}, 1e-12},
      {"GEV", {5, 2, -0.3}, 1e-12},
      {"GEV", {5, 2, 0.2}, 1e-13},
      {"GEV", {5, 2, 3}, 1e-13},
      {"GLO", {5, 2, -0.4}, 1e-12},
      {"GLO", {5, 2, 0.25}, 1e-13},
      {"GNO", {5, 2, -1.2}, 1e-13},
      {"GNO", {5, 2, 0.3}, 1e-13},
      {"GNO", {5, 2, 4}, 1e-13},
      {"PE3", {5, 2, 0.5}, 1e-10},
      {"PE3", {5, 2, -1.5}, 1e-10},
      {"PE3", {5, 2, 4}, 1e-10},
      {"GPA", {5, 2, -0.3}, 1e-12},
      {"GPA", {5, 2, 0.7}, 1e-13},
      {"KAP", {5, 2, 0.1, 0.4}, 1e-13},
      {"KAP", {5, 2, -0.2, -0.6}, 1e-12},
      {"KAP", {5, 2, 0.6, 3}, 1e-13},
      {"KAP", {5, 2, 3, 2}, 1e-13},
      {"WAK", {5, 3, 4, 0.7, 0.2}, 1e-12},
      {"WAK", {5, -0.5, 2, 1, -0.3}, 1e-13},
  };
  boost::math::quadrature::tanh_sinh<double> quad;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.law) + " " + std::to_string(c.theta.back()));
    const Law& l = law(c.law);
    const auto m = l.lmoments(c.theta);
    ASSERT_TRUE(m);
    // Legendre polynomials P*_r(u) = P_r(2u - 1).
    auto legendre = [](int r, double u) {
      const double t = 2 * u - 1;
      double p0 = 1, p1 = t;
      if (r == 0) return p0;
      for (int k = 1; k < r; ++k) {
        const double p2 = ((2 * k + 1) * t * p1 - k * p0) / (k + 1);
        p0 = p1;
        p1 = p2;
      }
      return p1;
    };
    // Each half of (0, 1) in the distance v from its end, so that the
    // quantile is evaluated at v exactly and the tails keep their digits:
    // P*_r(1 - v) = (-1)^r P*_r(v).
    double lam[5];
    for (int r = 0; r < 5; ++r) {
      const double lower =
          quad.integrate([&](double v) { return l.quantile(c.theta, v, 1 - v) * legendre(r, v); },
                         0.0, 0.5, 1e-15);
      const double upper =
          quad.integrate([&](double v) { return l.quantile(c.theta, 1 - v, v) * legendre(r, v); },
                         0.0, 0.5, 1e-15);
      lam[r] = lower + (r % 2 ? -upper : upper);
    }
    EXPECT_NEAR(m->l1, lam[0], c.tol * (std::fabs(lam[0]) + lam[1]));
    EXPECT_NEAR(m->l2, lam[1], c.tol * lam[1]);
    EXPECT_NEAR(m->t3, lam[2] / lam[1], c.tol);
    EXPECT_NEAR(m->t4, lam[3] / lam[1], c.tol);
    EXPECT_NEAR(m->t5, lam[4] / lam[1], c.tol);
  }
}

// Where the L-moments do not exist, and parameters outside a law's domain.
TEST(LawLMoments, UndefinedAndInvalid) {
  const std::pair<const char*, std::vector<double>> none[] = {
      {"GEV", {0, 1, -1}},
      {"GEV", {0, 1, -1.5}},
      {"GPA", {0, 1, -1}},
      {"GLO", {0, 1, 1}},
      {"GLO", {0, 1, -1}},
      {"KAP", {0, 1, -1.2, 0.5}},
      {"KAP", {0, 1, 0.6, -2}},
      {"WAK", {0, 1, 1, 1, 1}},
      {"NOR", {0, -1}},
      {"GAM", {0, 1}},
      {"GEV", {0, 0, 0.1}},
      {"PE3", {0, 1, NAN}},
      {"WAK", {0, 1, -2, 1, 0.5}},
      {"WAK", {0, 0, 1, 1, 0.5}},
  };
  for (const auto& [name, theta] : none) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(law(name).lmoments(theta));
  }
  for (const auto& [name, theta] :
       std::vector<std::pair<const char*, std::vector<double>>>{{"NOR", {0, -1}},
                                                                {"GAM", {-1, 1}},
                                                                {"GEV", {0, 0, 0.1}},
                                                                {"KAP", {0, 1, INFINITY, 0}},
                                                                {"WAK", {0, 0, 1, 1, 0.5}}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::isnan(law(name).quantile(theta, 0.5, 0.5)));
    EXPECT_TRUE(std::isnan(law(name).cdf(theta, 0.5)));
  }
}

// ---------------------------------------------------------------------------
// Laws: quantile and distribution function.

struct Shape {
  const char* law;
  std::vector<double> theta;
};

std::vector<Shape> shapes() {
  std::vector<Shape> v = {{"NOR", {3, 2}},
                          {"GUM", {3, 2}},
                          {"EXP", {3, 2}},
                          {"GAM", {0.4, 2}},
                          {"GAM", {30, 2}},
                          {"PE3", {3, 2, 1.3}},
                          {"PE3", {3, 2, -0.4}},
                          {"WAK", {3, 2, 5, 0.6, 0.25}},
                          {"WAK", {3, 4, 1, 0.3, -0.4}}};
  for (const char* name : {"GEV", "GLO", "GNO", "GPA"})
    for (double k : {-0.4, -1e-9, 0.0, 1e-9, 0.3}) v.push_back({name, {3, 2, k}});
  for (double h : {-0.7, -1e-10, 0.0, 0.5, 1.0, 2.0})
    for (double k : {-0.3, 0.0, 0.4}) v.push_back({"KAP", {3, 2, k, h}});
  return v;
}

// cdf(quantile(p)) = p across the range, with q = 1 - p given exactly: p to
// 2e-13 relative in the lower tail (down to 1e-12), 1 - F to 1e-3 relative in
// the upper tail (F near 1 keeps only the digits of 1 - q); PE3 and GAM to
// the accuracy of their quantile (1e-11).  Plus the share of the rounding of
// x itself, f(x) 4 eps |x| (near a finite end x - xi has few digits left).
TEST(LawQuantile, DistributionFunctionInvertsQuantile) {
  const double eps = std::numeric_limits<double>::epsilon();
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(std::string(s.law) + " " + std::to_string(s.theta[2 % s.theta.size()]));
    const Law& l = law(s.law);
    const double tol = s.law[0] == 'P' || s.law[1] == 'A' ? 1e-10 : 2e-13;
    for (double p : {1e-12, 1e-6, 0.01, 0.3, 0.5, 0.7, 0.99}) {
      const double x = l.quantile(s.theta, p, 1 - p);
      ASSERT_TRUE(std::isfinite(x)) << p;
      const double dens = 0.01 * p / (l.quantile(s.theta, 1.01 * p, 1 - 1.01 * p) - x);
      EXPECT_NEAR(l.cdf(s.theta, x), p, tol * p + 4 * eps * std::fabs(x) * dens) << p;
    }
    for (double q : {1e-12, 1e-6}) {
      const double x = l.quantile(s.theta, 1 - q, q);
      ASSERT_TRUE(std::isfinite(x)) << q;
      const double dens = 0.01 * q / (x - l.quantile(s.theta, 1 - 1.01 * q, 1.01 * q));
      EXPECT_NEAR(1 - l.cdf(s.theta, x), q, 1e-3 * q + 4 * eps * std::fabs(x) * dens) << q;
    }
  }
}

// quantile(cdf(x)) = x at points spread over the support (between the 1e-6
// and 1 - 1e-3 quantiles), to 1e-9 of the scale; beyond the support's finite
// ends the distribution function is 0 and 1.
TEST(LawQuantile, QuantileInvertsDistributionFunction) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(std::string(s.law) + " " + std::to_string(s.theta[2 % s.theta.size()]));
    const Law& l = law(s.law);
    const double lo = l.quantile(s.theta, 1e-6, 1 - 1e-6), hi = l.quantile(s.theta, 0.999, 0.001);
    for (int i = 0; i <= 20; ++i) {
      const double x = lo + (hi - lo) * i / 20, f = l.cdf(s.theta, x);
      EXPECT_NEAR(l.quantile(s.theta, f, 1 - f), x, 1e-9 * (hi - lo)) << x;
    }
    const laws::Support sup = l.support(s.theta);
    if (std::isfinite(sup.lower)) {
      EXPECT_EQ(l.cdf(s.theta, sup.lower - 1), 0);
    }
    if (std::isfinite(sup.upper)) {
      EXPECT_EQ(l.cdf(s.theta, sup.upper + 1), 1);
    }
  }
}

// Shapes near zero join their limits smoothly (the series and expm1 forms):
// at |k| = 1e-9 the quantile moves by about k (log y)^2 from the limit.
TEST(LawQuantile, ShapeLimits) {
  for (const char* name : {"GEV", "GLO", "GNO", "GPA"}) {
    const Law& l = law(name);
    for (double p : {1e-6, 0.5, 1 - 1e-6}) {
      const double x0 = l.quantile(std::vector<double>{0, 1, 0}, p, 1 - p);
      for (double k : {-1e-9, 1e-9})
        EXPECT_NEAR(l.quantile(std::vector<double>{0, 1, k}, p, 1 - p), x0, 1e-6) << name << p;
    }
  }
  EXPECT_EQ(law("GEV").quantile(std::vector<double>{0, 1, 0}, 0.9, 0.1),
            law("GUM").quantile(std::vector<double>{0, 1}, 0.9, 0.1));
  EXPECT_EQ(law("GPA").quantile(std::vector<double>{0, 1, 0}, 0.9, 0.1),
            law("EXP").quantile(std::vector<double>{0, 1}, 0.9, 0.1));
}

// ---------------------------------------------------------------------------
// Sample L-moments.

// The sample L-moments are U-statistics (Hosking 1990, sec. 3): lambda_r is
// the average over every subset of r values of
// r^-1 sum_k (-1)^k C(r-1, k) x_(r-k:r).  On a tiny integer sample the
// average is formed exactly (integers in long double); sample() agrees to
// rounding.  This is the unbiasedness of the b_r, checked without a model.
TEST(SampleLMoments, AreTheUStatistics) {
  const std::vector<double> x = {7, 3, 12, 3, 25, 1, 9, 14};
  const int n = static_cast<int>(x.size());
  const SampleLMoments s = sample(x);
  std::vector<double> sorted = x;
  std::sort(sorted.begin(), sorted.end());
  long double lam[6] = {};
  long double count[6] = {};
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    const int r = __builtin_popcount(mask);
    if (r > 5) continue;
    std::vector<double> sub;
    for (int j = 0; j < n; ++j)
      if (mask & (1u << j)) sub.push_back(sorted[j]);
    // sum_k (-1)^k C(r-1, k) x_(r-k:r), with x_(i:r) = sub[i - 1].
    long double kernel = 0, binom = 1;
    for (int k = 0; k < r; ++k) {
      kernel += (k % 2 ? -1 : 1) * binom * sub[r - 1 - k];
      binom = binom * (r - 1 - k) / (k + 1);
    }
    lam[r] += kernel / r;
    count[r] += 1;
  }
  const double l1 = lam[1] / count[1], l2 = lam[2] / count[2];
  EXPECT_NEAR(*s.l1, l1, 1e-15 * l1);
  EXPECT_NEAR(*s.l2, l2, 1e-15 * l2);
  EXPECT_NEAR(*s.t3, lam[3] / count[3] / l2, 1e-15);
  EXPECT_NEAR(*s.t4, lam[4] / count[4] / l2, 1e-15);
  EXPECT_NEAR(*s.t5, lam[5] / count[5] / l2, 1e-15);
}

// The same against the definition through the PWMs with binomial weights
// (Hosking and Wallis 1997, sec. 2.5), in long double.
TEST(SampleLMoments, MatchTheProbabilityWeightedMoments) {
  std::mt19937_64 g(20240611);
  std::vector<double> x(37);
  for (double& v : x) v = 50 + 30 * uniform(g);
  std::vector<double> y = x;
  std::sort(y.begin(), y.end());
  const int n = static_cast<int>(y.size());
  long double b[5] = {};
  for (int r = 0; r < 5; ++r) {
    for (int j = 1; j <= n; ++j) {
      long double w = 1;
      for (int i = 1; i <= r; ++i) w *= static_cast<long double>(j - i) / (n - i);
      b[r] += w * y[j - 1];
    }
    b[r] /= n;
  }
  const long double l2 = 2 * b[1] - b[0], l3 = 6 * b[2] - 6 * b[1] + b[0],
                    l4 = 20 * b[3] - 30 * b[2] + 12 * b[1] - b[0],
                    l5 = 70 * b[4] - 140 * b[3] + 90 * b[2] - 20 * b[1] + b[0];
  const SampleLMoments s = sample(x);
  EXPECT_NEAR(*s.l1, b[0], 1e-15 * b[0]);
  EXPECT_NEAR(*s.l2, l2, 1e-14 * l2);
  // The long double differences of b's lose about 3 digits of 19 here.
  EXPECT_NEAR(*s.t3, l3 / l2, 1e-14);
  EXPECT_NEAR(*s.t4, l4 / l2, 1e-14);
  EXPECT_NEAR(*s.t5, l5 / l2, 1e-14);
  EXPECT_NEAR(*s.t, l2 / b[0], 1e-14);
}

// Values that vary little about a large mean, and tiny values: the ratios
// are those of the deviations (exact here, being integers plus 1e11 or
// times a power of two), where b-differences would keep no digit.
TEST(SampleLMoments, KeepTheirDigitsAtAnyMagnitude) {
  const std::vector<double> d = {3, -1, 4, 1, -5, 9, 2, -6, 5, 3, -5, 8, 9, 7, -9, 3};
  const SampleLMoments base = sample(d);
  for (const auto& [offset, scale] : {std::pair{1e11, 1.0}, std::pair{0.0, 0x1p-10},
                                      std::pair{-3e12, 1.0}, std::pair{0.0, 0x1p+40}}) {
    std::vector<double> x;
    for (double v : d) x.push_back(offset + scale * v);
    const SampleLMoments s = sample(x);
    EXPECT_NEAR(*s.l1, offset + scale * *base.l1, 1e-15 * std::fabs(offset + scale * *base.l1));
    EXPECT_NEAR(*s.l2, scale * *base.l2, 1e-15 * scale * *base.l2);
    EXPECT_NEAR(*s.t3, *base.t3, 1e-15);
    EXPECT_NEAR(*s.t4, *base.t4, 1e-15);
    EXPECT_NEAR(*s.t5, *base.t5, 1e-15);
  }
}

// Plotting-position PWMs: against b_r = n^-1 sum p_j^r x_(j), p_j = (j - 0.35)/n
// (Hosking's default), in long double; other constants change the result.
TEST(SampleLMoments, PlottingPositions) {
  const std::vector<double> x = read_csv("portpirie.csv");
  std::vector<double> y = x;
  std::sort(y.begin(), y.end());
  const int n = static_cast<int>(y.size());
  long double b[5] = {};
  for (int r = 0; r < 5; ++r) {
    for (int j = 1; j <= n; ++j) b[r] += std::pow((j - 0.35L) / n, r) * y[j - 1];
    b[r] /= n;
  }
  const long double l2 = 2 * b[1] - b[0], l3 = 6 * b[2] - 6 * b[1] + b[0],
                    l4 = 20 * b[3] - 30 * b[2] + 12 * b[1] - b[0],
                    l5 = 70 * b[4] - 140 * b[3] + 90 * b[2] - 20 * b[1] + b[0];
  Options o;
  o.pwm = Pwm::plotting_position;
  const SampleLMoments s = sample(x, o);
  EXPECT_NEAR(*s.l2, l2, 1e-13 * l2);
  EXPECT_NEAR(*s.t3, l3 / l2, 1e-12);
  EXPECT_NEAR(*s.t4, l4 / l2, 1e-12);
  EXPECT_NEAR(*s.t5, l5 / l2, 1e-12);
  o.a = -0.44;
  o.b = 0.12;
  EXPECT_GT(std::fabs(*sample(x, o).t3 - *s.t3), 1e-4);
}

// Samples at the edge: ratios beyond what n supports, no spread, zero mean,
// values that are not numbers.  Nothing throws, nothing is NaN.
TEST(SampleLMoments, OddSamples) {
  const SampleLMoments three = sample(std::vector<double>{1, 2, 4});
  EXPECT_TRUE(three.t3 && !three.t4 && !three.t5);
  EXPECT_EQ(three.notices.size(), 2u);
  const SampleLMoments four = sample(std::vector<double>{1, 2, 4, 3});
  EXPECT_TRUE(four.t4 && !four.t5);
  const SampleLMoments flat = sample(std::vector<double>{5, 5, 5, 5, 5, 5});
  EXPECT_EQ(*flat.l2, 0);
  EXPECT_EQ(*flat.t, 0);
  EXPECT_FALSE(flat.t3 || flat.t4 || flat.t5);
  ASSERT_FALSE(flat.notices.empty());
  EXPECT_NE(flat.notices[0].find("all values are equal"), std::string::npos);
  const SampleLMoments zero = sample(std::vector<double>{-2, -1, 0, 1, 2});
  EXPECT_FALSE(zero.t);
  EXPECT_TRUE(zero.t3 && zero.t5);
  const SampleLMoments bad = sample(std::vector<double>{1, NAN, 3});
  EXPECT_FALSE(bad.l1 || bad.l2);
  EXPECT_FALSE(bad.notices.empty());
  const SampleLMoments ties = sample(std::vector<double>{2, 2, 2, 3, 3, 7});
  EXPECT_GT(*ties.l2, 0);
}

// E[l_r] = lambda_r exactly (the b_r are unbiased): the means of the sample
// L-moments over 2000 samples of 30 GEV values (k = -0.1: all L-moments
// have finite variance) lie within 4 standard errors of the law's.
TEST(SampleLMoments, UnbiasedOverSimulatedSamples) {
  const Law& gev = law("GEV");
  const std::vector<double> theta = {10, 2, -0.1};
  const auto m = gev.lmoments(theta);
  ASSERT_TRUE(m);
  const double want[5] = {m->l1, m->l2, m->t3 * m->l2, m->t4 * m->l2, m->t5 * m->l2};
  std::mt19937_64 g(7);
  const int trials = 2000;
  double sum[5] = {}, sum2[5] = {};
  for (int i = 0; i < trials; ++i) {
    const SampleLMoments s = sample(draw(gev, theta, 30, g));
    const double got[5] = {*s.l1, *s.l2, *s.t3 * *s.l2, *s.t4 * *s.l2, *s.t5 * *s.l2};
    for (int r = 0; r < 5; ++r) {
      sum[r] += got[r];
      sum2[r] += got[r] * got[r];
    }
  }
  for (int r = 0; r < 5; ++r) {
    const double mean = sum[r] / trials, var = sum2[r] / trials - mean * mean;
    EXPECT_NEAR(mean, want[r], 4 * std::sqrt(var / trials)) << "lambda_" << r + 1;
  }
}

// ---------------------------------------------------------------------------
// Fits.

// Samples: the three real ones and one drawn from each law.
std::vector<std::pair<std::string, std::vector<double>>> samples() {
  std::vector<std::pair<std::string, std::vector<double>>> v = {
      {"portpirie", read_csv("portpirie.csv")},
      {"oxford", read_csv("oxford.csv")},
      {"nile", read_csv("nile.csv")}};
  std::mt19937_64 g(42);
  const std::pair<const char*, std::vector<double>> from[] = {
      {"GEV", {100, 30, -0.15}},    {"GLO", {100, 30, -0.2}}, {"GNO", {100, 30, -0.4}},
      {"PE3", {100, 30, 1.2}},      {"GPA", {10, 30, 0.1}},   {"KAP", {100, 30, 0.1, -0.3}},
      {"WAK", {10, 30, 6, 5, 0.2}}, {"PE3", {100, 30, -0.7}}, {"GAM", {3, 30}}};
  int n = 60;
  for (const auto& [name, theta] : from) {
    v.emplace_back(name, draw(law(name), theta, n, g));
    n += 17;
  }
  return v;
}

// The fitted law's L-moments reproduce the sample's: l1, l2 and t3 for the
// three-parameter laws, t4 for the kappa, t5 for the Wakeby (all five, or
// l1..t4 when fitted with xi = 0), to 1e-12 relative.
TEST(Fits, ReproduceTheSampleLMoments) {
  for (const auto& [label, x] : samples()) {
    const SampleLMoments s = sample(x);
    for (const Law* l : laws()) {
      SCOPED_TRACE(label + " " + std::string(l->name));
      const Fit f = fit(*l, s);
      if (!f.fitted && l->name == "KAP" && *s.t4 >= (1 + 5 * *s.t3 * *s.t3) / 6) {
        EXPECT_NE(f.notice.find("lies above"), std::string::npos);
        continue;
      }
      ASSERT_TRUE(f.fitted) << f.notice;
      const auto m = l->lmoments(f.params());
      ASSERT_TRUE(m);
      EXPECT_NEAR(m->l1, *s.l1, 1e-12 * std::fabs(*s.l1));
      EXPECT_NEAR(m->l2, *s.l2, 1e-12 * *s.l2);
      int ratios = l->nparams - 2;
      if (l->name == "WAK" && !f.notice.empty())
        ratios = f.notice.find("xi = 0") != std::string::npos ? 2 : 1;
      if (ratios >= 1) {
        EXPECT_NEAR(m->t3, *s.t3, 1e-12 * std::fabs(*s.t3));
      }
      if (ratios >= 2) {
        EXPECT_NEAR(m->t4, *s.t4, 1e-12 * std::fabs(*s.t4));
      }
      if (ratios >= 3) {
        EXPECT_NEAR(m->t5, *s.t5, 1e-12 * std::fabs(*s.t5));
      }
    }
  }
}

// Fits from the L-moment ratios alone (regional analysis: l1 = 1, l2 = t):
// the kappa over a grid of the (t3, t4) domain, 19 rows of 19 points between
// the lower bound and the GLO curve.  It converges, reproducing t3 and t4
// to 1e-14 and l1 to 1e-12, everywhere above the bottom quarter of the band;
// below, k grows past some 15 and xi + alpha/k cancels until the law can no
// longer hold l1 to 1e-12 (or the iteration fails), which the fit reports.
TEST(Fits, KappaFromRatiosOverItsDomain) {
  const Law& kap = law("KAP");
  int fitted = 0;
  for (int i = -9; i <= 9; ++i) {
    const double t3 = 0.1 * i;
    const double lo = (5 * t3 * t3 - 1) / 4, hi = (1 + 5 * t3 * t3) / 6;
    for (int j = 1; j <= 19; ++j) {
      const double t4 = lo + (hi - lo) * j / 20;
      SampleLMoments s;
      s.l1 = 1;
      s.l2 = 0.2;
      s.t3 = t3;
      s.t4 = t4;
      const Fit f = fit(kap, s);
      if (!f.fitted && j <= 5) {
        EXPECT_TRUE(f.notice.find("too extreme") != std::string::npos ||
                    f.notice.find("did not converge") != std::string::npos)
            << f.notice;
        continue;
      }
      ASSERT_TRUE(f.fitted) << t3 << " " << t4 << ": " << f.notice;
      const auto m = kap.lmoments(f.params());
      ASSERT_TRUE(m);
      EXPECT_NEAR(m->t3, t3, 1e-14);
      EXPECT_NEAR(m->t4, t4, 1e-14);
      EXPECT_NEAR(m->l1, 1, 1e-12);
      ++fitted;
      // Quantiles for simulation from the fitted regional law.
      EXPECT_TRUE(std::isfinite(kap.quantile(f.params(), 0.99, 0.01)));
    }
  }
  EXPECT_GE(fitted, 19 * 16);
}

// Outside a law's domain: unfitted, with a notice that gives the numbers.
TEST(Fits, OutsideTheirDomains) {
  SampleLMoments s;
  s.l1 = 10;
  s.l2 = 2;
  s.t3 = 0.31;
  s.t4 = 0.62;
  const Fit above = fit(law("KAP"), s);
  EXPECT_FALSE(above.fitted);
  EXPECT_EQ(above.notice,
            "t4 = 0.62 lies above the largest L-kurtosis a kappa distribution can have for "
            "t3 = 0.31, (1 + 5 t3^2)/6 = 0.247");
  s.t4 = -0.2;
  EXPECT_NE(fit(law("KAP"), s).notice.find("lies below"), std::string::npos);
  s.t3 = 1.2;
  for (const char* name : {"GEV", "GLO", "GNO", "PE3", "GPA", "KAP"}) {
    const Fit f = fit(law(name), s);
    EXPECT_FALSE(f.fitted) << name;
    EXPECT_NE(f.notice.find("outside (-1, 1)"), std::string::npos) << name;
  }
  s.t3 = 0.2;
  s.l1 = -3;
  EXPECT_FALSE(fit(law("GAM"), s).fitted);
  s.l1 = 1;
  s.l2 = 1.5;  // L-CV above 1
  EXPECT_FALSE(fit(law("GAM"), s).fitted);
  s.t3.reset();
  EXPECT_NE(fit(law("GEV"), s).notice.find("needs t3"), std::string::npos);
  EXPECT_TRUE(fit(law("GUM"), s).fitted);
  EXPECT_FALSE(fit(law("PT3"), s).fitted);  // not a law of this method
}

// Wakeby: the L-moments of known parameters give them back (PELWAK's closed
// form, to 1e-10); L-moments no Wakeby has fall back to xi = 0 or to a
// generalized Pareto, saying so.
TEST(Fits, WakebyClosedFormAndFallBacks) {
  const Law& wak = law("WAK");
  for (const std::vector<double>& theta :
       {std::vector<double>{2, 3, 4.2, 0.7, 0.25}, std::vector<double>{0, 10, 2, 1, -0.2},
        std::vector<double>{-5, 1, 8, 0.05, 0.4}}) {
    const auto m = wak.lmoments(theta);
    ASSERT_TRUE(m);
    SampleLMoments s;
    s.l1 = m->l1;
    s.l2 = m->l2;
    s.t3 = m->t3;
    s.t4 = m->t4;
    s.t5 = m->t5;
    const Fit f = fit(wak, s);
    ASSERT_TRUE(f.fitted);
    EXPECT_TRUE(f.notice.empty()) << f.notice;
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(f.theta[i], theta[i], 1e-10 * (1 + std::fabs(theta[i])));
  }
  // The nile sample has no five-parameter Wakeby (its t5 is negative).
  const SampleLMoments nile = sample(read_csv("nile.csv"));
  const Fit f = fit(wak, nile);
  ASSERT_TRUE(f.fitted);
  EXPECT_EQ(f.theta[0], 0);
  EXPECT_NE(f.notice.find("xi = 0"), std::string::npos);
  SampleLMoments odd = nile;
  odd.t4 = 0.01;
  odd.t5 = 0.3;
  const Fit gpa = fit(wak, odd);
  ASSERT_TRUE(gpa.fitted);
  EXPECT_NE(gpa.notice.find("generalized Pareto"), std::string::npos);
  const auto m = wak.lmoments(gpa.params());
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->t3, *odd.t3, 1e-14);
}

// The L-moment ratio diagram: the curves pass through the laws they hold
// (Gumbel on the GEV, exponential on the GPA and the PE3, normal on the GNO
// and PE3, logistic on the GLO) and agree with the polynomial approximations
// tau4 = sum A_k tau3^k tabulated by Hosking and Wallis (1997, appendix)
// within their accuracy, 5e-4 (the GEV's 1.2e-3, reached at t3 = -0.9) for
// -0.9 <= t3 <= 0.9.
TEST(Fits, RatioDiagramCurves) {
  const double gt3 = 0.16992500144231236, gt4 = 0.15037499278843819, nt4 = 0.12260171954089095;
  EXPECT_NEAR(*tau4_of(law("GEV"), gt3), gt4, 1e-14);
  EXPECT_NEAR(*tau4_of(law("GPA"), 1.0 / 3), 1.0 / 6, 1e-15);
  EXPECT_NEAR(*tau4_of(law("PE3"), 1.0 / 3), 1.0 / 6, 1e-14);
  EXPECT_NEAR(*tau4_of(law("PE3"), 0), nt4, 1e-15);
  EXPECT_NEAR(*tau4_of(law("GNO"), 0), nt4, 1e-15);
  EXPECT_NEAR(*tau4_of(law("GLO"), 0), 1.0 / 6, 1e-15);
  EXPECT_NEAR(*tau4_of(law("PE3"), 1e-9), nt4, 1e-15);
  EXPECT_FALSE(tau4_of(law("KAP"), 0.1));
  EXPECT_FALSE(tau4_of(law("GEV"), 1.0));
  struct Poly {
    const char* law;
    double tol;
    double a[9];
  };
  const Poly polys[] = {
      {"GLO", 5e-4, {0.16667, 0, 0.83333, 0, 0, 0, 0, 0, 0}},
      {"GEV", 1.2e-3, {0.10701, 0.11090, 0.84838, -0.06669, 0.00567, -0.04208, 0.03763, 0, 0}},
      {"GPA", 5e-4, {0, 0.20196, 0.95924, -0.20096, 0.04061, 0, 0, 0, 0}},
      {"GNO", 5e-4, {0.12282, 0, 0.77518, 0, 0.12279, 0, -0.13638, 0, 0.11368}},
      {"PE3", 5e-4, {0.12240, 0, 0.30115, 0, 0.95812, 0, -0.57488, 0, 0.19383}},
  };
  for (const Poly& p : polys)
    for (int i = -18; i <= 18; ++i) {
      const double t3 = 0.05 * i;
      double approx = 0, power = 1;
      for (double a : p.a) {
        approx += a * power;
        power *= t3;
      }
      const auto t4 = tau4_of(law(p.law), t3);
      ASSERT_TRUE(t4) << p.law << t3;
      EXPECT_NEAR(*t4, approx, p.tol) << p.law << " t3 = " << t3;
    }
}

// Samples drawn from known laws recover the parameters within sampling
// error: 200 samples of 200 values from each law; the mean of the fitted
// shape lies within 4 standard errors of the truth plus 0.1 of one
// sample's standard deviation (the O(1/n) bias of L-moment estimators,
// about a twentieth of their standard deviation at n = 200; Hosking 1990,
// sec. 3).
TEST(Fits, RecoverParametersFromSimulatedSamples) {
  struct Case {
    const char* law;
    std::vector<double> theta;
    int shape;
  };
  const Case cases[] = {{"GEV", {100, 30, -0.1}, 2}, {"GLO", {100, 30, -0.2}, 2},
                        {"GNO", {100, 30, -0.5}, 2}, {"PE3", {100, 30, 1}, 2},
                        {"GPA", {100, 30, 0.2}, 2},  {"KAP", {100, 30, 0.1, -0.3}, 3},
                        {"GAM", {4, 30}, 0}};
  const int trials = 200, n = 200;
  std::mt19937_64 g(1234);
  for (const Case& c : cases) {
    const Law& l = law(c.law);
    double sum = 0, sum2 = 0;
    int fitted = 0;
    for (int i = 0; i < trials; ++i) {
      const SampleLMoments s = sample(draw(l, c.theta, n, g));
      const Fit f = fit(l, s);
      // The kappa's samples may fall above the GLO curve, outside its domain.
      if (!f.fitted && l.name == "KAP" && *s.t4 >= (1 + 5 * *s.t3 * *s.t3) / 6) continue;
      ASSERT_TRUE(f.fitted) << c.law << ": " << f.notice;
      ++fitted;
      sum += f.theta[c.shape];
      sum2 += f.theta[c.shape] * f.theta[c.shape];
    }
    EXPECT_GE(fitted, trials * 8 / 10) << c.law;
    const double mean = sum / fitted, sd = std::sqrt(sum2 / fitted - mean * mean);
    EXPECT_NEAR(mean, c.theta[c.shape], 4 * sd / std::sqrt(fitted) + 0.1 * sd) << c.law;
  }
}

// ---------------------------------------------------------------------------
// Analysis.

void expect_all_finite(const Result& r) {
  auto ok = [](const std::optional<double>& v) { return !v || std::isfinite(*v); };
  EXPECT_TRUE(ok(r.sample.l1) && ok(r.sample.l2) && ok(r.sample.t) && ok(r.sample.t3) &&
              ok(r.sample.t4) && ok(r.sample.t5));
  for (const LawResult& l : r.laws) {
    for (const auto& [name, v] : l.parameters) EXPECT_TRUE(std::isfinite(v)) << l.name << name;
    for (const auto& q : l.quantiles) EXPECT_TRUE(ok(q)) << l.name;
    EXPECT_TRUE(ok(l.t) && ok(l.t3) && ok(l.t4) && ok(l.t5) && ok(l.ks_d) && ok(l.ks_p)) << l.name;
    if (!l.fitted) {
      EXPECT_FALSE(l.notices.empty()) << l.name;
    }
  }
}

// One data set by all eleven laws: the parts agree with the building blocks,
// quantiles grow with the return period, the K-S statistic is that of the
// fitted law, and the whole is the same from four threads at once.
TEST(Analyse, PortPirie) {
  const std::vector<double> x = read_csv("portpirie.csv");
  const std::vector<int32_t> periods = {2, 5, 10, 20, 50, 100, 200, 500, 1000};
  const Result r = analyse(x, periods);
  ASSERT_EQ(r.laws.size(), 11u);
  expect_all_finite(r);
  const SampleLMoments s = sample(x);
  for (size_t i = 0; i < r.laws.size(); ++i) {
    const LawResult& lr = r.laws[i];
    const Law& l = *laws()[i];
    SCOPED_TRACE(std::string(l.name));
    EXPECT_EQ(lr.name, l.name);
    ASSERT_TRUE(lr.fitted);
    const Fit f = fit(l, s);
    ASSERT_EQ(lr.parameters.size(), static_cast<size_t>(l.nparams));
    for (int j = 0; j < l.nparams; ++j) {
      EXPECT_EQ(lr.parameters[j].first, l.parameters[j]);
      EXPECT_EQ(lr.parameters[j].second, f.theta[j]);
    }
    ASSERT_EQ(lr.quantiles.size(), periods.size());
    for (size_t j = 0; j < periods.size(); ++j) {
      ASSERT_TRUE(lr.quantiles[j]);
      const laws::Prob p = laws::probability(l, periods[j]);
      EXPECT_EQ(*lr.quantiles[j], l.quantile(f.params(), p.p, p.q));
      if (j > 0) {
        EXPECT_GT(*lr.quantiles[j], *lr.quantiles[j - 1]);
      }
    }
    ASSERT_TRUE(lr.ks_d && lr.ks_p && lr.t3);
    EXPECT_GT(*lr.ks_d, 0);
    EXPECT_LT(*lr.ks_d, 0.2);  // every law fits these sea levels reasonably
    EXPECT_GE(*lr.ks_p, 0);
    EXPECT_LE(*lr.ks_p, 1);
    if (l.nparams >= 3) {
      EXPECT_NEAR(*lr.t3, *s.t3, 1e-12 * *s.t3);
    }
  }
  std::vector<Result> parallel(4);
  std::vector<std::thread> threads;
  for (Result& p : parallel) threads.emplace_back([&] { p = analyse(x, periods); });
  for (std::thread& t : threads) t.join();
  for (const Result& p : parallel)
    for (size_t i = 0; i < r.laws.size(); ++i) {
      EXPECT_EQ(p.laws[i].quantiles, r.laws[i].quantiles);
      EXPECT_EQ(p.laws[i].ks_p, r.laws[i].ks_p);
      EXPECT_EQ(p.laws[i].t4, r.laws[i].t4);
    }
}

// Odd data sets never fail hard: three values, a constant sample, ties,
// huge and tiny magnitudes, negative values, a value that is not a number,
// return periods below one year.
TEST(Analyse, OddDataSets) {
  const std::vector<int32_t> periods = {0, 1, 2, 100};
  const std::vector<std::vector<double>> sets = {
      {3, 1, 2},
      {4, 4, 4, 4, 4},
      {1, 1, 1, 2, 2, 9, 9, 9},
      {1e11, 1e11 + 3, 1e11 + 1, 1e11 + 7, 1e11 + 2, 1e11 + 20},
      {1e-3, 2.5e-3, 1.2e-3, 4e-3, 1.1e-3, 9e-4, 3e-3},
      {-5, -3, 2, 8, -1, 0.5, 4},
      {1, 2, NAN, 4},
      {1, 2, 3, 4, 5, 6, 1e300, -1e300},
  };
  for (const auto& x : sets) {
    const Result r = analyse(x, periods);
    expect_all_finite(r);
    ASSERT_EQ(r.laws.size(), 11u);
    for (const LawResult& l : r.laws) {
      ASSERT_EQ(l.quantiles.size(), periods.size());
      EXPECT_FALSE(l.quantiles[0]);
    }
  }
  const Result flat = analyse(std::vector<double>{4, 4, 4, 4, 4}, periods);
  for (const LawResult& l : flat.laws) EXPECT_FALSE(l.fitted);
  const Result three = analyse(std::vector<double>{3, 1, 2}, periods);
  EXPECT_TRUE(three.laws[4].fitted);   // GEV needs t3 only
  EXPECT_FALSE(three.laws[9].fitted);  // KAP needs t4
  const Result negative = analyse(std::vector<double>{-5, -3, 2, 8, -1, 0.5, 4}, periods);
  EXPECT_FALSE(negative.laws[3].fitted);  // GAM needs a positive mean
}

}  // namespace
}  // namespace freqan::lmoments

// sort_finite gives the very array std::sort gives, bit for bit, for 0 to 300
// values (both ways of sorting, the merged one up to 256): distinct values,
// many ties, negative values, and zeros of both signs (left to std::sort).
TEST(SortFinite, SameArrayAsStdSort) {
  std::mt19937_64 g(32);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  for (int n = 0; n <= 300; ++n) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(::testing::Message() << n << " values, kind " << kind);
      std::vector<double> x(static_cast<size_t>(n));
      for (double& v : x)
        v = kind == 0 ? u(g) : kind == 1 ? std::round(u(g) / 200) : (g() % 3 == 0 ? -0.0 : u(g));
      if (kind == 2 && n > 0) x[0] = 0.0;
      std::vector<double> expected = x;
      std::sort(expected.begin(), expected.end());
      freqan::lmoments::sort_finite(x);
      ASSERT_EQ(x.size(), expected.size());
      for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(std::signbit(x[i]), std::signbit(expected[i])) << i;
      EXPECT_EQ(x, expected);
    }
  }
}
