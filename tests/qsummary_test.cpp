// The quantile summary: banners, blocks, the rows of the analysed
// distributions and the ET3 marker row.
#include "tests/dist_fixture.h"

namespace freqan {
namespace {

using fixture::Fixture;
using fixture::lines_of;

// Quantile k of return period i is 100k + i + 0.25.
void fill_quantiles(Workspace& ws) {
  Quant& q = ws.quant;
  Table<float, kMaxFreq>* xp[] = {&q.XP1, &q.XP2, &q.XP3, &q.XP4, &q.XP5,
                                  &q.XP6, &q.XP7, &q.XP8, &q.XP9};
  for (int k = 1; k <= kNumDist; ++k) {
    for (int i = 1; i <= kMaxFreq; ++i) (*xp[k - 1])(i) = 100.0f * k + i + 0.25f;
  }
}

std::vector<std::string> summary_of(Fixture& f, int iprn2) {
  f.ws().IPRN2 = iprn2;
  MemorySink sink;
  Report rep(sink);
  quantile_summary(f.ws(), rep);
  return lines_of(sink.text);
}

const std::string kTitle =
    std::string(40, ' ') + "**********          SUMMARY PRINT          **********";

TEST(QuantileSummary, ShortBannerOnlyWithoutTheDistributionReport) {
  Fixture f;
  fill_quantiles(f.ws());
  const std::string stars = std::string(30, ' ') + std::string(75, '*');
  for (int iprn2 : {0, 2}) {
    const std::vector<std::string> l = summary_of(f, iprn2);
    const std::vector<std::string> head = {
        " ",
        " ",
        " ",
        stars,
        " ",
        std::string(30, ' ') + "**********          PROBABILITY  DISTRIBUTION  ANALYSIS" +
            "          **********",
        " ",
        stars,  // no empty record after the short banner's last line
        " ",
        " ",
        " ",
        kTitle,
        " ",
        " "};
    ASSERT_GE(l.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(l[i], head[i]) << iprn2 << " line " << i;
  }
  const std::vector<std::string> l = summary_of(f, 1);
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[3], kTitle);
}

TEST(QuantileSummary, TwoBlocksWithAlignedLabels) {
  Fixture f;  // ten return periods
  fill_quantiles(f.ws());
  const std::vector<std::string> l = summary_of(f, 1);
  const std::vector<std::string> want = {
      " ",
      " ",
      " ",
      kTitle,
      " ",
      " ",
      "          FREQ :           2           5          10          20          25          50"
      "         100         200         500",
      "   ",
      "        NORMAL :     101.250     102.250     103.250     104.250     105.250     106.250"
      "     107.250     108.250     109.250",
      "           LN2 :     201.250     202.250     203.250     204.250     205.250     206.250"
      "     207.250     208.250     209.250",
      "           LN3 :     301.250     302.250     303.250     304.250     305.250     306.250"
      "     307.250     308.250     309.250",
      "          IWAI :     401.250     402.250     403.250     404.250     405.250     406.250"
      "     407.250     408.250     409.250",
      "        GUMBEL :     501.250     502.250     503.250     504.250     505.250     506.250"
      "     507.250     508.250     509.250",
      "        G-CHOW :     601.250     602.250     603.250     604.250     605.250     606.250"
      "     607.250     608.250     609.250",
      "           PT3 :     701.250     702.250     703.250     704.250     705.250     706.250"
      "     707.250     708.250     709.250",
      "          LPT3 :     801.250     802.250     803.250     804.250     805.250     806.250"
      "     807.250     808.250     809.250",
      "           ET3 :     901.250     902.250     903.250     904.250     905.250     906.250"
      "     907.250     908.250     909.250",
      " ",
      " ",
      " ",  // (//)
      "          FREQ :        1000        ",
      "   ",
      "        NORMAL :     110.250",
      "           LN2 :     210.250",
      "           LN3 :     310.250",
      "          IWAI :     410.250",
      "        GUMBEL :     510.250",
      "        G-CHOW :     610.250",
      "           PT3 :     710.250",
      "          LPT3 :     810.250",
      "           ET3 :     910.250",
      " ",
      " ",
      " "};
  EXPECT_EQ(l, want);
}

TEST(QuantileSummary, SkippedRowsAndTheEt3Marker) {
  Fixture f;
  f.set_periods({2, 100});
  fill_quantiles(f.ws());
  f.switches({0, 1, 1, 1, 1, 1, 1, 1, 0});
  f.ws().param.CSXOUT = 1.0f;
  std::vector<std::string> l = summary_of(f, 1);
  const std::vector<std::string> marked = {
      " ",
      " ",
      " ",
      kTitle,
      " ",
      " ",
      "          FREQ :           2         100        ",
      "   ",
      "        NORMAL :     101.250     102.250",
      "           ET3 :            ###     DONT CAL. BECAUSE OF THE CSX VALUE     ###",
      " ",
      " "};  // one empty line fewer than after a quantile row
  EXPECT_EQ(l, marked);

  // ET3 switched off: the block still closes with (//), whatever CSXOUT says.
  f.switches({1, 1, 1, 1, 1, 1, 1, 1, 1});
  l = summary_of(f, 1);
  const std::vector<std::string> empty_block = {
      " ",   " ", " ", kTitle, " ", " ", "          FREQ :           2         100        ",
      "   ", " ", " ", " "};
  EXPECT_EQ(l, empty_block);

  // No return periods: the title alone.
  f.set_periods({});
  EXPECT_EQ(summary_of(f, 1).size(), 6u);
}

}  // namespace
}  // namespace freqan
