// Sample statistics: sort, moments, skewness, the hosted LN3 / Iwai / ET3
// steps, and the data listings.
#include <cmath>

#include "tests/dist_fixture.h"

namespace freqan {
namespace {

using fixture::data_error_of;
using fixture::Fixture;
using fixture::lines_of;

// Relative tolerance of a value that passed through a few single-precision
// roundings (a handful of units in the last place).
constexpr double kFew = 1e-6;

void expect_rel(double got, double want, double rel) {
  EXPECT_NEAR(got, want, std::fabs(want) * rel) << "want " << want;
}

// Hand derivations: 1, 2, 6 has mean 3, sum of squared deviations 14 and sum
// of cubed deviations 18, so m = 3*18/(2*1) = 27.
TEST(SampleStatistics, WorkedSampleOneTwoSix) {
  Fixture f;
  f.load({1, 2, 6});
  compute_statistics(f.ws(), 3);
  const Param& p = f.ws().param;
  EXPECT_EQ(p.SM1, 3.0f);
  expect_rel(p.SD1, std::sqrt(14.0 / 3.0), kFew);
  expect_rel(p.SD2, std::sqrt(7.0), kFew);
  expect_rel(p.CSX, 27.0 / std::pow(7.0, 1.5), kFew);
}

// Logarithms 4, 3, 2, 1: mean 2.5, squared deviations sum to 5.
TEST(SampleStatistics, WorkedSampleOfPowersOfTen) {
  Fixture f;
  f.load({10, 100, 1000, 10000});
  compute_statistics(f.ws(), 4);
  const Analy& an = f.ws().analy;
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(an.LX(i), 5.0f - i) << i;
  EXPECT_EQ(an.TLX, 10.0f);
  EXPECT_EQ(f.ws().param.SM4, 2.5f);
  expect_rel(f.ws().param.SLD2, std::sqrt(5.0 / 3.0), kFew);
}

TEST(SampleStatistics, SortIsDescendingAndLeavesInputOrderInXorig) {
  struct Case {
    std::vector<float> in, sorted;
  };
  const Case cases[] = {
      {{5, 9, 1, 9}, {9, 9, 5, 1}},
      {{7, 4, 3, 2}, {7, 4, 3, 2}},  // already descending
      {{1, 2, 3, 4, 8}, {8, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    Fixture f;
    f.load(c.in);
    const int n = static_cast<int>(c.in.size());
    compute_statistics(f.ws(), n);
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(f.ws().analy.X(i), c.sorted[i - 1]) << i;
      EXPECT_EQ(f.ws().XORIG(i), c.in[i - 1]) << i;
      char label[16];
      std::snprintf(label, sizeof label, "OBS%5d", i);
      EXPECT_TRUE(f.ws().DNAME(i) == label) << i;
    }
  }
}

TEST(SampleStatistics, SmallSampleFactorOfTheStandardDeviation) {
  Fixture f;
  f.load({3, 1, 4, 1, 5, 9, 2, 6, 5, 3});
  compute_statistics(f.ws(), 10);
  expect_rel(f.ws().param.SD2 / f.ws().param.SD1, std::sqrt(10.0 / 9.0), 2 * kFew);
}

// Reference: the moment estimate of the lower bound in double precision, eta
// from eta**3 + 3*eta = CSX by Cardano's formula.
TEST(SampleStatistics, Ln3BoundKeptWhenFarBelowTheSample) {
  Fixture f;
  f.load(fixture::kSkewed);
  compute_statistics(f.ws(), 12);
  const Param& p = f.ws().param;
  const double g = p.CSX;
  const double r = std::sqrt(g * g / 4 + 1);
  const double eta = std::cbrt(g / 2 + r) + std::cbrt(g / 2 - r);
  expect_rel(f.ws().analy.AOR, p.SM1 - p.SD2 / eta, 1e-5);
  EXPECT_EQ(p.A, f.ws().analy.AOR);
  for (int j = 1; j <= 12; ++j) EXPECT_GT(f.ws().analy.XA(j), 1.0f) << j;
}

TEST(SampleStatistics, Ln3BoundReplacedForNegativeSkewAndZeroSkew) {
  Fixture f;
  f.load({16.2f, 18.5f, 7.6f, 17.8f, 13.7f, 17.1f, 1.1f, 17.0f});  // long left tail
  compute_statistics(f.ws(), 8);
  EXPECT_LT(f.ws().param.CSX, 0.0f);
  EXPECT_EQ(f.ws().param.A, 0.0f);
  EXPECT_GT(f.ws().analy.AOR, f.ws().param.SM1);

  // 1, 2, 3 has CSX = 0 exactly: the bound is infinitely far, A = AOR = 0.
  f.load({1, 2, 3});
  compute_statistics(f.ws(), 3);
  EXPECT_EQ(f.ws().param.CSX, 0.0f);
  EXPECT_EQ(f.ws().analy.AOR, 0.0f);
  EXPECT_EQ(f.ws().param.A, 0.0f);
  EXPECT_EQ(f.ws().param.DLAM1, f.ws().param.SM4);
}

// A bound exactly at X(N) - 1 is replaced; one just below is kept.  With
// SD2 = 0 the estimate is SM1 itself.
TEST(SampleStatistics, Ln3BoundAtTheCorrectionLimit) {
  Fixture f;
  f.load({9, 7, 5});
  Param& p = f.ws().param;
  p.SM1 = 4.0f, p.SD2 = 0.0f, p.CSX = 1.0f;
  ln3_lower_bound(f.ws(), 3);
  EXPECT_EQ(f.ws().analy.AOR, 4.0f);
  EXPECT_EQ(p.A, 0.0f);

  f.ws().analy.X(3) = std::nextafter(5.0f, 6.0f);
  ln3_lower_bound(f.ws(), 3);
  EXPECT_EQ(p.A, 4.0f);
}

TEST(SampleStatistics, IwaiOptionsSteerTheConstant) {
  struct Case {
    const char* what;
    std::vector<float> sample;
    int iwaib2;
    bool b_is_bor;  // else B = 0
  };
  // kSkewed estimates a negative B that survives the correction; the second
  // sample a positive one.
  const std::vector<float> positive = {30, 29, 8, 8, 8, 8, 2, 1};
  const Case cases[] = {
      {"negative estimate, no option", fixture::kSkewed, 0, true},
      {"negative estimate, option 2 keeps it", fixture::kSkewed, 2, true},
      {"negative estimate, option 1", fixture::kSkewed, 1, false},
      {"positive estimate, no option", positive, 0, true},
      {"positive estimate, option 2", positive, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.load(c.sample);
    f.ws().analy.IWAIB2 = c.iwaib2;
    compute_statistics(f.ws(), f.ws().NDATA);
    const float bor = f.ws().analy.BOR;
    EXPECT_NE(bor, 0.0f);
    EXPECT_EQ(f.ws().param.B, c.b_is_bor ? bor : 0.0f);
    EXPECT_EQ(f.ws().analy.XB(1), st(ext(f.ws().analy.X(1)) + ext(f.ws().param.B)));
  }
}

TEST(SampleStatistics, RangeFlagFollowsTheSkewness) {
  Fixture f;
  f.load(fixture::kSkewed);
  compute_statistics(f.ws(), 12);
  EXPECT_EQ(f.ws().param.CSXOUT, 0.0f);
  std::vector<float> spike(20, 1.0f);
  spike[7] = 1000.0f;  // CSX close to its maximum sqrt(N) - 1/sqrt(N)
  f.load(spike);
  compute_statistics(f.ws(), 20);
  EXPECT_GT(f.ws().param.CSX, 4.179415f);
  EXPECT_EQ(f.ws().param.CSXOUT, 1.0f);
}

// Each sample the statistics cannot analyse stops the data set with a
// message that names the quantity.
TEST(SampleStatistics, UnanalysableSamples) {
  struct Case {
    std::vector<float> sample;
    const char* message;
  };
  const Case cases[] = {
      {{2, 2, 2, 2, 2},
       "data set 1 (\"FIXTURE\"): its values do not vary, or vary too little for single "
       "precision (XM2 - SM1**2 = 0.0E+00 after rounding): the standard deviation is 0, so "
       "the skewness is undefined"},
      {{1e6f, 1e6f, 1e6f, 1e6f, 1e6f + 0.0625f},
       "data set 1 (\"FIXTURE\"): its values do not vary, or vary too little for single "
       "precision (XM2 - SM1**2 = -4.1E+03 after rounding): the standard deviation is 0, so "
       "the skewness is undefined"},
      {{1e6f, 1e6f + 0.0625f, 1e6f + 0.125f, 1e6f, 1e6f},
       "data set 1 (\"FIXTURE\"): the logarithms of its values do not vary, or vary too little "
       "for single precision (LXM2 - SM4**2 = 0.0E+00 after rounding): SLD2 is 0, so the "
       "skewness of the logarithms is undefined"},
      {{5, 1e13f, 7},
       "data set 1 (\"FIXTURE\"): the cube X**3 is too large for single precision (at the value "
       "1e+13)"},
      {{4e12f, 5e12f, 6e12f},
       "data set 1 (\"FIXTURE\"): the total of the cubes TX3 is too large for single precision "
       "(at the value 5e+12)"},  // second in descending order
  };
  for (const Case& c : cases) {
    Fixture f;
    f.load(c.sample);
    EXPECT_EQ(data_error_of([&] { compute_statistics(f.ws(), f.ws().NDATA); }), c.message);
  }
}

// ---------------------------------------------------------------------------
// Listings.

std::string listings_of(Fixture& f) {
  f.ws().IPRN2 = 1;
  compute_statistics(f.ws(), f.ws().NDATA);
  MemorySink sink;
  Report rep(sink);
  print_data_listings(f.ws(), rep);
  return sink.text;
}

TEST(DataListings, PairsInInputAndSortedOrder) {
  Fixture f;
  f.load({5, 9, 1, 9});
  const std::vector<std::string> l = lines_of(listings_of(f));
  ASSERT_GT(l.size(), 12u);
  EXPECT_EQ(l[3], std::string(20, ' ') + "*****" + std::string(10, ' ') + "ORIGINAL DATA  ORDER" +
                      std::string(10, ' ') + "*****");
  EXPECT_EQ(l[5],
            "  OBS    1 :         5.000  OBS    2 :         9.000  OBS    3 :         1.000"
            "  OBS    4 :         9.000  ");  // the 2X of a fifth pair
  EXPECT_EQ(l[11],
            "         1 :         9.000         2 :         9.000         3 :         5.000"
            "         4 :         1.000");
}

TEST(DataListings, TenValuesTakeTwoLinesAndRowsAreNumberedInSortedOrder) {
  Fixture f;
  f.load({3, 1, 4, 1, 5, 9, 2, 6, 5, 3});
  const std::vector<std::string> l = lines_of(listings_of(f));
  // Heading (3 empty lines, title, empty line), then the two lines of pairs.
  EXPECT_EQ(l[5].substr(0, 26), "  OBS    1 :         3.000");
  EXPECT_EQ(l[6].substr(0, 26), "  OBS    6 :         9.000");
  EXPECT_EQ(l[6].size(), 5u * 26u);
  EXPECT_EQ(l[12].substr(0, 26), "         1 :         9.000");
  EXPECT_EQ(l[13].substr(0, 26), "         6 :         3.000");
  // DATA ANALYSIS: 5 empty lines, title, 2 empty lines, heading, 1 empty line.
  const size_t title = 14 + 5;
  EXPECT_NE(l[title].find("DATA ANALYSIS"), std::string::npos);
  EXPECT_EQ(l[title + 3],
            "       ORDER        DATA(X)                X**2                X**3"
            "                    LX               LX**2               LX**3");
  // Row 1: the largest value, 9, with 81, 729 and its logarithms.
  EXPECT_EQ(l[title + 5],
            "           1          9.000              81.000             729.000"
            "               .954243             .910579             .868913");
  EXPECT_EQ(l[title + 14].substr(0, 27), "          10          1.000");
  EXPECT_EQ(l[title + 15], " ");
  EXPECT_EQ(l[title + 16].substr(0, 12), "       TOTAL");
  EXPECT_EQ(l[title + 17].substr(0, 27), "        MEAN          3.900");
}

}  // namespace
}  // namespace freqan
