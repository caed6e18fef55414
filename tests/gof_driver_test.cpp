// The goodness-of-fit section as a whole: the stage switches, the solver
// failure path with its per-distribution reset, ET3 outside its range, and
// every test that cannot be computed on a data set.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gof/gof.h"
#include "gof_fixture.h"
#include "summary/summary.h"

namespace freqan {
namespace {

using testing::blanks;
using testing::count;
using testing::lines;
using testing::make_workspace;
using testing::skewed_sample;
using testing::WarningCapture;

// The closing stars are part of the search text on purpose. A notice that a test is not available
// begins with the same words, and without the stars it would be counted as a table.
const char* const kChiTitle = "***     CHI - SQUARE TEST     ***";
const char* const kKsTitle = "***     KOLMOGOLOV - SMIRNOV TEST     ***";
const char* const kSeTitle = "*****          STANDARD  ERROR  METHOD          *****";
const char* const kHeadingStart = "                                        **********";
// Indexed by distribution number minus one, so kHeadingText[6] belongs to distribution 7.
const char* const kHeadingText[kNumDist] = {"NORMAL DISTRIBUTION",
                                            "LN2 - DISTRIBUTION",
                                            "LN3 - DISTRIBUTION",
                                            "IWAI - METHOD",
                                            "GUMBEL - METHOD",
                                            "G. CHOW - METHOD",
                                            "PEARSON TYPE 3 - DISTRIBUTION",
                                            "LOG P. TYPE 3 - METHOD",
                                            "ET3 - DISTRIBUTION"};

// The skewed sample with class bounds 110, 130, ... 250, fitted.
std::unique_ptr<Workspace> fitted(std::vector<float> sample = skewed_sample()) {
  auto ws = make_workspace(sample);
  // Seven classes have eight bounds, the last at 110 + 7 * 20 = 250.
  testing::set_classes(*ws, 7, 110, 20);
  testing::fit(*ws);
  return ws;
}

int headings(const std::string& report) {
  int n = 0;
  // Searching backwards from position 0 can match only at the start of the line, so this is a
  // prefix test whose result adds 0 or 1.
  for (const std::string& l : lines(report)) n += l.rfind(kHeadingStart, 0) == 0;
  return n;
}

// A slot still holding kUnavailable means that no chi-square result was stored for distribution k
// in this run. The Kolmogorov-Smirnov slots work the same way, but the standard error slots are
// reset to 0, so there any value other than zero counts as stored.
bool chi_stored(const Workspace& ws, int k) { return !(ws.gs.GCHR95(k) == kUnavailable); }
bool ks_stored(const Workspace& ws, int k) { return !(ws.gs.GKSR05(k) == kUnavailable); }
bool se_stored(const Workspace& ws, int k) { return ws.gs.GSE(k) != 0.0f; }

// Only the two text outputs of a run. The numeric results stay in the workspace, where the tests
// read them afterwards.
struct Section {
  std::string report, warnings;
};

Section run_section(Workspace& ws) {
  WarningCapture warn;
  // The stream belongs to a local object while the workspace lives on, so the pointer is cleared
  // again before returning. Otherwise a later run on the same workspace could write through a
  // dangling pointer.
  ws.WARN = warn.stream();
  MemorySink sink;
  Report rep(sink);
  goodness_of_fit(ws, rep);
  ws.WARN = nullptr;
  return {sink.text, warn.text()};
}

TEST(GofDriver, StageSwitchesAndPrintControl) {
  const struct {
    // A value of 1 turns the stage off and 0 leaves it on, the reverse of what a switch usually
    // means.
    int nochi, noks, noserr;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nochi << c.noks << c.noserr);
    GofSummary printed{};
    // The printing run comes first because its results are kept and compared with those of the
    // silent run.
    for (int iprn3 : {1, 0}) {
      // Each run gets a fresh workspace, so a slot filled by an earlier run cannot pass for a
      // result of this one.
      auto ws = fitted();
      ws->NOCHI = c.nochi;
      ws->NOKS = c.noks;
      ws->NOSERR = c.noserr;
      ws->IPRN3 = iprn3;
      const Section r = run_section(*ws);
      EXPECT_EQ(r.warnings, "");
      // With printing on, each stage that runs gives one table for each distribution.
      const int tables = iprn3 != 0 ? kNumDist : 0;
      // Headings belong to the chi-square stage only.
      EXPECT_EQ(headings(r.report), c.nochi != 1 ? tables : 0);
      EXPECT_EQ(count(r.report, kChiTitle), c.nochi != 1 ? tables : 0);
      EXPECT_EQ(count(r.report, kKsTitle), c.noks != 1 ? tables : 0);
      EXPECT_EQ(count(r.report, kSeTitle), c.noserr != 1 ? tables : 0);
      if (iprn3 == 0) {
        EXPECT_EQ(lines(r.report).size(), 8u);  // the banner alone
      }
      for (int k = 1; k <= kNumDist; ++k) {
        EXPECT_EQ(chi_stored(*ws, k), c.nochi != 1) << k;
        EXPECT_EQ(ks_stored(*ws, k), c.noks != 1) << k;
        EXPECT_EQ(se_stored(*ws, k), c.noserr != 1) << k;
      }
      // The print control changes nothing in the results.
      if (iprn3 == 1) printed = ws->gs;
      if (iprn3 == 0) {
        // The comparison is byte for byte with no tolerance, so even a last-bit difference between
        // the two runs fails.
        EXPECT_EQ(std::memcmp(&printed, &ws->gs, sizeof printed), 0);
      }
    }
  }
}

TEST(GofDriver, SkippedDistributionKeepsItsResetSlots) {
  auto ws = fitted();
  // In IOPT1 a 1 leaves the distribution out and a 0 analyses it.
  ws->quant.IOPT1(3) = 1;
  const Section r = run_section(*ws);
  EXPECT_EQ(count(r.report, kHeadingText[2]), 0);
  EXPECT_EQ(headings(r.report), 8);
  EXPECT_FALSE(chi_stored(*ws, 3) || ks_stored(*ws, 3) || se_stored(*ws, 3));
  // The next distribution is checked too, to show that the skip ends with distribution 3.
  EXPECT_TRUE(chi_stored(*ws, 4) && ks_stored(*ws, 4) && se_stored(*ws, 4));
}

TEST(GofDriver, LowerBoundNearTheLowestClassBoundIsDroppedForTheDataSet) {
  auto ws = fitted();
  // Changed after the fit, so that A = 9.5 reaches NCMI - 1 = 9 without moving the sample or the
  // other parameters.
  ws->NCMI = 10;
  ws->param.A = 9.5f;  // 9.5 >= 10 - 1
  for (int k = 1; k <= kNumDist; ++k) ws->quant.IOPT1(k) = k == 3 ? 0 : 1;
  ws->IPRN3 = 0;
  MemorySink sink;
  Report rep(sink);
  goodness_of_fit(*ws, rep);
  EXPECT_EQ(ws->param.A, 0.0f);
  // The standard error was evaluated with A = 0.
  float se = -1.0f;
  // The same evaluation is repeated on the workspace as the driver left it, with A already 0. Had
  // the driver cleared A only after its own evaluation, the two results would differ.
  SEEVAL(*ws, rep, ws->NDATA, ws->analy.X, ws->PP, ws->ZPP, 0, 0, 0, 0, 0, 3, 0, se);
  EXPECT_EQ(ws->gs.GSE(3), se);
}

// ---------------------------------------------------------------------------
// Solver failures.

std::string summary_text(const Workspace& ws) {
  MemorySink sink;
  Report rep(sink);
  // The summary is built from the results and flags that a run left in the workspace, so this
  // belongs after run_section.
  gof_summary(ws, rep);
  return sink.text;
}

bool failure_layout(const std::string& summary, const char* label) {
  for (const std::string& l : lines(summary)) {
    // The first row containing the label decides. "P.T. 3 *" is also part of "L.P.T. 3 *", so the
    // row of distribution 7 has to stand above that of distribution 8.
    if (l.find(label) != std::string::npos) return l.find("  ******     ") != std::string::npos;
  }
  // A missing row is reported as a failure of its own; returning false alone would satisfy the
  // EXPECT_FALSE callers.
  ADD_FAILURE() << "no row " << label;
  return false;
}

TEST(GofDriver, SolverFailureEndsOnlyItsDistributionAndItsDataSet) {
  // Both settings are needed because F7KS has to be raised even when the Kolmogorov-Smirnov stage
  // is switched off.
  for (int noks : {0, 1}) {
    SCOPED_TRACE(noks);
    auto ws = fitted();
    ws->NOKS = noks;
    // Data set 1: a skewness of 6 (k = 1) makes the series' derivative zero at
    // the start value, so every Pearson type 3 value fails.
    ws->param.CSX = 6.0f;
    Section r = run_section(*ws);
    EXPECT_EQ(r.warnings, "");  // reported through the flags only
    EXPECT_EQ(ws->F7CHI, 1.0f);
    EXPECT_EQ(ws->F7KS, 1.0f);  // also when NOKS = 1
    EXPECT_EQ(count(r.report, kHeadingText[6]), 0);
    EXPECT_FALSE(chi_stored(*ws, 7) || ks_stored(*ws, 7) || se_stored(*ws, 7));
    // Just one standard error table is missing: the failure ends the remaining stages of
    // distribution 7 and leaves the other eight alone.
    EXPECT_EQ(count(r.report, kSeTitle), kNumDist - 1);
    // Distribution 8 starts with a clear flag and tests normally.
    EXPECT_EQ(ws->F8CHI + ws->F8KS, 0.0f);
    EXPECT_EQ(count(r.report, kHeadingText[7]), 1);
    // The Kolmogorov-Smirnov slot is left out here because it is legitimately empty in the round
    // with NOKS = 1.
    EXPECT_TRUE(chi_stored(*ws, 8) && se_stored(*ws, 8));
    std::string summary = summary_text(*ws);
    EXPECT_TRUE(failure_layout(summary, "P.T. 3 *"));
    EXPECT_FALSE(failure_layout(summary, "L.P.T. 3 *"));

    // Data set 2 of the same run tests distribution 7 normally.
    std::vector<float> sample = skewed_sample();
    // X counts from 1 and the vector from 0. The sample is restored in the same workspace, so
    // flags and slots left from data set 1 would show in the second run.
    for (int i = 1; i <= ws->NDATA; ++i) ws->analy.X(i) = sample[i - 1];
    ws->DSET = 2;
    // Fitting again computes the skewness from the sample and so replaces the 6 set above.
    testing::fit(*ws);
    r = run_section(*ws);
    EXPECT_EQ(ws->F7CHI + ws->F7KS, 0.0f);
    EXPECT_EQ(count(r.report, kHeadingText[6]), 1);
    EXPECT_TRUE(chi_stored(*ws, 7) && se_stored(*ws, 7));
    EXPECT_EQ(ks_stored(*ws, 7), noks != 1);
    EXPECT_FALSE(failure_layout(summary_text(*ws), "P.T. 3 *"));
  }
}

TEST(GofDriver, SolverFailureInTheKolmogorovSmirnovStage) {
  auto ws = fitted();
  // With the chi-square stage off, the Kolmogorov-Smirnov stage is the first to call the solver
  // for distribution 8, so only F8KS is raised and F8CHI stays 0.
  ws->NOCHI = 1;
  ws->param.CSL = 6.0f;
  const Section r = run_section(*ws);
  EXPECT_EQ(ws->F8CHI, 0.0f);
  EXPECT_EQ(ws->F8KS, 1.0f);
  EXPECT_FALSE(ks_stored(*ws, 8) || se_stored(*ws, 8));
  EXPECT_EQ(count(r.report, kKsTitle), kNumDist - 1);
  // One of the two flags is enough to give the row its failure layout.
  EXPECT_TRUE(failure_layout(summary_text(*ws), "L.P.T. 3 *"));
}

TEST(GofDriver, Et3OutOfRangeRunsNoStage) {
  std::vector<float> outlier;
  // Twenty-nine evenly spaced values from 100 to 114 and a single 1000 give a very large positive
  // skewness.
  for (int i = 0; i < 29; ++i) outlier.push_back(100.0f + 0.5f * i);
  outlier.push_back(1000.0f);
  auto ws = fitted();
  Section r = run_section(*ws);
  // A precondition: the first run has to store ET3 results, or the later check for empty slots
  // would prove nothing.
  ASSERT_EQ(ws->param.CSXOUT, 0.0f);
  EXPECT_EQ(count(r.report, kHeadingText[8]), 1);
  EXPECT_TRUE(chi_stored(*ws, 9) && ks_stored(*ws, 9) && se_stored(*ws, 9));

  // Data set 2: the skewness lies above the ET3 range, so ET3 was not fitted.
  ws->NDATA = static_cast<int>(outlier.size());
  for (int i = 1; i <= ws->NDATA; ++i) ws->analy.X(i) = outlier[i - 1];
  ws->DSET = 2;
  testing::set_classes(*ws, 7, 100, 20);
  testing::fit(*ws);
  ASSERT_EQ(ws->param.CSXOUT, 1.0f);
  r = run_section(*ws);
  EXPECT_EQ(count(r.report, kHeadingText[8]), 0);
  // Being out of range is not reported as a test that could not be computed, so no warning may
  // name ET3.
  EXPECT_EQ(r.warnings.find("ET3"), std::string::npos);
  EXPECT_EQ(count(r.report, kSeTitle), kNumDist - 1);
  // These slots were filled by data set 1, so finding them empty shows that they are reset for
  // each data set.
  EXPECT_FALSE(chi_stored(*ws, 9) || ks_stored(*ws, 9) || se_stored(*ws, 9));
  const std::string summary = summary_text(*ws);
  const std::string verdicts = "     ******   *";
  const std::string first = blanks(19) + "E.T. 3 *" + blanks(6) + "0.950 :" + "       .000" +
                            "         .000" + verdicts + blanks(8) + "0.050 :" + "       .000" +
                            "         .000" + verdicts + blanks(2) + "           .000" +
                            blanks(10) + "*";
  // The line end is part of the search, so extra text after the last star would fail.
  EXPECT_NE(summary.find(first + "\r\n"), std::string::npos) << summary;
}

// ---------------------------------------------------------------------------
// Tests that cannot be computed.

enum Stage { kChi, kKs, kSe };

struct Unavailable {
  int k;
  Stage stage;
  // The wording as it stands in the warning. The notice in the report carries the same text in
  // capitals.
  const char* cause;
};

struct DomainCase {
  const char* name;
  std::vector<float> sample;
  // Lowest class bound and class step. A step of 0 makes all bounds equal.
  int ncmi, ncli;
  std::vector<int> dists;                  // the distributions analysed
  std::function<void(Workspace&)> change;  // applied after the fit
  // Listed in the order in which the run reports them, by distribution and then by stage, because
  // the warnings are compared as one text. Whatever is not listed has to be computed.
  std::vector<Unavailable> expected;
};

// The empty first entry lets the distribution number serve directly as the index.
const char* const kDistNames[] = {"",       "NORMAL", "LN2", "LN3",  "IWAI",
                                  "GUMBEL", "G-CHOW", "PT3", "LPT3", "ET3"};
const char* const kTestNames[] = {"chi-square test", "Kolmogorov-Smirnov test", "standard error"};
// Indexed by Stage, like the test names and the endings.
const char* const kNotices[] = {
    "***     CHI - SQUARE TEST NOT AVAILABLE: ",
    "***     KOLMOGOLOV - SMIRNOV TEST NOT AVAILABLE: ",
    "*****          STANDARD  ERROR  METHOD NOT AVAILABLE: ",
};
const char* const kNoticeEnds[] = {"     ***", "     ***", "          *****"};

std::string upper(std::string s) {
  // toupper is defined only for unsigned char values and EOF, so the cast is needed for characters
  // that are negative as plain char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<float> with_low_value() {
  std::vector<float> s = skewed_sample();
  // The value is added before the fit and so shifts the ET3 lower bound too, from 90.51 to 75.69
  // in the expected messages. 60 still lies below it.
  s.push_back(60.0f);
  return s;
}

std::vector<DomainCase> domain_cases() {
  // Three observations leave the two distributions listed for this sample with zero degrees of
  // freedom, while the normal distribution, analysed beside them, must still get its standard
  // error.
  const std::vector<float> three = {10.0f, 13.0f, 25.0f};
  return {
      {"zero SD2",
       skewed_sample(),
       110,
       20,
       {1, 2},
       [](Workspace& ws) { ws.param.SD2 = 0.0f; },
       {{1, kChi, "the scale parameter SD2 is zero"}, {1, kKs, "the scale parameter SD2 is zero"}}},
      // A denormal scale: the standardized values leave the real range.
      {"overflowing variate",
       skewed_sample(),
       110,
       20,
       {1, 2},
       [](Workspace& ws) { ws.param.SD2 = 1e-40f; },
       {{1, kChi, "class bound 110 gives a transformed value outside the real range"},
        {1, kKs, "observation 310.80 gives a transformed value outside the real range"}}},
      {"zero RAGU",
       skewed_sample(),
       110,
       20,
       {5, 6},
       [](Workspace& ws) { ws.quant.RAGU = 0.0f; },
       {{5, kChi, "the scale parameter RAGU is zero"},
        {5, kKs, "the scale parameter RAGU is zero"}}},
      {"zero BALP",
       skewed_sample(),
       110,
       20,
       {9},
       [](Workspace& ws) { ws.quant.BALP = 0.0f; },
       {{9, kChi, "the scale parameter BALP is zero"},
        {9, kKs, "the scale parameter BALP is zero"}}},
      {"zero SLD2, SDA2 and RAIW",
       skewed_sample(),
       110,
       20,
       {2, 3, 4},
       [](Workspace& ws) { ws.param.SLD2 = ws.param.SDA2 = ws.param.RAIW = 0.0f; },
       {{2, kChi, "the scale parameter SLD2 is zero"},
        {2, kKs, "the scale parameter SLD2 is zero"},
        {3, kChi, "the scale parameter SDA2 is zero"},
        {3, kKs, "the scale parameter SDA2 is zero"},
        {4, kChi, "the scale parameter RAIW is zero"},
        {4, kKs, "the scale parameter RAIW is zero"}}},
      // Bound 0 has no logarithm; LN3 drops its lower bound (A >= 0 - 1)
      // and meets the same bound.
      {"bound zero",
       skewed_sample(),
       0,
       20,
       {2, 3, 8, 1},
       nullptr,
       {{2, kChi, "class bound 0 is not positive"},
        {3, kChi, "class bound 0 does not exceed the lower bound A = .00"},
        {8, kChi, "class bound 0 is not positive"}}},
      // The Iwai constant B = -80.05 of the sample puts the bound 80 outside.
      {"Iwai bound",
       skewed_sample(),
       80,
       20,
       {4, 5},
       nullptr,
       {{4, kChi, "class bound 80 does not exceed the lower bound -B = 80.05"}}},
      {"ET3 bound",
       skewed_sample(),
       90,
       20,
       {9},
       nullptr,
       {{9, kChi, "class bound 90 lies below the fitted lower bound 90.51"}}},
      {"ET3 observation",
       with_low_value(),
       110,
       20,
       {9},
       nullptr,
       {{9, kKs, "observation 60.00 lies below the fitted lower bound 75.69"}}},
      // Equal bounds: the class has the probability 0.
      {"empty class",
       skewed_sample(),
       110,
       0,
       {1, 6},
       nullptr,
       {{1, kChi, "class 110 to 110 has the expected count zero"},
        {6, kChi, "class 110 to 110 has the expected count zero"}}},
      {"three observations",
       three,
       12,
       2,
       {1, 3, 9},
       nullptr,
       {{3, kSe, "the degrees of freedom NDFSE = 0 are not positive (NDATA = 3)"},
        {9, kSe, "the degrees of freedom NDFSE = 0 are not positive (NDATA = 3)"}}},
  };
}

bool expected_unavailable(const DomainCase& c, int k, Stage s) {
  for (const Unavailable& u : c.expected) {
    if (u.k == k && u.stage == s) return true;
  }
  return false;
}

TEST(GofDriver, TestsThatCannotBeComputed) {
  for (const DomainCase& c : domain_cases()) {
    for (int iprn3 : {1, 0}) {
      SCOPED_TRACE(::testing::Message() << c.name << " IPRN3=" << iprn3);
      auto ws = make_workspace(c.sample);
      // The case with equal bounds uses three classes, the others seven.
      testing::set_classes(*ws, c.ncli == 0 ? 3 : 7, c.ncmi, c.ncli);
      testing::fit(*ws);
      for (int k = 1; k <= kNumDist; ++k) ws->quant.IOPT1(k) = 1;
      for (int k : c.dists) ws->quant.IOPT1(k) = 0;
      // Changes come after the fit because fitting would overwrite the parameters they set.
      if (c.change) c.change(*ws);
      ws->IPRN3 = iprn3;
      const Section r = run_section(*ws);

      // The expected warnings are the same for both print settings: IPRN3 governs the report and
      // not the warnings.
      std::string warnings;
      for (const Unavailable& u : c.expected) {
        warnings += std::string("freqan: warning: data set 1 (\"TEST\"): ") + kDistNames[u.k] +
                    ": " + kTestNames[u.stage] + " not available: " + u.cause + "\n";
      }
      EXPECT_EQ(r.warnings, warnings);

      // Each notice stands where its table would be; a chi-square notice
      // follows its distribution's heading.
      const std::vector<std::string> got = lines(r.report);
      // Each search starts just after the previous notice, so the notices have to appear in the
      // order of the expected list.
      size_t at = 0;
      for (const Unavailable& u : c.expected) {
        const std::string notice =
            blanks(20) + kNotices[u.stage] + upper(u.cause) + kNoticeEnds[u.stage];
        size_t found = at;
        while (found < got.size() && got[found] != notice) ++found;
        // With printing off, at stays 0, so the search has covered the whole report and must have
        // found nothing.
        if (iprn3 == 0) {
          EXPECT_EQ(found, got.size()) << notice;
          continue;
        }
        // This has to be an ASSERT, since the lines below use found as an index.
        ASSERT_LT(found, got.size()) << notice;
        EXPECT_LE(notice.size(), 150u);
        EXPECT_EQ(got[found + 1], " ");
        if (u.stage == kChi) {
          // Guards the subtraction: the heading stands three records above the notice, and found
          // is unsigned.
          ASSERT_GE(found, 3u);
          EXPECT_NE(got[found - 3].find(kHeadingText[u.k - 1]), std::string::npos);
        }
        at = found + 1;
      }

      // The unavailable tests keep their reset slots; every other test ran.
      for (int k : c.dists) {
        EXPECT_EQ(chi_stored(*ws, k), !expected_unavailable(c, k, kChi)) << k;
        EXPECT_EQ(ks_stored(*ws, k), !expected_unavailable(c, k, kKs)) << k;
        EXPECT_EQ(se_stored(*ws, k), !expected_unavailable(c, k, kSe)) << k;
      }
      if (iprn3 != 0) {
        // Each analysed distribution shows either its chi-square table or the notice in its place,
        // so the two counts add up to the number analysed.
        EXPECT_EQ(count(r.report, kChiTitle) + count(r.report, kNotices[kChi]),
                  static_cast<int>(c.dists.size()));
      }
    }
  }
}

TEST(GofDriver, Et3StandardErrorPairsTheSmallestObservationFirst) {
  auto ws = fitted();
  for (int k = 1; k <= 8; ++k) ws->quant.IOPT1(k) = 1;
  // Only the standard error table of ET3 remains, so the first title found must be its own.
  ws->NOCHI = ws->NOKS = 1;
  const Section r = run_section(*ws);
  const std::vector<std::string> got = lines(r.report);
  size_t title = 0;
  while (title < got.size() && got[title].find(kSeTitle) == std::string::npos) ++title;
  // Makes sure that row 1 exists before it is read.
  ASSERT_LT(title + 5, got.size());
  // Title, empty record, rule, heading, rule, then row 1.
  EXPECT_EQ(got[title + 5].substr(20, 20), testing::field("1", 5) + blanks(5) + "    101.30");
  EXPECT_LT(ws->se.XPC(1), ws->se.XPC(2));
  // The loop starts at 2 because each value is compared with the one before it. The order must be
  // strict, so equal neighbours fail as well.
  for (int i = 2; i <= ws->NDATA; ++i) EXPECT_LT(ws->se.KPP(i - 1), ws->se.KPP(i));
}

}  // namespace
}  // namespace freqan
