// The standard-error evaluation of every distribution and its table.
#include "stderr_eval/stderr_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gof/gof.h"
#include "gof_fixture.h"

namespace freqan {
namespace {

using testing::blanks;
using testing::field;
using testing::lines;
using testing::make_workspace;

// The tests run SEEVAL on a small workspace with hand-set parameters and check what it leaves in
// ws.se, the standard error it returns and the table it prints. se_workspace builds the input,
// seeval runs one evaluation with a fresh sink, and reference_quantile recomputes the quantiles in
// double precision as an independent yardstick. The five constants here go into each SEEVAL call
// and also into the reference formulas for distributions 5 and 9, so both sides must use the same
// values. SETABL is tested on its own, with figures that need not agree with each other.
constexpr float kXO = 90.0f, kRAGU = 15.0f, kAALP = 0.06f, kBALP = 1.2f, kRALP = 0.86f;

// Nine observations with hand-set parameters of all distributions and the
// plotting positions i/10 with their normal variates.
std::unique_ptr<Workspace> se_workspace(int n = 9) {
  // The sample descends in equal steps, from 200 to 100 when n is 9, so order 1 is the largest
  // observation and pairs with the smallest plotting position.
  std::vector<float> sample;
  for (int i = 0; i < n; ++i) sample.push_back(200.0f - 12.5f * i);
  auto ws = make_workspace(sample);
  Param& p = ws->param;
  p.SM1 = 150.0f;
  p.SD2 = 30.0f;
  p.SM4 = 2.15f;
  p.SLD2 = 0.09f;
  p.DLAM1 = 1.95f;
  p.SDA2 = 0.12f;
  p.A = 40.0f;
  p.LOGXOB = 2.05f;
  p.RAIW = 0.14f;
  p.B = -30.0f;
  p.CSX = 1.2f;
  p.CSL = -0.4f;
  // The denominator follows n, so four observations get 0.2 to 0.8 instead of tenths. PP must be
  // filled before ZNORM, which derives the variates from it.
  for (int i = 1; i <= n; ++i) ws->PP(i) = st(ext(float(i)) / ext(float(n + 1)));
  ZNORM(n, ws->PP, ws->ZPP);
  return ws;
}

// SEEVAL reports through its last argument, which starts at -1, a value no standard error can
// take. The text in out is replaced, not extended, so it holds the output of this call alone.
float seeval(Workspace& ws, int idist, const Table<float, kMaxData>& data,
             std::string* out = nullptr, int iprn3 = 0) {
  MemorySink sink;
  Report rep(sink);
  float se = -1.0f;
  SEEVAL(ws, rep, ws.NDATA, data, ws.PP, ws.ZPP, kXO, kRAGU, kAALP, kBALP, kRALP, idist, iprn3, se);
  if (out != nullptr) *out = sink.text;
  return se;
}

// The quantile of distribution `dist` at plotting position p (normal
// variate z) in double precision, from the definitions of the methods.
double reference_quantile(const Workspace& ws, int dist, double p, double z) {
  const Param& q = ws.param;
  // Here p is an exceedance probability and e the matching exponential variate: p = 0.1 gives e =
  // 0.10536 and -ln(e) = 2.2504, the large Gumbel variate of a rare high value.
  const double pi = 3.14159265358979, e = -std::log(1.0 - p);
  // Frequency factor of the Pearson type III law as a series in k, the skew divided by 6. With k =
  // 0 it returns z itself; with z = 0 and k = 0.2 it gives about -0.1919.
  auto series = [z](double k) {
    return z + (z * z - 1) * k + (z * z * z - 6 * z) * k * k / 3 - (z * z - 1) * k * k * k +
           z * k * k * k * k + k * k * k * k * k / 3;
  };
  switch (dist) {
    case 2:
      return std::pow(10.0, z * q.SLD2 + q.SM4);
    case 3:
      return std::pow(10.0, z * q.SDA2 + q.DLAM1) + q.A;
    case 4:
      return std::pow(10.0, z / std::sqrt(2.0) * q.RAIW + q.LOGXOB) - q.B;
    case 5:
      return -std::log(e) * kRAGU + kXO;
    case 6:
      // 0.57721 is Euler's constant, the mean of the reduced Gumbel variate, and sqrt(6)/pi scales
      // its deviation to one. For p = 0.1 the factor is about 1.305, so the quantile is near
      // 189.1.
      return -(std::log(e) + 0.57721) * std::sqrt(6.0) / pi * q.SD2 + q.SM1;
    case 7:
      return series(double(q.CSX) / 6) * q.SD2 + q.SM1;
    case 8:
      return std::pow(10.0, series(double(q.CSL) / 6) * q.SLD2 + q.SM4);
    case 9:
      return ((std::pow(e, double(kRALP)) - 1) * kBALP + kAALP) * q.SD2 + q.SM1;
    default:
      return z * q.SD2 + q.SM1;
  }
}

TEST(Seeval, QuantilesSumAndStandardErrorOfEveryDistribution) {
  for (int dist = 1; dist <= kNumDist; ++dist) {
    SCOPED_TRACE(dist);
    auto ws = se_workspace();
    const float se = seeval(*ws, dist, ws->analy.X);
    double ssq = 0.0;
    for (int i = 1; i <= ws->NDATA; ++i) {
      const double want = reference_quantile(*ws, dist, ws->PP(i), ws->ZPP(i));
      // Each named step is rounded to single precision: a few units in the
      // seventh digit.
      EXPECT_NEAR(ws->se.XPC(i), want, 2e-6 * std::fabs(want)) << i;
      // The sum is built from the rounded XPC rather than from want, so that an error in the
      // quantiles is not counted a second time against SSQ.
      ssq += (ws->analy.X(i) - double(ws->se.XPC(i))) * (ws->analy.X(i) - double(ws->se.XPC(i)));
    }
    EXPECT_NEAR(ws->se.SSQ, ssq, 1e-5 * ssq);
    EXPECT_NEAR(se, std::sqrt(ssq / ws->se.NDFSE), 1e-5 * se);
  }
}

TEST(Seeval, DegreesOfFreedomOfFourObservations) {
  // Parameters 2 for distributions 1, 2, 5, 6, otherwise 3; a number
  // outside 1..9 takes branch 1.
  const int want[] = {2, 2, 2, 1, 1, 2, 2, 1, 1, 1, 2};
  for (int dist = 0; dist <= 10; ++dist) {
    auto ws = se_workspace(4);
    seeval(*ws, dist, ws->analy.X);
    EXPECT_EQ(ws->se.NDFSE, want[dist]) << dist;
  }
}

TEST(Seeval, SampleOnItsFittedQuantilesHasNoError) {
  for (int dist = 1; dist <= kNumDist; ++dist) {
    auto ws = se_workspace();
    seeval(*ws, dist, ws->analy.X);
    // A copy is needed because the second call writes XPC again while it reads its data. The
    // quantiles depend on the parameters and plotting positions, not on the data, so they come out
    // bit for bit the same and exact zeros can be expected.
    const Table<float, kMaxData> on_quantiles = ws->se.XPC;
    EXPECT_EQ(seeval(*ws, dist, on_quantiles), 0.0f) << dist;
    EXPECT_EQ(ws->se.SSQ, 0.0f) << dist;
  }
}

TEST(Seeval, GumbelFactorsFallWithThePlottingPosition) {
  auto ws = se_workspace(9);
  seeval(*ws, 5, ws->analy.X);
  EXPECT_NEAR(ws->se.KPP(1), -std::log(-std::log(0.9)), 1e-6);
  for (int i = 2; i <= 9; ++i) EXPECT_LT(ws->se.KPP(i), ws->se.KPP(i - 1));
}

TEST(Seeval, PrintSwitchAndFactorColumn) {
  auto ws = se_workspace(4);
  std::string text;
  const float quiet = seeval(*ws, 7, ws->analy.X, &text, 0);
  EXPECT_EQ(text, "");
  const float printed = seeval(*ws, 7, ws->analy.X, &text, 1);
  EXPECT_EQ(quiet, printed);
  const std::vector<std::string> got = lines(text);
  // This must be an ASSERT, since the lines below index into got. Five lines precede the rows,
  // which makes got[5] the row of order 1.
  ASSERT_EQ(got.size(), 4u + 4u + 5u + 3u);  // title, rules, heading; 4 rows; sum, df; 3 empty
  std::string factor;
  format_real(factor, ws->se.KPP(1), 10, 5);
  // The factor starts at column 60: 20 blanks, then the order in 5 columns, the datum in 10 and
  // the plotting position in 10, each followed by 5 blanks.
  EXPECT_EQ(got[5].substr(60, 10), factor);  // distribution 7 prints KPP
  seeval(*ws, 2, ws->analy.X, &text, 1);
  factor.clear();
  format_real(factor, ws->ZPP(1), 10, 5);
  EXPECT_EQ(lines(text)[5].substr(60, 10), factor);  // distribution 2 prints ZPP
}

TEST(Seeval, UndefinedResultsAreNotAvailable) {
  // Each case breaks one step: 3 observations less 3 parameters leave no freedom, 10^38.5 is just
  // inside the float range until the positive variate of order 1 lifts it out, and 3e30 squared is
  // far beyond it.
  const struct {
    const char* name;
    int n, dist;
    void (*change)(Workspace&);
    const char* cause;
  } cases[] = {
      {"three observations", 3, 3, nullptr,
       "the degrees of freedom NDFSE = 0 are not positive (NDATA = 3)"},
      {"quantile overflow", 9, 2, [](Workspace& ws) { ws.param.SM4 = 38.5f; },
       "the fitted quantile of order 1 exceeds the real range"},
      {"deviation overflow", 9, 1, [](Workspace& ws) { ws.analy.X(1) = 3e30f; },
       "the sum of the squared deviations SSQ exceeds the real range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ws = se_workspace(c.n);
    if (c.change != nullptr) c.change(*ws);
    MemorySink sink;
    Report rep(sink);
    float se = -1.0f;
    try {
      SEEVAL(*ws, rep, c.n, ws->analy.X, ws->PP, ws->ZPP, kXO, kRAGU, kAALP, kBALP, kRALP, c.dist,
             1, se);
      ADD_FAILURE() << "no exception";
    } catch (const TestUnavailable& e) {
      EXPECT_STREQ(e.what(), c.cause);
    }
    // Printing is switched on in the call, so these two checks show that a failing evaluation
    // leaves se alone and writes no part of the table.
    EXPECT_EQ(se, -1.0f);
    EXPECT_EQ(sink.text, "");
  }
}

TEST(Setabl, TableLayout) {
  Table<float, kMaxData> data{}, pp{}, factor{}, xpc{}, dxp2{};
  // The squared deviation follows from this row: 12.5 - 11.25 = 1.25, and 1.25 squared is 1.5625,
  // printed as 1.56.
  data(1) = 12.5f, pp(1) = 0.1f, factor(1) = 1.28155f, xpc(1) = 11.25f, dxp2(1) = 1.5625f;
  data(2) = 7.25f, pp(2) = 0.2f, factor(2) = -0.5f, xpc(2) = 8.0f, dxp2(2) = 1e12f;
  MemorySink sink;
  Report rep(sink);
  // The sum 2.5 does not match the two deviations on purpose of layout alone: SETABL prints the
  // sum, degrees of freedom and error it is handed and does not recompute them.
  SETABL(rep, data, pp, factor, xpc, dxp2, 2.5f, 3, 1.25f, 2);
  const std::string rule = blanks(15) + std::string(90, '-');
  const std::vector<std::string> want = {
      blanks(20) + "*****          STANDARD  ERROR  METHOD          *****",
      " ",
      rule,
      // The sixth heading carries the two raw bytes 0xA5 0xC4.
      blanks(20) + "ORDER" + blanks(11) + "DATA" + blanks(9) + "SN(xi)" + blanks(13) + "KZ" +
          blanks(8) + "CAL. XP" + blanks(7) + "(\xA5\xC4" + "XP)^2",
      rule,
      blanks(20) + field("1", 5) + blanks(5) + field("12.50", 10) + blanks(5) +
          field(".10000", 10) + blanks(5) + field("1.28155", 10) + blanks(5) + field("11.25", 10) +
          field("1.56", 15),
      // A squared deviation of 10^12 no longer fits F15.2.
      blanks(20) + field("2", 5) + blanks(5) + field("7.25", 10) + blanks(5) + field(".20000", 10) +
          blanks(5) + field("-.50000", 10) + blanks(5) + field("8.00", 10) + std::string(15, '*'),
      rule,
      blanks(22) + "SUM" + blanks(60) + field("2.50", 15),
      rule,
      blanks(20) + "DEGREE OF FREEDOM =" + field("3", 5) + blanks(38) + "SE=" + field("1.25", 15),
      " ",
      " ",
      " ",
  };
  EXPECT_EQ(lines(sink.text), want);
}

}  // namespace
}  // namespace freqan
