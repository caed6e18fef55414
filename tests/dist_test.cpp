// Normal factors, the nine methods, the Gamma routine and their domain
// faults.
#include <cmath>
#include <numeric>

#include "tests/dist_fixture.h"

namespace freqan {
namespace {

using fixture::data_error_of;
using fixture::Fixture;
using fixture::FreqTable;

// Exact standard normal quantile exceeded with probability p: bisection on
// 0.5*erfc(z/sqrt 2) in long double.
long double exact_normal_quantile(long double p) {
  long double lo = -10, hi = 10;
  for (int it = 0; it < 200; ++it) {
    const long double mid = (lo + hi) / 2;
    if (0.5L * erfcl(mid / sqrtl(2.0L)) > p)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2;
}

TEST(NormalFactors, WithinTheErrorBoundOfTheApproximation) {
  Fixture f;
  const std::vector<int> periods = {2,   3,   4,   5,    10,   20,   25,  50,
                                    100, 200, 500, 1000, 2000, 5000, 9999};
  f.set_periods(periods);
  normal_factors(f.ws());
  for (int i = 1; i <= f.ws().NFREQ; ++i) {
    const long double z = exact_normal_quantile(1.0L / periods[i - 1]);
    EXPECT_NEAR(f.ws().KZ1(i), static_cast<double>(z), 4.5e-4) << "T = " << periods[i - 1];
    if (i > 1) {
      EXPECT_GT(f.ws().KZ1(i), f.ws().KZ1(i - 1));
    }
  }
  // T = 2: the approximation's own error, small but not zero.
  EXPECT_NE(f.ws().KZ1(1), 0.0f);
  EXPECT_LT(std::fabs(f.ws().KZ1(1)), 1e-5f);
}

TEST(NormalFactors, NoPeriodsLeaveTheTableAndDuplicatesRepeat) {
  Fixture f;
  f.ws().KZ1(1) = 42.0f;
  f.set_periods({});
  normal_factors(f.ws());
  EXPECT_EQ(f.ws().KZ1(1), 42.0f);
  f.set_periods({100, 10, 100});
  normal_factors(f.ws());
  EXPECT_EQ(f.ws().KZ1(1), f.ws().KZ1(3));
  EXPECT_GT(f.ws().KZ1(1), f.ws().KZ1(2));
}

TEST(Iwai, NumberOfPairs) {
  struct Case {
    int n, iwaib1, npair;
  };
  const Case cases[] = {{25, 0, 3},   {24, 0, 2},  {19, 0, 2}, {10, 0, 2}, {35, 2, 4},
                        {200, 0, 20}, {25, 1, 12}, {3, 1, 1},  {3, 0, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(iwai_npair(c.n, c.iwaib1), c.npair) << "N = " << c.n << ", IWAIB1 = " << c.iwaib1;
  }
}

TEST(Gamma, ExactPointsRecurrenceAndAccuracy) {
  EXPECT_EQ(Gamma(1.0f), 1.0f);
  EXPECT_EQ(Gamma(2.0f), 1.0f);
  EXPECT_EQ(Gamma(3.0f), 2.0f);
  EXPECT_EQ(Gamma(2.5f), st(1.5L * ext(Gamma(1.5f))));
  // The polynomial's published error is below 5E-5 on [1, 2]; the recurrence
  // multiplies it by at most 2.1 up to x = 3.1.
  for (float x = 1.0f; x <= 3.1f; x += 0.05f) {
    EXPECT_NEAR(Gamma(x), std::tgamma(static_cast<double>(x)), 1.1e-4) << "x = " << x;
  }
}

TEST(Et3, RangeLimitsBelongToTheRange) {
  struct Case {
    float csx, flag;
  };
  const Case cases[] = {{4.179415f, 0}, {-1.02f, 0},   {0, 0},    {2, 0},
                        {4.1795f, 1},   {-1.0201f, 1}, {25.0f, 1}};
  Fixture f;
  for (const Case& c : cases) {
    f.ws().param.CSX = c.csx;
    et3_range_flag(f.ws());
    EXPECT_EQ(f.ws().param.CSXOUT, c.flag) << "CSX = " << c.csx;
  }
}

TEST(Et3, ParametersAtSpecialSkewness) {
  Fixture f;
  f.switches({1, 1, 1, 1, 1, 1, 1, 1, 0});
  f.ws().param.CSX = 0.0f;
  fit_distributions(f.ws(), 10);
  EXPECT_EQ(f.ws().quant.RALP, 0.2777758f);
  EXPECT_EQ(f.ws().quant.ALPHA, st(1.0L / ext(0.2777758f)));
  // CSX = 2: close to the exponential distribution.
  f.ws().param.CSX = 2.0f;
  fit_distributions(f.ws(), 10);
  EXPECT_NEAR(f.ws().quant.ALPHA, 1.0, 0.01);
  EXPECT_NEAR(f.ws().quant.BALP, 1.0, 0.01);
  EXPECT_NEAR(f.ws().quant.AALP, 0.0, 0.01);
}

// ---------------------------------------------------------------------------
// The methods against double-precision textbook formulas on a skewed sample.
// The reference takes the normal factor z = KZ1(i) as computed (its accuracy
// is tested above) and exact moments; the remaining difference is single-
// precision rounding carried through the moments and the skewness, at most
// 5E-6 relative on this sample, so 5E-5 leaves a tenfold margin.  ET3 adds the
// error of the Gamma polynomial (up to 1E-4 on a variance near 0.4), which
// reaches 4.4E-4 in the quantiles: 1E-3.

struct Moments {
  double mean, sd, skew;
};

Moments moments_of(const std::vector<double>& v) {
  const double n = static_cast<double>(v.size());
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / n;
  double s2 = 0, s3 = 0;
  for (double x : v) s2 += (x - mean) * (x - mean), s3 += std::pow(x - mean, 3);
  const double sd = std::sqrt(s2 / (n - 1));
  return {mean, sd, n * s3 / ((n - 1) * (n - 2) * sd * sd * sd)};
}

std::vector<double> mapped(const std::vector<float>& xs, double (*fn)(double, double), double c) {
  std::vector<double> out;
  for (float x : xs) out.push_back(fn(x, c));
  return out;
}

double kite(double z, double cs) {
  const double k = cs / 6;
  return z + (z * z - 1) * k + (z * z * z - 6 * z) * k * k / 3 - (z * z - 1) * k * k * k +
         z * std::pow(k, 4) + std::pow(k, 5) / 3;
}

struct References {
  std::vector<double> xp[kNumDist + 1];
};

References textbook_quantiles(const std::vector<float>& xs, const Workspace& ws) {
  auto log_shift = [](double x, double c) { return std::log10(x + c); };
  auto plain = [](double x, double) { return x; };
  const double n = static_cast<double>(xs.size());
  const Moments m = moments_of(mapped(xs, plain, 0));
  const Moments ml = moments_of(mapped(xs, log_shift, 0));
  // LN3: eta solves eta**3 + 3 eta = CSX.
  const double g = m.skew, r = std::sqrt(g * g / 4 + 1);
  const double eta = std::cbrt(g / 2 + r) + std::cbrt(g / 2 - r);
  const double a = m.mean - m.sd / eta;
  const Moments ma = moments_of(mapped(xs, log_shift, -a));
  // Iwai: B over the two extreme pairs (N < 20), geometric mean XG.
  std::vector<double> s(xs.begin(), xs.end());
  std::sort(s.rbegin(), s.rend());
  const double xg = std::pow(10.0, ml.mean);
  double b = 0;
  for (int k = 0; k < 2; ++k) {
    const double hi = s[k], lo = s[s.size() - 1 - k];
    b += (hi * lo - xg * xg) / (2 * xg - lo - hi) / 2;
  }
  const Moments mb = moments_of(mapped(xs, log_shift, b));
  // Gumbel: reduced variates of the plotting positions j/(N + 1).
  double ym = 0, ysq = 0;
  for (int j = 1; j <= n; ++j) {
    const double y = -std::log(-std::log(1 - j / (n + 1)));
    ym += y / n, ysq += y * y / n;
  }
  const double sy = std::sqrt(ysq - ym * ym);
  const double sd1 = m.sd * std::sqrt((n - 1) / n);
  // ET3: exponent from the skewness polynomial, moments through Gamma.
  const double c = 0.2777758 + 0.31326178 * g + 0.05756709 * g * g - 0.0013038566 * g * g * g -
                   0.008152341 * g * g * g * g;
  const double g1 = std::tgamma(1 + c), g2 = std::tgamma(1 + 2 * c);
  References ref;
  for (int i = 1; i <= ws.NFREQ; ++i) {
    const double z = ws.KZ1(i), t = ws.FREQ(i);
    const double yt = -std::log(-std::log(1 - 1 / t));
    const double kchow = -(std::sqrt(6.0) / M_PI) * (0.57721 + std::log(std::log(t / (t - 1))));
    const double w = -std::log(1 - 1 / t);
    ref.xp[1].push_back(m.mean + z * m.sd);
    ref.xp[2].push_back(std::pow(10.0, ml.mean + z * ml.sd));
    ref.xp[3].push_back(std::pow(10.0, ma.mean + z * ma.sd) + a);
    ref.xp[4].push_back(std::pow(10.0, mb.mean + z * mb.sd) - b);
    ref.xp[5].push_back(m.mean + sd1 / sy * (yt - ym));
    ref.xp[6].push_back(m.mean + kchow * m.sd);
    ref.xp[7].push_back(m.mean + kite(z, m.skew) * m.sd);
    ref.xp[8].push_back(std::pow(10.0, ml.mean + kite(z, ml.skew) * ml.sd));
    ref.xp[9].push_back(m.mean + (std::pow(w, c) - g1) / std::sqrt(g2 - g1 * g1) * m.sd);
  }
  return ref;
}

TEST(Methods, QuantilesAgreeWithDoublePrecisionFormulas) {
  Fixture f;
  f.load(fixture::kSkewed);
  f.analyse();
  ASSERT_NE(f.ws().param.A, 0.0f);  // the LN3 bound is in use
  ASSERT_NE(f.ws().param.B, 0.0f);  // and the Iwai constant
  const References ref = textbook_quantiles(fixture::kSkewed, f.ws());
  const Quant& q = f.ws().quant;
  const FreqTable* got[kNumDist + 1] = {nullptr, &q.XP1, &q.XP2, &q.XP3, &q.XP4,
                                        &q.XP5,  &q.XP6, &q.XP7, &q.XP8, &q.XP9};
  for (int k = 1; k <= kNumDist; ++k) {
    const double tol = k == 9 ? 1e-3 : 5e-5;
    for (int i = 1; i <= f.ws().NFREQ; ++i) {
      const double want = ref.xp[k][i - 1];
      EXPECT_NEAR((*got[k])(i), want, std::fabs(want) * tol) << "k = " << k << ", i = " << i;
    }
  }
}

TEST(Methods, IdentitiesBetweenMethods) {
  Fixture f;
  f.load(fixture::kNile20);  // negative skew: the LN3 bound is replaced by 0
  f.ws().analy.IWAIB2 = 1;   // B = 0
  f.analyse();
  const Workspace& ws = f.ws();
  const Quant& q = ws.quant;
  ASSERT_EQ(ws.param.A, 0.0f);
  ASSERT_EQ(ws.param.B, 0.0f);
  ASSERT_NE(ws.analy.BOR, 0.0f);
  // T = 2: XP1 is the mean up to the factor's own error (about 1E-7).
  EXPECT_NEAR(q.XP1(1), ws.param.SM1, 1e-6 * ws.param.SD2 + 1e-4);
  for (int i = 1; i <= ws.NFREQ; ++i) {
    // With A = 0 the LN3 arithmetic is the LN2 arithmetic, operand by operand.
    EXPECT_EQ(q.XP3(i), q.XP2(i)) << i;
    // With B = 0 only sqrt(2) and its reciprocal enter: a few rounding steps.
    EXPECT_NEAR(q.XP4(i), q.XP2(i), 2e-6 * q.XP2(i)) << i;
    if (i > 1) {
      EXPECT_LT(q.XP9(i), q.XP9(i - 1)) << "ET3 quantiles fall as T grows, i = " << i;
      EXPECT_GT(q.XP1(i), q.XP1(i - 1)) << i;
      EXPECT_GT(q.XP5(i), q.XP5(i - 1)) << i;
    }
  }
  EXPECT_GT(q.KZ5(1), 0.0f);  // T = 2: -ln(ln 2)
  EXPECT_LT(q.KZ6(1), 0.0f);
}

TEST(Methods, ZeroSkewnessGivesTheNormalFactor) {
  for (float z : {-3.0f, -1.0f, 0.0f, 0.2f, 1.281552f, 3.719f}) {
    EXPECT_EQ(pearson_factor(z, 0.0f), z);
  }
  Fixture f;
  f.load({1, 2, 3});  // CSX = 0 exactly
  f.analyse();
  ASSERT_EQ(f.ws().param.CSX, 0.0f);
  for (int i = 1; i <= f.ws().NFREQ; ++i) EXPECT_EQ(f.ws().quant.XP7(i), f.ws().quant.XP1(i));
}

TEST(Methods, SignOfTheSkewnessFlipsTheFactorAtTwoYears) {
  const float z = 1e-3f;  // near the T = 2 factor
  EXPECT_NEAR(pearson_factor(z, 0.1f), -pearson_factor(-z, -0.1f), 1e-7);
  EXPECT_LT(pearson_factor(0.0f, 0.1f), 0.0f);
  EXPECT_GT(pearson_factor(0.0f, -0.1f), 0.0f);
}

// ---------------------------------------------------------------------------
// Switches.

// Every table a method writes, for checking that a skipped method leaves
// them alone.
std::vector<FreqTable*> tables_of(Workspace& ws, int k) {
  Quant& q = ws.quant;
  switch (k) {
    case 1:
      return {&q.XP1};
    case 2:
      return {&q.XL2, &q.XP2};
    case 3:
      return {&q.XL3, &q.XP3};
    case 4:
      return {&q.KZ4, &q.XL4, &q.XP4};
    case 5:
      return {&q.KZ5, &q.XP5};
    case 6:
      return {&q.KZ6, &q.XP6};
    case 7:
      return {&q.KZ7, &q.XP7};
    case 8:
      return {&q.KZ8, &q.XL8, &q.XP8};
    default:
      return {&q.KZ9, &q.XP9};
  }
}

void fill_all(Workspace& ws, float v) {
  for (int k = 1; k <= kNumDist; ++k) {
    for (FreqTable* t : tables_of(ws, k)) {
      for (int i = 1; i <= kMaxFreq; ++i) (*t)(i) = v;
    }
  }
  ws.quant.YM = ws.quant.RALP = v;
}

TEST(Switches, OnlyOneSkipsAndASkippedMethodKeepsItsTables) {
  for (int value : {0, 1, 2, -1}) {
    SCOPED_TRACE(value);
    Fixture f;
    f.load(fixture::kSkewed);
    f.switches({value, value, value, value, value, value, value, value, value});
    fill_all(f.ws(), -7.0f);
    f.analyse();
    for (int k = 1; k <= kNumDist; ++k) {
      for (FreqTable* t : tables_of(f.ws(), k)) {
        EXPECT_EQ((*t)(1) == -7.0f, value == 1) << "k = " << k;
        EXPECT_EQ((*t)(f.ws().NFREQ + 1), -7.0f) << "slots beyond NFREQ, k = " << k;
      }
    }
    EXPECT_EQ(f.ws().quant.YM == -7.0f, value == 1);
  }
}

TEST(Switches, Et3OutOfRangeIsNotFitted) {
  Fixture f;
  std::vector<float> spike(20, 1.0f);
  spike[3] = 1000.0f;
  f.load(spike);
  fill_all(f.ws(), -7.0f);
  f.analyse();
  ASSERT_EQ(f.ws().param.CSXOUT, 1.0f);
  EXPECT_EQ(f.ws().quant.RALP, -7.0f);
  EXPECT_EQ(f.ws().quant.XP9(1), -7.0f);
  EXPECT_NE(f.ws().quant.XP8(1), -7.0f);
  // A following data set inside the range is fitted again.
  f.load(fixture::kSkewed);
  f.analyse();
  EXPECT_EQ(f.ws().param.CSXOUT, 0.0f);
  EXPECT_NE(f.ws().quant.XP9(1), -7.0f);
}

// ---------------------------------------------------------------------------
// Domain faults: the message names the quantity, the method or the pair.

TEST(DomainFaults, MessagesNameTheCause) {
  const std::string set = "data set 1 (\"FIXTURE\"): ";
  struct Case {
    const char* what;
    std::function<void(Workspace&)> run;
    std::string message;
  };
  const Case cases[] = {
      {"Iwai pair with zero denominator",
       [](Workspace& ws) {
         ws.param.SM4 = 2.0f;  // XG = 100 exactly; the pair 150, 50 has mean 100
         iwai_constant(ws, 3);
       },
       "the Iwai pair k = 1 (X = 150 and 50) gives no constant B: 2*XG - X(N-k+1) - X(k) is zero "
       "(XG = 100)"},
      {"geometric mean overflows",
       [](Workspace& ws) {
         ws.param.SM4 = 40.0f;
         iwai_constant(ws, 3);
       },
       "the geometric mean XG = 10**SM4 (SM4 = 40) of the Iwai method is too large for single "
       "precision"},
      {"X - A not positive",
       [](Workspace& ws) {
         ws.param.A = 60.0f;
         ln3_log_moments(ws, 3);
       },
       "the LN3 shifted value X - A = -10 (X = 50, A = 60) is not positive and has no logarithm"},
      {"X + B not positive",
       [](Workspace& ws) {
         ws.param.B = -50.0f;
         iwai_log_moments(ws, 3);
       },
       "the Iwai shifted value X + B = 0 (X = 50, B = -50) is not positive and has no logarithm"},
      {"no spread of log10(x - A)",
       [](Workspace& ws) {
         for (int j = 1; j <= 3; ++j) ws.analy.X(j) = 10.0f;  // log10 exactly 1
         ws.param.A = 0.0f;
         ln3_log_moments(ws, 3);
       },
       "the spread of log10(x - A) is zero or negative after rounding (LXAM2 - DLAM1**2 = "
       "0.0E+00)"},
      {"no spread of log10(x + B)",
       [](Workspace& ws) {
         for (int j = 1; j <= 3; ++j) ws.analy.X(j) = 10.0f;  // log10 exactly 1
         ws.param.B = 0.0f;
         iwai_log_moments(ws, 3);
       },
       "the spread of log10(x + B) is zero or negative after rounding (LXBM2 - LOG(XO+B)**2 = "
       "0.0E+00)"},
      {"return period 1",
       [](Workspace& ws) {
         ws.FREQ(2) = 1;
         normal_factors(ws);
       },
       "return period 1 has no frequency factor (return periods must be 2 or more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.load({150, 100, 50});
    EXPECT_EQ(data_error_of([&] { c.run(f.ws()); }), set + c.message);
  }
}

TEST(DomainFaults, BoundTooFarBelowTheSampleIsReplacedByZero) {
  // X - A rounds to the same value for every observation, so the spread of
  // the shifted logarithms vanishes: the bound is treated like one at
  // infinity and replaced by 0 (the estimate stays in AOR), for LN3 and Iwai.
  Fixture f;
  f.load({150, 100, 50});
  Workspace& ws = f.ws();
  ws.param.A = -1.0e30f;
  ws.analy.AOR = -1.0e30f;
  ln3_log_moments(ws, 3);
  EXPECT_EQ(ws.param.A, 0.0f);
  EXPECT_EQ(ws.analy.AOR, -1.0e30f);
  EXPECT_EQ(ws.analy.XA(3), 50.0f);
  EXPECT_GT(ws.param.SDA2, 0.0f);
  ws.param.B = 1.0e30f;
  iwai_log_moments(ws, 3);
  EXPECT_EQ(ws.param.B, 0.0f);
  EXPECT_EQ(ws.analy.XB(1), 150.0f);
  EXPECT_GT(ws.param.RAIW, 0.0f);
}

TEST(DomainFaults, QuantileTooLargeForSinglePrecision) {
  struct Case {
    int k;
    const char* message;
  };
  const Case cases[] = {
      {2,
       "the LN2 quantile of return period 2 is too large for single precision (10**XL2 with "
       "XL2 = 40)"},
      {3,
       "the LN3 quantile of return period 2 is too large for single precision (10**XL3 with "
       "XL3 = 40)"},
      {4,
       "the Iwai quantile of return period 2 is too large for single precision (10**XL4 with "
       "XL4 = 40)"},
      {8,
       "the LPT3 quantile of return period 2 is too large for single precision (10**XL8 with "
       "XL8 = 40)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    Fixture f;
    f.switches({1, 1, 1, 1, 1, 1, 1, 1, 1});
    f.ws().quant.IOPT1(c.k) = 0;
    f.set_periods({2});
    f.ws().KZ1(1) = 0.0f;
    Param& p = f.ws().param;
    p.SM4 = p.DLAM1 = p.LOGXOB = 40.0f;  // every logarithm of the quantile is 40
    p.SLD2 = p.SDA2 = p.RAIW = 1.0f;
    fill_all(f.ws(), -7.0f);
    EXPECT_EQ(data_error_of([&] { fit_distributions(f.ws(), 3); }),
              std::string("data set 1 (\"FIXTURE\"): ") + c.message);
    // The logarithm and the quantile tables keep their old contents.
    const std::vector<FreqTable*> t = tables_of(f.ws(), c.k);
    EXPECT_EQ((*t[t.size() - 2])(1), -7.0f);
    EXPECT_EQ((*t.back())(1), -7.0f);
  }
}

}  // namespace
}  // namespace freqan
