// The numerical operations of the goodness-of-fit section: the normal
// probability routines, the chi-square and Kolmogorov-Smirnov tests, the
// Pearson variate solver and the shared set-up.
#include "gof/gof.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dist/dist.h"
#include "gof_fixture.h"

namespace freqan {
namespace {

using testing::blanks;
using testing::field;
using testing::lines;
using testing::make_workspace;

// Standard normal distribution function in double precision.
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// KTEST = 1 with NCB = 1 makes PNORM work on the single value in Z(1). Each call overwrites Z(1)
// and PZ(1) and leaves both controls set, so a caller that needs several results must save them,
// and one that needs another mode must set KTEST and NCB again afterwards.
float pnorm1(Workspace& ws, float z) {
  ws.KTEST = 1;
  ws.NCB = 1;
  ws.Z(1) = z;
  PNORM(ws);
  return ws.PZ(1);
}

TEST(Pnorm, TailsSymmetryAndAccuracy) {
  auto ws = make_workspace({});
  // The tail values are exact in single precision.
  EXPECT_EQ(pnorm1(*ws, 6.0f), 1.0f);
  // The tail beyond 6 is about 1E-9, far below the spacing of about 6E-8 between floats just under
  // 1. So 1 - tail rounds to 1 exactly, and its complement is exactly 0.
  EXPECT_EQ(pnorm1(*ws, -6.0f), 0.0f);
  // The rounded coefficients leave PHI(0) near, not at, one half.
  const float half = pnorm1(*ws, 0.0f);
  EXPECT_NE(half, 0.5f);
  EXPECT_NEAR(half, 0.5f, 1e-5f);
  for (float z : {0.01f, 0.3f, 1.0f, 1.645f, 2.5f, 3.7f, 5.0f}) {
    SCOPED_TRACE(z);
    const float up = pnorm1(*ws, z);
    const float down = pnorm1(*ws, -z);
    // PHI(-z) is formed as 1 - (1 - tail): symmetric up to the rounding of
    // the two subtractions.
    EXPECT_NEAR(up + down, 1.0f, 2.5e-7f);
    // The approximation with five-digit coefficients stays within 2E-5 of
    // the exact function (erfc in double precision).
    EXPECT_NEAR(up, phi(z), 2e-5);
    EXPECT_NEAR(down, phi(-z), 2e-5);
  }
}

// With KTEST = 2 PNORM takes NDATA values and stores them back to front, so the descending Z = (1,
// 0, -1) becomes the ascending ZS = (-1, 0, 1), and PZ follows the order of ZS. With KTEST = 1 it
// takes NCB values and keeps their order.
TEST(Pnorm, ReversesTheSampleAndCopiesTheBounds) {
  auto ws = make_workspace({3.0f, 2.0f, 1.0f});
  // The reference values come from the same routine, which is why the comparisons below can ask
  // for exact equality. They are taken before Z is filled, because pnorm1 rewrites Z(1) and the
  // controls.
  const float p_minus = pnorm1(*ws, -1.0f);
  const float p_zero = pnorm1(*ws, 0.0f);
  const float p_plus = pnorm1(*ws, 1.0f);
  ws->KTEST = 2;
  ws->Z(1) = 1.0f;
  ws->Z(2) = 0.0f;
  ws->Z(3) = -1.0f;
  PNORM(*ws);
  EXPECT_EQ(ws->ZS(1), -1.0f);
  EXPECT_EQ(ws->ZS(2), 0.0f);
  EXPECT_EQ(ws->ZS(3), 1.0f);
  EXPECT_EQ(ws->PZ(1), p_minus);
  EXPECT_EQ(ws->PZ(2), p_zero);
  EXPECT_EQ(ws->PZ(3), p_plus);
  ws->KTEST = 1;
  // NCB is still 1 from the last pnorm1 call and has to be raised to cover all three values. Z is
  // unchanged, so only the mode differs from the run above.
  ws->NCB = 3;
  PNORM(*ws);
  EXPECT_EQ(ws->ZS(1), 1.0f);
  EXPECT_EQ(ws->ZS(3), -1.0f);
  EXPECT_EQ(ws->PZ(1), p_plus);
}

// The exact standard normal variate exceeded with probability p (bisection
// on erfc in double precision).
double exact_variate(double p) {
  double lo = -10.0, hi = 10.0;
  // 200 halvings of an interval of width 20 go far beyond what a double can resolve, so the loop
  // needs no stopping test.
  for (int i = 0; i < 200; ++i) {
    // The upper tail falls as mid grows, so a tail larger than p means the root lies higher and lo
    // moves up. For p = 0.1 the first mid is 0 with tail 0.5, so lo becomes 0; the next mid is 5
    // with a tail of about 3E-7, so hi becomes 5.
    const double mid = 0.5 * (lo + hi);
    (1.0 - phi(mid) > p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(Znorm, InvertsTheUpperTail) {
  Table<float, kMaxData> p{}, x{};
  const std::vector<float> probs = {0.001f, 0.01f, 0.1f, 0.25f, 0.5f, 0.6f, 0.9f, 0.995f};
  for (size_t i = 0; i < probs.size(); ++i) p(i + 1) = probs[i];
  ZNORM(static_cast<int>(probs.size()), p, x);
  for (size_t i = 0; i < probs.size(); ++i) {
    SCOPED_TRACE(probs[i]);
    // The published bound of the approximation, 4.5E-4, plus rounding.
    EXPECT_NEAR(x(i + 1), exact_variate(probs[i]), 4.6e-4);
    EXPECT_EQ(p(i + 1), probs[i]);  // P is not changed
  }
  // 0.5 takes the upper branch and gives the approximation's own error.
  EXPECT_NE(x(5), 0.0f);
  EXPECT_NEAR(x(5), 0.0f, 4.5e-4f);
  // p and 1 - p: opposite signs, equal size up to the rounding of 1 - p.
  p(1) = 0.2f;
  // The subtraction is done in long double, so p(2) is the complement of the float 0.2f itself and
  // not of the decimal 0.2. Only the rounding to float separates the two variates in size.
  p(2) = st(1.0L - ext(0.2f));
  ZNORM(2, p, x);
  EXPECT_GT(x(1), 0.0f);
  EXPECT_NEAR(x(1), -x(2), 1e-6f);
}

TEST(Znorm, EqualsTheNormalFactorOfTheSameProbability) {
  auto ws = make_workspace({});
  // A return period T is exceeded with probability 1/T, so 10, 100 and 2 pair with the
  // probabilities 0.1, 0.01 and 0.5 below. The exact comparison requires ZNORM and normal_factors
  // to round in the same way; a change to the arithmetic of just one of them can break it.
  ws->NFREQ = 3;
  ws->FREQ(1) = 10;
  ws->FREQ(2) = 100;
  ws->FREQ(3) = 2;
  normal_factors(*ws);
  Table<float, kMaxData> p{}, x{};
  p(1) = 0.1f;
  p(2) = 0.01f;
  p(3) = 0.5f;
  ZNORM(3, p, x);
  EXPECT_EQ(x(1), ws->KZ1(1));
  EXPECT_EQ(x(2), ws->KZ1(2));
  EXPECT_EQ(x(3), ws->KZ1(3));
}

// The chi-square example with values exact in single precision: N = 8,
// bounds 10, 20, 30, PZ = (0.25, 0.75, 1.0), counts (0, 5, 1).
std::unique_ptr<Workspace> chi_example() {
  // Only the size of the sample matters here: NDATA = 8 is the N that scales the class
  // probabilities. The class counts are set by hand and are not derived from these values.
  auto ws = make_workspace({1, 2, 3, 4, 5, 6, 7, 8});
  const int bounds[] = {10, 20, 30}, counts[] = {0, 5, 1};
  const float z[] = {-1.0f, 0.5f, 2.0f}, pz[] = {0.25f, 0.75f, 1.0f};
  for (int k = 1; k <= 3; ++k) {
    ws->cls.CBND(k) = bounds[k - 1];
    ws->cls.NCNT(k) = counts[k - 1];
    ws->Z(k) = z[k - 1];
    ws->PZ(k) = pz[k - 1];
  }
  ws->cls.NDFC = 2;
  // The limits are placed around the statistic 0.75 and are not chi-square quantiles. One lies
  // above it and one equals it, so the two verdicts differ.
  ws->cls.CHIL95 = 0.8f;
  ws->cls.CHIL99 = 0.75f;
  return ws;
}

TEST(Chitst, ExactExampleAndItsTable) {
  auto ws = chi_example();
  MemorySink sink;
  Report rep(sink);
  CHITST(*ws, rep, 3);
  const ChiWork& c = ws->chi;
  // Class k runs from bound k-1 to bound k, so entry 1 stays zero. For k = 2: PCL = 0.75 - 0.25 =
  // 0.5, ENP = 8 * 0.5 = 4, DEV2 = (5 - 4)^2 = 1, CTERM = 1/4. For k = 3: 0.25, 2, (1 - 2)^2 = 1
  // and 1/2. All of these are binary fractions, hence the exact comparisons.
  const float pcl[] = {0.0f, 0.5f, 0.25f}, enp[] = {0.0f, 4.0f, 2.0f};
  const float dev2[] = {0.0f, 1.0f, 1.0f}, cterm[] = {0.0f, 0.25f, 0.5f};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(c.PCL(k), pcl[k - 1]);
    EXPECT_EQ(c.ENP(k), enp[k - 1]);
    EXPECT_EQ(c.DEV2(k), dev2[k - 1]);
    EXPECT_EQ(c.CTERM(k), cterm[k - 1]);
  }
  // PSUM and CHISQ agree only by coincidence: the first adds the class probabilities 0.5 + 0.25,
  // the second the terms 0.25 + 0.5.
  EXPECT_EQ(c.PSUM, 0.75f);
  EXPECT_EQ(ws->cls.CHISQ, 0.75f);
  EXPECT_TRUE(ws->cls.CHIR95 == kOk);     // 0.8 > 0.75
  EXPECT_TRUE(ws->cls.CHIR99 == kNotOk);  // a statistic equal to its limit fails
  {
    // Exchanging the limits must exchange the verdicts, which shows that each flag is compared
    // with its own limit.
    auto swapped = chi_example();
    swapped->cls.CHIL95 = 0.75f;
    swapped->cls.CHIL99 = 0.8f;
    // The report is shared with the first run, so a second table would be appended to sink.text
    // and spoil the line comparison below.
    swapped->IPRN3 = 0;
    CHITST(*swapped, rep, 3);
    EXPECT_TRUE(swapped->cls.CHIR95 == kNotOk);
    EXPECT_TRUE(swapped->cls.CHIR99 == kOk);
  }

  const std::string rule = blanks(15) + std::string(120, '-');
  // The whole list is compared, so the number of blank lines counts too. The SUM row shows the
  // sample size 8, not the 6 observations of the listed classes; its two .75000 are PSUM and the
  // statistic.
  const std::vector<std::string> want = {
      blanks(20) + "***     CHI - SQUARE TEST     ***",
      " ",
      rule,
      blanks(20) + "CLASS" + blanks(13) + "Ni" + blanks(13) + "Zi" + blanks(8) + "P(Z<Zi)" +
          blanks(13) + "Pi" + blanks(11) + "N*Pi" + blanks(4) + "(Ni-N*Pi)^2" + blanks(4) +
          "(Ni-N*Pi)^2",
      blanks(121) + "/(N*Pi)",
      rule,
      blanks(17) + field("10", 8) + blanks(10) + field("0", 5) + blanks(5) + "  -1.00000" +
          blanks(5) + "    .25000" + blanks(5) + "    .00000" + blanks(5) + "    .00000" +
          blanks(5) + "    .00000" + blanks(5) + "    .00000",
      blanks(17) + field("20", 8) + blanks(10) + field("5", 5) + blanks(5) + "    .50000" +
          blanks(5) + "    .75000" + blanks(5) + "    .50000" + blanks(5) + "   4.00000" +
          blanks(5) + "   1.00000" + blanks(5) + "    .25000",
      blanks(17) + field("30", 8) + blanks(10) + field("1", 5) + blanks(5) + "   2.00000" +
          blanks(5) + "   1.00000" + blanks(5) + "    .25000" + blanks(5) + "   2.00000" +
          blanks(5) + "   1.00000" + blanks(5) + "    .50000",
      rule,
      blanks(22) + "SUM" + blanks(10) + "    8" + blanks(35) + "    .75000" + blanks(35) +
          "    .75000",
      rule,
      blanks(20) + "DEGREE OF FREEDOM =    2",
      blanks(20) + "X^2(0.95, 2) =    .80000" + blanks(8) + "O.K.    ",
      blanks(20) + "X^2(0.99, 2) =    .75000" + blanks(8) + "NOT O.K.",
      " ",
      " ",
      " ",
  };
  EXPECT_EQ(lines(sink.text), want);
}

TEST(Chitst, ClassCountsLimitsAndPrintSwitch) {
  // m = 1: no class, statistic 0, positive limits pass.
  {
    auto ws = chi_example();
    ws->IPRN3 = 0;
    MemorySink sink;
    Report rep(sink);
    CHITST(*ws, rep, 1);
    EXPECT_EQ(ws->chi.PSUM, 0.0f);
    EXPECT_EQ(ws->cls.CHISQ, 0.0f);
    EXPECT_TRUE(ws->cls.CHIR95 == kOk);
    EXPECT_TRUE(ws->cls.CHIR99 == kOk);
    EXPECT_EQ(sink.text, "");  // IPRN3 = 0 prints nothing
  }
  // m = 2: one class, (n2 - N p)^2 / (N p).
  {
    auto ws = make_workspace(std::vector<float>(10, 1.0f));
    ws->PZ(1) = 0.1f;
    ws->PZ(2) = 0.6f;
    // N = 10 and a probability of 0.5 give the expected count 5, so the statistic is (3 - 5)^2 / 5
    // = 0.8, above the limit 0.5. The reference below widens the same float inputs to double, so
    // their decimal rounding does not enter the difference.
    ws->cls.NCNT(2) = 3;
    ws->cls.CHIL95 = 0.5f;
    ws->IPRN3 = 0;
    MemorySink sink;
    Report rep(sink);
    CHITST(*ws, rep, 2);
    const double np = 10.0 * (double(0.6f) - double(0.1f));
    EXPECT_NEAR(ws->cls.CHISQ, (3.0 - np) * (3.0 - np) / np, 1e-6);
    EXPECT_TRUE(ws->cls.CHIR95 == kNotOk);
  }
  // Degrees of freedom above 99 overflow the I2 fields only.
  {
    auto ws = chi_example();
    ws->cls.NDFC = 120;
    MemorySink sink;
    Report rep(sink);
    CHITST(*ws, rep, 3);
    const auto got = lines(sink.text);
    // Stops the test here if the table is short, since the indexed lines below would otherwise be
    // read past the end of the vector.
    ASSERT_GE(got.size(), 17u);
    EXPECT_EQ(got[12], blanks(20) + "DEGREE OF FREEDOM =  120");
    // The first 36 characters end just before the limit value, so only the overflowed field and
    // the fixed text around it are compared.
    EXPECT_EQ(got[13].substr(0, 36), blanks(20) + "X^2(0.95,**) =  ");
    EXPECT_EQ(got[14].substr(0, 36), blanks(20) + "X^2(0.99,**) =  ");
  }
}

TEST(Chitst, EmptyExpectedCountIsNotAvailable) {
  auto ws = chi_example();
  ws->PZ(2) = 0.25f;  // class 10 to 20 gets the probability 0
  // A stale value, so that the zero found after the exception proves that CHITST resets the
  // statistic even when it cannot compute it.
  ws->cls.CHISQ = 99.0f;
  MemorySink sink;
  Report rep(sink);
  try {
    CHITST(*ws, rep, 3);
    FAIL() << "no exception";
  } catch (const TestUnavailable& e) {
    EXPECT_STREQ(e.what(), "class 10 to 20 has the expected count zero");
  }
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(ws->cls.CHISQ, 0.0f);
  EXPECT_TRUE(ws->cls.CHIR95 == kUnavailable);
  EXPECT_TRUE(ws->cls.CHIR99 == kUnavailable);
  // A class of denormal probability holding an observation: the term
  // overflows.
  ws = chi_example();
  ws->PZ(1) = 0.0f;
  // The expected count is about 8E-44, small but not zero, so this is not the case above. Its 5
  // observations give a term of about 25 / 8E-44 = 3E44, beyond the largest float of about 3.4E38.
  ws->PZ(2) = 1e-44f;
  try {
    CHITST(*ws, rep, 3);
    FAIL() << "no exception";
  } catch (const TestUnavailable& e) {
    EXPECT_STREQ(e.what(), "the term of class 10 to 20 exceeds the real range");
  }
  EXPECT_EQ(sink.text, "");
}

TEST(Kstst, ExactExampleAndItsTable) {
  auto ws = make_workspace({30.0f, 20.0f, 10.0f});
  // DNX is the absolute difference of SN and PZ: |0.25 - 0.125| = 0.125, |0.5 - 0.625| = 0.125 and
  // |0.75 - 0.5| = 0.25. The second is negative before the sign is dropped, and the last gives
  // DNMAX.
  const float sn[] = {0.25f, 0.5f, 0.75f}, pz[] = {0.125f, 0.625f, 0.5f};
  const float zs[] = {-1.5f, 0.25f, 0.0f}, xasc[] = {10.0f, 20.0f, 30.0f};
  for (int i = 1; i <= 3; ++i) {
    ws->ks.SN(i) = sn[i - 1];
    ws->PZ(i) = pz[i - 1];
    ws->ZS(i) = zs[i - 1];
    ws->ks.XASC(i) = xasc[i - 1];
  }
  ws->ks.DN05 = 0.25f;
  ws->ks.DN01 = 0.5f;
  MemorySink sink;
  Report rep(sink);
  KSTST(*ws, rep);
  EXPECT_EQ(ws->ks.DNX(1), 0.125f);
  EXPECT_EQ(ws->ks.DNX(2), 0.125f);
  EXPECT_EQ(ws->ks.DNX(3), 0.25f);
  EXPECT_EQ(ws->ks.DNMAX, 0.25f);
  EXPECT_TRUE(ws->ks.KSR05 == kNotOk);  // equality fails
  EXPECT_TRUE(ws->ks.KSR01 == kOk);
  {
    auto swapped = make_workspace({30.0f, 20.0f, 10.0f});
    // The copy brings SN along, but also DNMAX and both verdicts of the first run, so the reversed
    // verdicts below show that KSTST sets them anew. PZ is not part of ks and has to be filled
    // separately.
    swapped->ks = ws->ks;
    for (int i = 1; i <= 3; ++i) swapped->PZ(i) = pz[i - 1];
    swapped->ks.DN05 = 0.5f;
    swapped->ks.DN01 = 0.25f;
    swapped->IPRN3 = 0;
    KSTST(*swapped, rep);
    EXPECT_TRUE(swapped->ks.KSR05 == kOk);
    EXPECT_TRUE(swapped->ks.KSR01 == kNotOk);
  }
  const std::string rule = blanks(15) + std::string(90, '-');
  auto row = [](const char* i, const char* x, const char* s, const char* z, const char* p,
                const char* d) {
    return blanks(20) + field(i, 5) + blanks(5) + field(x, 10) + blanks(5) + field(s, 10) +
           blanks(5) + field(z, 10) + blanks(5) + field(p, 10) + blanks(5) + field(d, 10);
  };
  const std::vector<std::string> want = {
      blanks(20) + "***     KOLMOGOLOV - SMIRNOV TEST     ***",
      " ",
      rule,
      blanks(20) + "ORDER" + blanks(11) + "DATA" + blanks(9) + "SN(xi)" + blanks(13) + "Zi" +
          blanks(8) + "P(x<xi)" + blanks(9) + "Dn(xi)",
      rule,
      row("1", "10.00", ".25000", "-1.50000", ".12500", ".12500"),
      row("2", "20.00", ".50000", ".25000", ".62500", ".12500"),
      row("3", "30.00", ".75000", ".00000", ".50000", ".25000"),
      rule,
      blanks(20) + "Dn(0.05,  3) =    .25000" + blanks(8) + "NOT O.K." + blanks(22) +
          "Dn(MAX)=    .25000",
      blanks(20) + "Dn(0.01,  3) =    .50000" + blanks(8) + "O.K.    ",
      " ",
      " ",
      " ",
  };
  EXPECT_EQ(lines(sink.text), want);
}

TEST(Kstst, SingleObservationAndPrintSwitch) {
  auto ws = make_workspace({5.0f});
  ws->ks.SN(1) = 1.0f;
  ws->PZ(1) = 0.75f;
  ws->ks.DN05 = 0.3f;
  ws->IPRN3 = 0;
  MemorySink sink;
  Report rep(sink);
  KSTST(*ws, rep);
  EXPECT_EQ(ws->ks.DNMAX, 0.25f);
  EXPECT_TRUE(ws->ks.KSR05 == kOk);
  EXPECT_EQ(sink.text, "");
}

// ---------------------------------------------------------------------------
// Pearson variate solver.

// The forward frequency-factor series in double precision.
double pearson_series(double w, double k) {
  // For k other than 0 this equals (w*k + 1 - k^2)^3 / (3k) - 1/(3k) + 2k^5/3. Its slope is (w*k +
  // 1 - k^2)^2, which is never negative and is zero only at w = -(1 - k^2)/k, so each factor has
  // one variate, but Newton steps are delicate near that point.
  return w + (w * w - 1) * k + (w * w * w - 6 * w) * k * k / 3 - (w * w - 1) * k * k * k +
         w * k * k * k * k + k * k * k * k * k / 3;
}

// Solves one value; returns the flag.
float solve(Workspace& ws, float k, float target, float& z) {
  ws.KTEST = 1;
  ws.NCB = 1;
  ws.CS6 = k;
  ws.ZP3(1) = target;
  // The caller's z is placed in Z(1) first and read back afterwards, so a value that P3SOLV leaves
  // alone comes back unchanged. The flag must be cleared here because P3SOLV only raises it.
  ws.Z(1) = z;
  ws.KFAIL3 = 0.0f;
  P3SOLV(ws);
  z = ws.Z(1);
  return ws.KFAIL3;
}

TEST(P3solv, ZeroSkewnessReturnsTheFactorItself) {
  auto ws = make_workspace({});
  // With k = 0 the series reduces to w, so the factor is its own variate and must come back
  // exactly, whatever its sign or size.
  for (float k : {-3.25f, -0.5f, 0.0f, 1e-6f, 2.75f}) {
    float z = 99.0f;
    EXPECT_EQ(solve(*ws, 0.0f, k, z), 0.0f);
    EXPECT_EQ(z, k);
  }
}

TEST(P3solv, InvertsTheForwardSeries) {
  auto ws = make_workspace({});
  const struct {
    float k;
    std::vector<double> z;
  } cases[] = {
      {1.0f / 6.0f, {-3.0, -1.0, 0.0, 0.5, 1.5, 3.0}},
      {-1.0f / 6.0f, {-3.0, -1.0, 0.0, 0.5, 1.5, 3.0}},
      {1.0f / 12.0f, {-2.5, 0.25, 2.0}},
      {1.0f / 3.0f, {-1.5, 0.0, 2.0}},
  };
  for (const auto& c : cases) {
    for (double z0 : c.z) {
      SCOPED_TRACE(::testing::Message() << "k=" << c.k << " z=" << z0);
      float z = 0.0f;
      ASSERT_EQ(solve(*ws, c.k, static_cast<float>(pearson_series(z0, c.k)), z), 0.0f);
      // The last step moved less than 5E-5 and Newton's error shrinks
      // quadratically; the single-precision target adds about 1E-7 / K'(z).
      EXPECT_NEAR(z, z0, 5e-5);
    }
  }
}

TEST(P3solv, BelowTheTurningPointStillConverges) {
  auto ws = make_workspace({});
  const float k = 1.0f / 3.0f;
  // For k = 1/3 the slope vanishes at wstar = -2.667, where the factor is kstar = -0.9973. The
  // target -1.2 lies below that, and its variate is about -4.43, so the solver has to end up
  // beyond the flat point.
  const double wstar = -(1.0 - double(k) * k) / k;
  const double kstar = -1.0 / (3.0 * k) + 2.0 * std::pow(double(k), 5) / 3.0;
  const float target = -1.2f;
  ASSERT_LT(target, kstar);
  float z = 0.0f;
  ASSERT_EQ(solve(*ws, k, target, z), 0.0f);
  EXPECT_LT(z, wstar);
  EXPECT_NEAR(pearson_series(z, k), target, 1e-4);
}

TEST(P3solv, OddInSkewnessAndFactorJointly) {
  auto ws = make_workspace({});
  for (float target : {-2.0f, -0.3f, 0.7f, 1.3f, 3.1f}) {
    float up = 0.0f, down = 0.0f;
    ASSERT_EQ(solve(*ws, 1.0f / 12.0f, target, up), 0.0f);
    ASSERT_EQ(solve(*ws, -1.0f / 12.0f, -target, down), 0.0f);
    // Negating both w and k flips the sign of every term of the series, so the mirrored problem
    // has the mirrored solution. Exact equality further requires the start value and each step to
    // mirror as well.
    EXPECT_EQ(down, -up) << target;
  }
}

TEST(P3solv, NonConvergenceAndZeroDerivativeSetTheFlag) {
  // Values near K* = -1/(3k) + 2k^5/3 where 200 steps do not suffice (found
  // by scanning K* +- 0.02 in steps of 1E-5): for k = 1/6 the iterates
  // alternate between two values, for k = 1/3 they creep towards the
  // turning point.  k = 1 makes the derivative zero at the start value.
  const struct {
    // The first two targets are written in hexadecimal to fix their exact bits, since a
    // neighbouring float may converge. They are about -2.00074 and -0.997257, against K* of about
    // -1.99991 and -0.997257.
    float k, target;
  } cases[] = {
      {1.0f / 6.0f, -0x1.001864p+1f},
      {1.0f / 3.0f, -0x1.fe9868p-1f},
      {1.0f, 0.5f},
  };
  auto ws = make_workspace({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    ws->KTEST = 1;
    // A second, ordinary target follows the failing one, to show that a failure does not end the
    // loop over the remaining values.
    ws->NCB = 2;
    ws->CS6 = c.k;
    ws->ZP3(1) = c.target;
    ws->ZP3(2) = 0.25f;
    ws->Z(1) = 123.0f;
    ws->Z(2) = 123.0f;
    ws->KFAIL3 = 0.0f;
    P3SOLV(*ws);
    EXPECT_EQ(ws->KFAIL3, 1.0f);
    EXPECT_EQ(ws->Z(1), 123.0f);  // left as it was
    if (c.k != 1.0f) {
      EXPECT_NEAR(pearson_series(ws->Z(2), c.k), 0.25, 1e-4);  // the next value is solved
    }
  }
}

TEST(P3solv, CountFollowsKtestAndTheFlagIsNeverCleared) {
  auto ws = make_workspace({1, 2, 3});
  ws->NCB = 2;
  ws->CS6 = 0.0f;
  for (int i = 1; i <= 3; ++i) {
    ws->ZP3(i) = static_cast<float>(i);
    ws->Z(i) = 0.0f;
  }
  ws->KTEST = 1;
  // The flag is raised beforehand and must survive a call in which every value is solved. One flag
  // therefore covers all values since it was last cleared, and clearing it is up to the caller.
  ws->KFAIL3 = 1.0f;
  P3SOLV(*ws);
  EXPECT_EQ(ws->Z(2), 2.0f);
  EXPECT_EQ(ws->Z(3), 0.0f);  // NCB values only
  EXPECT_EQ(ws->KFAIL3, 1.0f);
  ws->KTEST = 2;
  P3SOLV(*ws);
  EXPECT_EQ(ws->Z(3), 3.0f);  // NDATA values
}

// ---------------------------------------------------------------------------
// Set-up.

TEST(GofSetup, ClassesAndTheirCounts) {
  // The sample is given in descending order, and gof_setup delivers XASC as its ascending reverse.
  auto ws = make_workspace({47.0f, 35.0f, 20.5f, 20.0f, 12.0f, 5.0f});
  testing::set_classes(*ws, 3, 10, 10);
  gof_setup(*ws);
  EXPECT_EQ(ws->NCB, 4);
  // Three classes need four bounds. NCNT(k) counts the values above bound k-1 up to and including
  // bound k, so NCNT(1) stays 0; 12 and 20 fall in the second entry, 20.5 in the third and 35 in
  // the fourth.
  const int cbnd[] = {10, 20, 30, 40}, ncnt[] = {0, 2, 1, 1};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(ws->cls.CBND(k), cbnd[k - 1]);
    // 20 counts in the class it bounds, 20.5 in the next; 5 and 47 nowhere.
    EXPECT_EQ(ws->cls.NCNT(k), ncnt[k - 1]);
  }
  const float xasc[] = {5.0f, 12.0f, 20.0f, 20.5f, 35.0f, 47.0f};
  for (int j = 1; j <= 6; ++j) EXPECT_EQ(ws->ks.XASC(j), xasc[j - 1]);
}

TEST(GofSetup, PlottingPositions) {
  // The expected positions are i/n for 1, i/(n+1) for 2 and for negative codes, (i - 0.5)/n for 3
  // and (3i - 1)/(3n + 1) for 4. Codes 0, 5 and 99 are replaced by 1, while -3 is kept. For code 4
  // with n = 5 the first position is 2/16.
  const struct {
    int iplot, n, normalised;
    std::vector<float> sn;
  } cases[] = {
      {0, 4, 1, {0.25f, 0.5f, 0.75f, 1.0f}},
      {5, 4, 1, {0.25f, 0.5f, 0.75f, 1.0f}},
      {99, 4, 1, {0.25f, 0.5f, 0.75f, 1.0f}},
      {-3, 4, -3, {0.2f, 0.4f, 0.6f, 0.8f}},
      {2, 9, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}},
      {3, 5, 3, {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}},
      {4, 5, 4, {2 / 16.0f, 5 / 16.0f, 8 / 16.0f, 11 / 16.0f, 14 / 16.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iplot);
    // All observations are equal, yet the positions differ: they depend on the order number and
    // the sample size, not on the data.
    auto ws = make_workspace(std::vector<float>(c.n, 1.0f));
    ws->IPLOT = c.iplot;
    gof_setup(*ws);
    EXPECT_EQ(ws->IPLOT, c.normalised);
    for (int i = 1; i <= c.n; ++i) {
      EXPECT_EQ(ws->ks.SN(i), c.sn[i - 1]) << i;  // each quotient rounded once
      // PP is i/(n+1) whatever IPLOT says, so it differs from SN for codes such as 1 or 3.
      EXPECT_EQ(ws->PP(i), static_cast<float>(i) / static_cast<float>(c.n + 1));
    }
  }
}

TEST(GofSetup, ResetsTheSummaryAndTheSolverFlags) {
  auto ws = make_workspace({3.0f, 2.0f, 1.0f});
  // Leftovers are planted first because the workspace starts zero-filled, and the zero checks
  // would otherwise pass without any reset.
  for (int k = 1; k <= kNumDist; ++k) {
    ws->gs.GCHSQ(k) = 5.0f;
    ws->gs.GSE(k) = 5.0f;
    ws->gs.GKSR01(k).set(kOk);
  }
  ws->F7CHI = ws->F7KS = ws->F8CHI = ws->F8KS = 1.0f;
  gof_setup(*ws);
  for (int k = 1; k <= kNumDist; ++k) {
    EXPECT_EQ(ws->gs.GCHSQ(k), 0.0f);
    EXPECT_EQ(ws->gs.GSE(k), 0.0f);
    // The verdict is reset to unavailable and not to a pass or a failure, so an entry that no test
    // fills in later cannot be read as a result.
    EXPECT_TRUE(ws->gs.GKSR01(k) == kUnavailable);
  }
  EXPECT_EQ(ws->F7CHI + ws->F7KS + ws->F8CHI + ws->F8KS, 0.0f);
}

}  // namespace
}  // namespace freqan
