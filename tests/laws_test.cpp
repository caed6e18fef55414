// The law table: every row walked through the same identities, so that a
// new row is checked by adding its example parameters below.
//  - the quantile inverts the distribution function and both stay in the
//    support, whose ends the distribution function and the density respect;
//  - the density is the derivative of the distribution function (central
//    differences) and the log-density its logarithm;
//  - the theoretical L-moments are those of the quantile function
//    (quadrature), and the L-moment fit maps them back to the parameters;
//  - a location and a scale are what the row says they are.
#include "laws/laws.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/quadrature/tanh_sinh.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace freqan::laws {
namespace {

// Parameters of each row, inside its domain and away from the ends of its
// shapes' ranges.  A row missing here fails Table.EveryRowHasExamples.
const std::map<std::string_view, std::vector<std::vector<double>>>& examples() {
  static const std::map<std::string_view, std::vector<std::vector<double>>> kExamples = {
      {"NORMAL", {{10, 2}}},
      {"LN2", {{1, 0.2}}},
      {"LN3", {{1, 0.2, 5}}},
      {"IWAI", {{1, 0.2, 2}}},
      {"GUMBEL", {{10, 2}}},
      {"G-CHOW", {{10, 2}}},
      {"PT3", {{10, 2, 0.7}, {10, 2, -0.5}, {10, 2, 1e-4}}},
      {"LPT3", {{1, 0.2, 0.4}}},
      {"ET3", {{10, 2, 0.5}, {10, 2, 1.5}}},
      {"NOR", {{10, 2}}},
      {"GUM", {{10, 2}}},
      {"EXP", {{10, 2}}},
      {"GAM", {{2.5, 3}, {0.7, 1.5}}},
      {"GEV", {{10, 2, 0.2}, {10, 2, -0.3}, {10, 2, 0}}},
      {"GLO", {{10, 2, 0.2}, {10, 2, -0.3}, {10, 2, 0}}},
      {"GNO", {{10, 2, 0.4}, {10, 2, -0.6}, {10, 2, 0}}},
      {"PE3", {{10, 2, 0.8}, {10, 2, -1.2}, {10, 2, 0}, {10, 2, -2e-4}}},
      {"GPA", {{10, 2, 0.3}, {10, 2, -0.2}}},
      {"KAP", {{10, 2, 0.2, 0.3}, {10, 2, -0.1, -0.4}, {10, 2, 0.1, 1.2}}},
      {"WAK", {{2, 10, 4, 1, 0.15}, {1, 3, 0.5, 2, 0.3}}},
  };
  return kExamples;
}

std::string text(const std::vector<double>& theta) {
  std::string s;
  for (double v : theta) s += (s.empty() ? "" : ", ") + std::to_string(v);
  return "theta = {" + s + "}";
}

// Non-exceedance probabilities from far in one tail to far in the other,
// each with its exact complement.
struct P {
  double p, q;
};
const P kProbabilities[] = {{1e-6, 1 - 1e-6}, {0.01, 0.99}, {0.1, 0.9},      {0.5, 0.5},
                            {0.9, 0.1},       {0.99, 0.01}, {1 - 1e-6, 1e-6}};

TEST(Table, EveryRowHasExamples) {
  for (const Law& law : table()) {
    SCOPED_TRACE(law.name);
    const auto it = examples().find(law.name);
    ASSERT_NE(it, examples().end()) << "add example parameters for this row to laws_test.cpp";
    for (const auto& theta : it->second) EXPECT_EQ(theta.size(), static_cast<size_t>(law.nparams));
    for (int i = 0; i < law.nparams; ++i) EXPECT_FALSE(law.parameters[i].empty());
    EXPECT_TRUE(law.quantile && law.cdf && law.density && law.log_density && law.support);
    // An L-moment fit comes with the L-moments it inverts.
    if (law.lmoment_fit != nullptr) {
      EXPECT_NE(law.lmoments, nullptr);
    }
    EXPECT_TRUE(law.lmoment_ratios >= 0 && law.lmoment_ratios <= 3);
    EXPECT_EQ(find(law.name), &law);
  }
}

// quantile(cdf(x)) = x to 1e-9 of the spread and cdf(quantile(p)) = p to
// 1e-9 (the Pearson type III distribution functions are good to about
// 1e-11; the ET3 in mean and standard deviation loses digits near its lower
// bound, where x - bound cancels), every quantile inside the support and
// ordered.
TEST(Table, QuantileAndDistributionFunctionInvertEachOther) {
  for (const Law& law : table()) {
    for (const auto& theta : examples().at(law.name)) {
      SCOPED_TRACE(std::string(law.name) + " " + text(theta));
      const Support s = law.support(theta);
      const double spread = law.quantile(theta, 0.75, 0.25) - law.quantile(theta, 0.25, 0.75);
      ASSERT_GT(spread, 0);
      double last = -std::numeric_limits<double>::infinity();
      for (const P pr : kProbabilities) {
        const double x = law.quantile(theta, pr.p, pr.q);
        ASSERT_TRUE(std::isfinite(x)) << "p = " << pr.p;
        EXPECT_GE(x, s.lower);
        EXPECT_LE(x, s.upper);
        EXPECT_GT(x, last);
        last = x;
        const double f = law.cdf(theta, x);
        EXPECT_NEAR(f, pr.p, 1e-9) << "p = " << pr.p;
        EXPECT_NEAR(law.quantile(theta, f, 1 - f), x, 1e-9 * spread) << "p = " << pr.p;
      }
      if (std::isfinite(s.lower)) {
        EXPECT_EQ(law.cdf(theta, s.lower - spread), 0);
        EXPECT_EQ(law.density(theta, s.lower - spread), 0);
        EXPECT_EQ(law.log_density(theta, s.lower - spread),
                  -std::numeric_limits<double>::infinity());
      }
      if (std::isfinite(s.upper)) {
        EXPECT_EQ(law.cdf(theta, s.upper + spread), 1);
        EXPECT_EQ(law.density(theta, s.upper + spread), 0);
      }
    }
  }
}

// The density against central differences of the distribution function at
// a step h of 1e-5 of the spread or of the distance to a bounded end,
// whichever is less (densities may be singular there): truncation about
// (h/d)^2 relative and rounding 1e-16 F/(h f), so 1e-6 relative; the
// log-density against the logarithm of the density to 1e-12.
TEST(Table, DensityIsTheDerivativeOfTheDistributionFunction) {
  for (const Law& law : table()) {
    for (const auto& theta : examples().at(law.name)) {
      SCOPED_TRACE(std::string(law.name) + " " + text(theta));
      const double spread = law.quantile(theta, 0.75, 0.25) - law.quantile(theta, 0.25, 0.75);
      const Support s = law.support(theta);
      for (const P pr : kProbabilities) {
        if (pr.p < 0.01 || pr.q < 0.01) continue;
        const double x = law.quantile(theta, pr.p, pr.q);
        const double h = 1e-5 * std::min({spread, x - s.lower, s.upper - x});
        const double slope = (law.cdf(theta, x + h) - law.cdf(theta, x - h)) / (2 * h);
        const double f = law.density(theta, x);
        EXPECT_NEAR(f, slope, 1e-6 * f) << "p = " << pr.p;
        EXPECT_NEAR(law.log_density(theta, x), std::log(f), 1e-12 * (1 + std::fabs(std::log(f))))
            << "p = " << pr.p;
      }
      // Far in the tails the log-density stays finite where the density
      // itself is still a normal double.
      for (const P pr : {kProbabilities[0], kProbabilities[6]}) {
        const double x = law.quantile(theta, pr.p, pr.q);
        const double f = law.density(theta, x);
        EXPECT_GT(f, 0) << "p = " << pr.p;
        EXPECT_NEAR(law.log_density(theta, x), std::log(f), 1e-10 * (1 + std::fabs(std::log(f))))
            << "p = " << pr.p;
      }
    }
  }
}

// The L-moments against lambda_r = int_0^1 x(u) P*_(r-1)(u) du, the row's
// own quantile function integrated by Boost's tanh-sinh rule, each half of
// (0, 1) in the distance v from its end so that the tails keep their digits
// (P*_r(1 - v) = (-1)^r P*_r(v)): to 1e-9 of l2 (the Pearson type III
// factor is good to 1e-11, the quadrature to some 1e-13).
TEST(Table, LMomentsAreThoseOfTheQuantileFunction) {
  boost::math::quadrature::tanh_sinh<double> quad;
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
  for (const Law& law : table()) {
    if (law.lmoments == nullptr) continue;
    for (const auto& theta : examples().at(law.name)) {
      SCOPED_TRACE(std::string(law.name) + " " + text(theta));
      const auto m = law.lmoments(theta);
      ASSERT_TRUE(m);
      // The report's Gumbel factors come from q = 1 - p alone, infinite
      // once p is below 1e-17: such points, a width below 1e-16, count as 0.
      auto x = [&](double p, double q) {
        const double v = law.quantile(theta, p, q);
        return std::isfinite(v) ? v : 0.0;
      };
      double lam[5];
      for (int r = 0; r < 5; ++r) {
        const double lower =
            quad.integrate([&](double v) { return x(v, 1 - v) * legendre(r, v); }, 0.0, 0.5, 1e-15);
        const double upper =
            quad.integrate([&](double v) { return x(1 - v, v) * legendre(r, v); }, 0.0, 0.5, 1e-15);
        lam[r] = lower + (r % 2 ? -upper : upper);
      }
      EXPECT_NEAR(m->l1, lam[0], 1e-9 * (std::fabs(lam[0]) + lam[1]));
      EXPECT_NEAR(m->l2, lam[1], 1e-9 * lam[1]);
      EXPECT_NEAR(m->t3, lam[2] / lam[1], 1e-9);
      EXPECT_NEAR(m->t4, lam[3] / lam[1], 1e-9);
      EXPECT_NEAR(m->t5, lam[4] / lam[1], 1e-9);
    }
  }
}

// fit(lmoments(theta)) = theta: shapes to 1e-9 absolute, location and scale
// to 1e-9 of the scale (the kappa's Newton iteration stops at ratios within
// 1e-14, which moves its shapes by some 1e-12).
TEST(Table, LMomentFitInvertsTheLawsLMoments) {
  for (const Law& law : table()) {
    if (law.lmoment_fit == nullptr) continue;
    for (const auto& theta : examples().at(law.name)) {
      SCOPED_TRACE(std::string(law.name) + " " + text(theta));
      const auto m = law.lmoments(theta);
      ASSERT_TRUE(m);
      const Fit f = fit_lmoments(law, {m->l1, m->l2, m->t3, m->t4, m->t5});
      ASSERT_TRUE(f.fitted) << f.notice;
      EXPECT_TRUE(f.notice.empty()) << f.notice;
      ASSERT_EQ(f.nparams, law.nparams);
      const double scale = m->l2;
      for (int i = 0; i < law.nparams; ++i)
        EXPECT_NEAR(f.theta[i], theta[i], 1e-9 * std::max(1.0, std::fabs(theta[i])) + 1e-9 * scale)
            << law.parameters[i];
      // and the fitted law has the same L-moments.
      const auto back = law.lmoments(f.params());
      ASSERT_TRUE(back);
      EXPECT_NEAR(back->l1, m->l1, 1e-12 * (std::fabs(m->l1) + m->l2));
      EXPECT_NEAR(back->l2, m->l2, 1e-12 * m->l2);
      if (law.lmoment_ratios >= 1) {
        EXPECT_NEAR(back->t3, m->t3, 1e-12);
      }
      if (law.lmoment_ratios >= 2) {
        EXPECT_NEAR(back->t4, m->t4, 1e-12);
      }
    }
  }
}

// A row that says its first two parameters are a location and a scale
// means it: x(p; theta) = theta[0] + theta[1] x(p; 0, 1, shapes), to 1e-12
// of the spread.
TEST(Table, LocationAndScaleAreWhatTheRowSays) {
  for (const Law& law : table()) {
    if (!law.location_scale) continue;
    for (const auto& theta : examples().at(law.name)) {
      SCOPED_TRACE(std::string(law.name) + " " + text(theta));
      std::vector<double> unit = theta;
      unit[0] = 0;
      unit[1] = 1;
      for (const P pr : kProbabilities)
        EXPECT_NEAR(law.quantile(theta, pr.p, pr.q),
                    theta[0] + theta[1] * law.quantile(unit, pr.p, pr.q),
                    1e-12 * (std::fabs(theta[0]) + theta[1] * 10))
            << "p = " << pr.p;
    }
  }
}

// What fit_lmoments checks before any row is asked.
TEST(Table, LMomentFitSaysWhatTheSampleLacks) {
  const Law& gev = *find("GEV");
  const struct {
    LMomentEstimates s;
    const char* notice;
  } cases[] = {
      {{std::nullopt, 1.0, 0.1, 0.1, 0.0}, "the sample gives no l1 and l2"},
      {{1.0, 0.0, 0.1, 0.1, 0.0}, "the sample has no spread (l2 = 0): no law can be fitted"},
      {{1.0, 1.0, std::nullopt, 0.1, 0.0}, "the fit needs t3, which the sample lacks"},
      {{1.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 0.1, 0.0},
       "the fit needs t3, which the sample lacks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    const Fit f = fit_lmoments(gev, c.s);
    EXPECT_FALSE(f.fitted);
    EXPECT_EQ(f.notice, c.notice);
  }
  const Fit none = fit_lmoments(method_law(kNormal), {1.0, 1.0, 0.0, 0.1, 0.0});
  EXPECT_FALSE(none.fitted);
  EXPECT_EQ(none.notice, "not a law of the method of L-moments");
}

}  // namespace
}  // namespace freqan::laws
