// The Kolmogorov-Smirnov distribution against a published table, closed forms
// at both ends of its range, the seam of its two methods and the limit law.
#include "kolmogorov/kolmogorov.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "kolmogorov/methods.h"

namespace ks = freqan::kolmogorov;

namespace {

// Kolmogorov's limit law: P(sqrt(n) D_n >= x) -> 2 sum (-1)^(k-1) exp(-2 k^2 x^2).
double limit_p_value(double x) {
  double s = 0.0;
  for (int k = 1; k <= 50; ++k) s += (k % 2 ? 2.0 : -2.0) * std::exp(-2.0 * k * k * x * x);
  return s;
}

double factorial(int n) { return std::tgamma(n + 1.0); }

}  // namespace

// Critical values of L. H. Miller, "Table of percentage points of Kolmogorov
// statistics", J. Amer. Statist. Assoc. 51 (1956) 111-121, as reprinted to three
// decimals in the usual tables: the exact values round to them (tolerance half a
// unit of the last printed digit).
TEST(Kolmogorov, CriticalValuesMatchThePublishedTable) {
  struct Row {
    int n;
    double d05, d01;
  } rows[] = {{10, 0.409, 0.489}, {20, 0.294, 0.352}, {30, 0.242, 0.290}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    EXPECT_NEAR(ks::critical_value(r.n, 0.05), r.d05, 0.0005);
    EXPECT_NEAR(ks::critical_value(r.n, 0.01), r.d01, 0.0005);
  }
}

// The critical value is the root of p_value = alpha, far into the tail too
// (where 1 - d still carries enough digits for the level to be met closely).
TEST(Kolmogorov, CriticalValueInvertsThePValue) {
  struct Case {
    int n;
    double alpha;
  } cases[] = {{1, 0.5},  {1, 0.05},   {3, 0.05},   {3, 1e-6},   {19, 0.01},
               {37, 0.2}, {37, 1e-12}, {200, 0.05}, {200, 0.01}, {200, 1e-40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " alpha=" << c.alpha);
    const double d = ks::critical_value(c.n, c.alpha);
    EXPECT_NEAR(ks::p_value(c.n, d) / c.alpha, 1.0, 1e-9);
    EXPECT_GT(ks::p_value(c.n, d * (1 - 1e-9)), c.alpha);
  }
}

// Closed forms: P(D_1 >= d) = 2(1 - d) for d >= 1/2; P(D_n >= d) = 2(1 - d)^n for
// d >= 1 - 1/n; P(D_n < d) = n! (2d - 1/n)^n for 1/(2n) < d <= 1/n (Ruben and
// Gambino 1982).  They check the one-sided sum and the matrix at the ends of
// their ranges, to 1e-12 relative (the closed forms are exact).
TEST(Kolmogorov, ClosedFormsAtBothEnds) {
  for (double d : {0.5, 0.6, 0.75, 0.999}) EXPECT_NEAR(ks::p_value(1, d), 2 * (1 - d), 1e-15);
  EXPECT_EQ(ks::p_value(1, 0.4999), 1.0);
  for (int n : {2, 5, 10, 50, 200}) {
    SCOPED_TRACE(n);
    for (double t : {0.0, 0.3, 0.9}) {
      const double d = 1 - (1 - t) / n;
      const double exact = 2 * std::pow(1 - d, n);
      if (exact > 1e-300) {
        EXPECT_NEAR(ks::p_value(n, d) / exact, 1.0, 1e-12);
      }
    }
    for (double t : {0.1, 0.5, 1.0}) {
      const double d = (1 + t) / (2.0 * n);
      const double exact = factorial(n) * std::pow(2 * d - 1.0 / n, n);
      if (exact > 1e-300) {
        EXPECT_NEAR(ks::cdf(n, d) / exact, 1.0, 1e-12);
      }
    }
  }
}

TEST(Kolmogorov, RangeEnds) {
  for (int n : {1, 7, 200}) {
    EXPECT_EQ(ks::cdf(n, 0.0), 0.0);
    EXPECT_EQ(ks::cdf(n, 0.5 / n), 0.0);
    EXPECT_EQ(ks::p_value(n, 0.5 / n), 1.0);
    EXPECT_EQ(ks::cdf(n, 1.0), 1.0);
    EXPECT_EQ(ks::p_value(n, 1.0), 0.0);
    EXPECT_EQ(ks::p_value(n, 2.0), 0.0);
  }
}

// Both methods are exact for d >= 1/2; below it the one-sided sum serves only
// where n d^2 >= 4, and there it must agree with the matrix (3e-11 measured; the
// tolerance leaves room for other compilers).
TEST(Kolmogorov, MethodsAgreeWhereBothApply) {
  namespace m = ks::method;
  for (int n = 1; n <= 200; n += 7) {
    SCOPED_TRACE(n);
    for (double d : {0.5, 0.62, 0.8}) {
      if (d * n <= 1) continue;
      EXPECT_NEAR(1 - m::matrix_cdf(n, d), 2 * m::smirnov_upper(n, d), 1e-13);
    }
    const double seam = std::sqrt(4.0 / n) * (1 + 1e-12);
    if (seam < 0.5) {
      EXPECT_TRUE(m::upper_tail(n, seam));
      EXPECT_FALSE(m::upper_tail(n, seam * 0.999));
      const double p = 2 * m::smirnov_upper(n, seam);
      EXPECT_NEAR((1 - m::matrix_cdf(n, seam)) / p, 1.0, 1e-10);
    }
  }
}

// cdf and p_value are complements; the distribution function rises with d.
TEST(Kolmogorov, ComplementAndMonotonicity) {
  for (int n : {4, 33, 200}) {
    double last = 0.0;
    for (double d = 0.01; d < 1; d += 0.01) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " d=" << d);
      const double c = ks::cdf(n, d);
      EXPECT_NEAR(c + ks::p_value(n, d), 1.0, 1e-14);
      EXPECT_GE(c, last);
      last = c;
    }
  }
}

// The limit law, approached at the rate 1/sqrt(n): the distance shrinks with n
// and stays below 0.25/sqrt(n) (the largest measured is 0.22/sqrt(n), at x = 0.6).
TEST(Kolmogorov, ApproachesTheLimitLaw) {
  for (double x : {0.6, 1.0, 1.36, 1.63, 2.0}) {
    SCOPED_TRACE(x);
    double last = 1.0;
    for (int n : {50, 100, 200}) {
      const double gap = std::fabs(ks::p_value(n, x / std::sqrt(n)) - limit_p_value(x));
      EXPECT_LT(gap, 0.25 / std::sqrt(n));
      EXPECT_LT(gap, last);
      last = gap;
    }
  }
}

TEST(Kolmogorov, RefusesArgumentsOutsideTheDomain) {
  EXPECT_THROW(ks::cdf(0, 0.3), std::invalid_argument);
  EXPECT_THROW(ks::p_value(-2, 0.3), std::invalid_argument);
  EXPECT_THROW(ks::p_value(5, std::nan("")), std::invalid_argument);
  for (double alpha : {0.0, 1.0, -0.1, std::nan("")})
    EXPECT_THROW(ks::critical_value(10, alpha), std::invalid_argument);
}
