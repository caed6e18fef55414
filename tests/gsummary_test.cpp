// The goodness-of-fit summary: the normal and the failure layouts, exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gof_fixture.h"
#include "summary/summary.h"

namespace freqan {
namespace {

using testing::blanks;
using testing::field;
using testing::lines;
using testing::make_workspace;

const std::string kFill = "  ******";

std::unique_ptr<Workspace> summary_workspace() {
  auto ws = make_workspace({1.0f, 2.0f, 3.0f});
  for (int k = 1; k <= kNumDist; ++k) {
    GofSummary& gs = ws->gs;
    gs.GCHL95(k) = k <= 2 ? 14.067f : 12.592f;
    gs.GCHL99(k) = k <= 2 ? 18.475f : 16.812f;
    gs.GCHSQ(k) = 10.14f;
    gs.GCHR95(k).set(kOk);
    gs.GCHR99(k).set(kOk);
    gs.GKSL05(k) = 0.136f;
    gs.GKSL01(k) = 0.163f;
    gs.GDNMAX(k) = 0.091f;
    gs.GKSR05(k).set(kOk);
    gs.GKSR01(k).set(kNotOk);
    gs.GSE(k) = 28.337f;
  }
  return ws;
}

std::vector<std::string> summary(const Workspace& ws) {
  MemorySink sink;
  Report rep(sink);
  gof_summary(ws, rep);
  return lines(sink.text);
}

std::vector<std::string> normal_row(const std::string& label, const std::string& l95,
                                    const std::string& l99) {
  return {
      label + blanks(6) + "0.950 :" + field(l95, 11) + field("10.140", 13) + blanks(5) +
          "O.K.    " + " *" + blanks(8) + "0.050 :" + field(".136", 11) + field(".091", 13) +
          blanks(5) + "O.K.    " + " *" + blanks(2) + field("28.337", 15) + blanks(10) + "*",
      blanks(25) + " *" + blanks(6) + "0.990 :" + field(l99, 11) + field("10.140", 13) + blanks(5) +
          "O.K.    " + " *" + blanks(8) + "0.010 :" + field(".163", 11) + field(".091", 13) +
          blanks(5) + "NOT O.K." + " *" + blanks(27) + "*",
  };
}

std::vector<std::string> failure_row(const std::string& label) {
  const std::string two = blanks(5) + kFill + blanks(5) + kFill + " *";
  return {
      label + blanks(6) + "0.950 :" + field("12.592", 11) + two + blanks(8) +
          "0.050 :" + field(".136", 11) + two + blanks(2) + blanks(7) + kFill + blanks(10) + "*",
      blanks(25) + " *" + blanks(6) + "0.990 :" + field("16.812", 11) + two + blanks(8) +
          "0.010 :" + field(".163", 11) + two + blanks(27) + "*",
  };
}

std::vector<std::string> frame_start() {
  return {
      blanks(55) + std::string(10, '*') + blanks(10) + "SUMMARY PRINT" + blanks(10) +
          std::string(10, '*'),
      " ",
      blanks(19) + "PROBA. *" + blanks(7) + std::string(10, '.') + blanks(5) + "X^2 TEST" +
          blanks(5) + std::string(10, '.') + blanks(5) + " *" + blanks(5) + std::string(10, '.') +
          blanks(7) + "K.-S. TEST" + blanks(5) + std::string(10, '.') + blanks(5) + " *" +
          blanks(5) + "...   S.E.   ..." + blanks(5) + " *",
      blanks(19) + "DISTR. *" + blanks(5) + "SIGNI. :" + blanks(6) + "LIMIT" + blanks(10) + "X^2" +
          blanks(5) + "RESULT   *" + blanks(8) + "TRUST :" + blanks(6) + "LIMIT" + blanks(6) +
          "Dn(MAX)" + blanks(5) + "RESULT   *" + blanks(27) + "*",
      blanks(14) + std::string(152, '-'),
  };
}

TEST(GofSummaryPrint, NormalAndFailureRows) {
  auto ws = summary_workspace();
  for (int k = 1; k <= kNumDist; ++k) ws->quant.IOPT1(k) = k == 1 || k == 7 || k == 8 ? 0 : 1;
  ws->F7CHI = 1.0f;  // chi-square stage of distribution 7 failed
  ws->F8KS = 1.0f;   // Kolmogorov-Smirnov stage of distribution 8 failed
  std::vector<std::string> want = frame_start();
  for (const auto& rows :
       {normal_row(blanks(19) + "NORMAL *", "14.067", "18.475"),
        failure_row(blanks(19) + "P.T. 3 *"), failure_row(blanks(17) + "L.P.T. 3 *")}) {
    want.insert(want.end(), rows.begin(), rows.end());
  }
  want.push_back(blanks(14) + std::string(152, '-'));
  want.push_back(" ");
  want.push_back(" ");
  const std::vector<std::string> got = summary(*ws);
  EXPECT_EQ(got, want);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got[2].size(), 161u);
  EXPECT_EQ(got[3].size(), 161u);
  EXPECT_EQ(got[4].size(), 166u);
  // The separators of the failure rows stand in the columns of the normal row.
  for (int line : {0, 1}) {
    for (size_t c = 0; c < got[5 + line].size(); ++c) {
      if (got[5 + line][c] != '*' || got[5 + line][c - 1] != ' ') continue;
      EXPECT_EQ(got[7 + line][c], '*') << c;
      EXPECT_EQ(got[9 + line][c], '*') << c;
    }
  }
}

TEST(GofSummaryPrint, LayoutFollowsTheFlagsOfEachDistribution) {
  const struct {
    float f7chi, f7ks, f8chi, f8ks;
    bool fail7, fail8;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, false, false},
      {0.0f, 1.0f, 0.0f, 0.0f, true, false},
      {0.0f, 0.0f, 1.0f, 0.0f, false, true},
      {0.5f, 0.0f, 0.0f, 0.5f, false, false},
  };
  for (const auto& c : cases) {
    auto ws = summary_workspace();
    ws->F7CHI = c.f7chi;
    ws->F7KS = c.f7ks;
    ws->F8CHI = c.f8chi;
    ws->F8KS = c.f8ks;
    const std::vector<std::string> got = summary(*ws);
    ASSERT_EQ(got.size(), 5u + 18u + 3u);
    EXPECT_EQ(got[5 + 12], (c.fail7 ? failure_row(blanks(19) + "P.T. 3 *")
                                    : normal_row(blanks(19) + "P.T. 3 *", "12.592", "16.812"))[0]);
    EXPECT_EQ(got[5 + 14],
              (c.fail8 ? failure_row(blanks(17) + "L.P.T. 3 *")
                       : normal_row(blanks(17) + "L.P.T. 3 *", "12.592", "16.812"))[0]);
  }
}

TEST(GofSummaryPrint, AllDistributionsSwitchedOff) {
  auto ws = summary_workspace();
  for (int k = 1; k <= kNumDist; ++k) ws->quant.IOPT1(k) = 1;
  ws->F7CHI = 1.0f;
  std::vector<std::string> want = frame_start();
  want.push_back(blanks(14) + std::string(152, '-'));
  want.push_back(" ");
  want.push_back(" ");
  EXPECT_EQ(summary(*ws), want);
}

}  // namespace
}  // namespace freqan
