// The distribution report: banner, sections of the analysed distributions,
// blocks of nine return periods, the ET3 range notice.
#include "tests/dist_fixture.h"

namespace freqan {
namespace {

using fixture::Fixture;
using fixture::lines_of;

// A workspace with simple numbers in every printed table: factor tables hold
// i/10 + k, logarithm tables 1 + i/100, quantile tables 100k + i.
void fill_tables(Workspace& ws) {
  Quant& q = ws.quant;
  Table<float, kMaxFreq>* factor[] = {&ws.KZ1, &ws.KZ1, &ws.KZ1, &q.KZ4, &q.KZ5,
                                      &q.KZ6,  &q.KZ7,  &q.KZ8,  &q.KZ9};
  Table<float, kMaxFreq>* quantile[] = {&q.XP1, &q.XP2, &q.XP3, &q.XP4, &q.XP5,
                                        &q.XP6, &q.XP7, &q.XP8, &q.XP9};
  for (int i = 1; i <= kMaxFreq; ++i) {
    for (int k = 1; k <= kNumDist; ++k) {
      if (k > 3) (*factor[k - 1])(i) = st(ext(i) / 10.0L + ext(k));
      (*quantile[k - 1])(i) = 100.0f * k + i;
    }
    ws.KZ1(i) = st(ext(i) / 10.0L);
    q.XL2(i) = q.XL3(i) = q.XL4(i) = q.XL8(i) = st(1.0L + ext(i) / 100.0L);
  }
  Param& p = ws.param;
  p.SM1 = 6.5f, p.SD2 = 5.25f, p.SM4 = 0.75f, p.SLD2 = 0.125f, p.CSX = 1.5f, p.CSL = -0.25f;
  p.DLAM1 = 0.5f, p.SDA2 = 0.25f, p.A = -4.0f, ws.analy.AOR = -4.0f;
  p.LOGXOB = 0.625f, p.RAIW = 0.375f, p.B = 0.0f, ws.analy.BOR = 2.5f;
  q.XO = 4.0f, q.RAGU = 4.5f, q.YM = 0.5f, q.SY = 0.875f;
  q.ALPHA = 1.25f, q.BALP = 1.125f, q.AALP = 0.0625f;
}

std::string report_of(Fixture& f) {
  MemorySink sink;
  Report rep(sink);
  print_distribution_report(f.ws(), rep);
  return sink.text;
}

// Index of the first line equal to `line` at or after `from`, or -1.
int find_line(const std::vector<std::string>& l, const std::string& line, size_t from = 0) {
  for (size_t i = from; i < l.size(); ++i) {
    if (l[i] == line) return static_cast<int>(i);
  }
  return -1;
}

const std::string kStars75(75, '*');

TEST(DistributionReport, BannerThenNormalSectionWithTwoBlocks) {
  Fixture f;  // ten return periods: blocks of nine and one
  fill_tables(f.ws());
  const std::vector<std::string> l = lines_of(report_of(f));
  const std::vector<std::string> head = {
      " ",
      " ",
      " ",
      " ",
      " ",
      std::string(30, ' ') + kStars75,
      " ",
      std::string(30, ' ') + "**********          PROBABILITY  DISTRIBUTION  ANALYSIS" +
          "          **********",
      " ",
      std::string(30, ' ') + kStars75,
      " ",
      " ",
      " ",
      " ",
      std::string(40, ' ') + "**********          NORMAL DISTRIBUTION          **********",
      " ",
      "                    SM1=     6.500          SD2=     5.250",
      " ",
      "          FREQ :           2           5          10          20          25          50"
      "         100         200         500",
      "           KZ1 :     .100000     .200000     .300000     .400000     .500000     .600000"
      "     .700000     .800000     .900000",
      "           XP1 :     101.000     102.000     103.000     104.000     105.000     106.000"
      "     107.000     108.000     109.000",
      " ",  // the 1(/) after a full quantile row
      "          FREQ :        1000        ",
      "           KZ1 :    1.000000",
      "           XP1 :     110.000",  // a short row stops before 1(/)
      " ",
      " ",
      " ",
      std::string(40, ' ') + "**********     LN2 DISTRIBUTION     **********"};
  ASSERT_GE(l.size(), head.size());
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(l[i], head[i]) << "line " << i;
}

TEST(DistributionReport, ParameterLinesOfEverySection) {
  Fixture f;
  fill_tables(f.ws());
  const std::vector<std::string> l = lines_of(report_of(f));
  const char* lines[] = {
      "                    SM4=   .750000          SLD2=   .125000",
      "                    DLAM1=   .500000          SDA2=   .250000        A =    -4.000 ( AOR.="
      "    -4.000 )",
      "                    LOG(XO+B)=   .625000          1/A=   .375000          B=      .000 ( "
      "BOR.=     2.500 )",
      "                    XO =     4.000          1/A=  4.500000          YM=     .500000"
      "          SY=     .875000",
      "                    SM1=       6.500          SD2=       5.250",
      "                    SM1=     6.500          SD2=     5.250          CSX=  1.500000",
      "                    SM4=   .750000          SLD2=   .125000          CSL=  -.250000",
      // ET3 shows the sample mean SM1 under "SM4=".
      "                    SM4=     6.500         SD2=     5.250      CSX=  1.500000      ALPHA="
      "  1.250000      BALP=  1.125000      AALP=   .062500",
  };
  for (const char* line : lines) EXPECT_NE(find_line(l, line), -1) << line;
  // Logarithmic sections print their logarithm row between factor and quantile.
  const int xl4 = find_line(l,
                            "           XL4 :    1.010000    1.020000    1.030000    1.040000"
                            "    1.050000    1.060000    1.070000    1.080000    1.090000");
  ASSERT_NE(xl4, -1);
  EXPECT_EQ(l[xl4 - 1].substr(0, 28), "           KZ4 :    4.100000");
  EXPECT_EQ(l[xl4 + 1].substr(0, 28), "           XP4 :     401.000");
}

TEST(DistributionReport, SkippedSectionsAndTheEt3Notice) {
  Fixture f;
  fill_tables(f.ws());
  f.switches({1, 0, 1, 1, 1, 1, 1, 2, 0});
  f.ws().param.CSXOUT = 1.0f;
  const std::string text = report_of(f);
  EXPECT_EQ(text.find("NORMAL DISTRIBUTION"), std::string::npos);
  EXPECT_EQ(text.find("GUMBEL"), std::string::npos);
  EXPECT_NE(text.find("LN2 DISTRIBUTION"), std::string::npos);
  EXPECT_NE(text.find("LOG - PEARSON TYPE 3 METHOD"), std::string::npos);
  const std::vector<std::string> l = lines_of(text);
  const int heading = find_line(
      l, std::string(40, ' ') + "**********          EXTREMAL DISTRIBUTION          **********");
  ASSERT_NE(heading, -1);
  // The heading's "/", then three empty records, the notice, and nothing more.
  ASSERT_EQ(l.size(), static_cast<size_t>(heading) + 6);
  EXPECT_EQ(l[heading + 5],
            "          THIS DISTRIB. DONT RUN BECAUSE OF EXCESS RANG    E OF CSX (-1.02 <= CSX <= "
            "4.179415). CSX : COEFFI. OF SKEW ");

  // Everything skipped: the banner alone.
  f.switches({1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(lines_of(report_of(f)).size(), 11u);
}

TEST(DistributionReport, NoReturnPeriodsGiveHeadingsAndParametersOnly) {
  Fixture f;
  fill_tables(f.ws());
  f.set_periods({});
  const std::string text = report_of(f);
  EXPECT_NE(text.find("SM1=     6.500"), std::string::npos);
  EXPECT_EQ(text.find("FREQ :"), std::string::npos);
  EXPECT_EQ(text.find("XP"), std::string::npos);
}

}  // namespace
}  // namespace freqan
