// The observation listings and the two data-analysis tables.
#include "stats/stats.h"

namespace freqan {
namespace {

// Input order with the labels, then the sorted sample with its ranks; each
// listing is one write of all N pairs, five to a line.
void print_observations(const Workspace& ws, Report& rep, int n) {
  static const Format kOriginal("(///,20X,'*****',10X,'ORIGINAL DATA  ORDER',10X,'*****',/)");
  // Each pair takes 2 + 8 + 2 + 14 = 26 columns, so a full line is 130 wide. When the five pairs
  // are used up the format starts again on a new line: 12 values print as 5, 5 and 2.
  static const Format kLabelled("(5(2X,A8,' :',  F14.3))");
  static const Format kSorted("(///,20X,'*****',10X,'RESULT OF SORTING',10X,'*****',/)");
  static const Format kRanked("(5(I10,' :',  F14.3))");
  rep.write(kOriginal);
  Values labelled;
  for (int i = 1; i <= n; ++i) labelled.t(ws.DNAME(i).c, 8).r(ws.XORIG(i));
  rep.write(kLabelled, labelled);
  rep.write(kSorted);
  Values ranked;
  // The rank is just the index, which holds only because compute_statistics has already sorted X
  // into descending order: rank 1 is the largest value.
  for (int i = 1; i <= n; ++i) ranked.i(i).r(ws.analy.X(i));
  rep.write(kRanked, ranked);
}

void print_powers_table(const Workspace& ws, Report& rep, int n) {
  static const Format kTitle("(/////,20X,'*****',10X,'DATA ANALYSIS',10X,'*****',//)");
  static const Format kHeading(
      "(7X,'ORDER',8X,'DATA(X)',16X,'X**2',16X,'X**3',20X,'LX',    15X,'LX**2',15X,'LX**3',/)");
  static const Format kRow("(I12,F15.3,2F20.3,2X,3F20.6)");
  // The label fills the same 12 columns as I12 in the rows (7 + 5 here, 8 + 4 for the mean), so
  // the numbers line up; change the three formats together.
  static const Format kTotal("(/,7X,'TOTAL',F15.3,2F20.3,2X,3F20.6)");
  static const Format kMean("(,8X,'MEAN',F15.3,2F20.3,2X,3F20.6,////)");
  const Analy& an = ws.analy;
  rep.write(kTitle);
  rep.write(kHeading);
  for (int i = 1; i <= n; ++i) {
    // Values are matched to the format by position: X, its square and cube take the three-decimal
    // fields, the logarithms the six-decimal ones.
    rep.write(kRow, Values().i(i).r(an.X(i)).r(an.X2(i)).r(an.X3(i)).r(an.LX(i)).r(an.LX2(i)).r(
                        an.LX3(i)));
  }
  // These are the stored totals, rounded after each addition, not sums of the printed rows, so the
  // last digits can differ.
  rep.write(kTotal, Values().r(an.TX).r(an.TX2).r(an.TX3).r(an.TLX).r(an.TLX2).r(an.TLX3));
  rep.write(kMean,
            Values().r(ws.param.SM1).r(an.XM2).r(an.XM3).r(ws.param.SM4).r(an.LXM2).r(an.LXM3));
}

void print_shifted_table(const Workspace& ws, Report& rep, int n) {
  static const Format kHeading(
      "(7X,'ORDER',12X,'X-A',17X,'LXA',14X,'LXA**2',17X,'X+B',17X, 'LXB',14X,'LXB**2',/)");
  static const Format kRow("(I12,F15.3,2F20.6,5X,F15.3,2F20.6)");
  static const Format kTotal("(/,7X,'TOTAL',F15.3,2F20.6,5X,F15.3,2F20.6)");
  static const Format kMean("(,8X,'MEAN',F15.3,2F20.6,5X,F15.3,2F20.6,////)");
  const Analy& an = ws.analy;
  // No title is written here: the table continues the "DATA ANALYSIS" heading of the powers table
  // and so has to follow it.
  rep.write(kHeading);
  for (int i = 1; i <= n; ++i) {
    rep.write(kRow, Values()
                        .i(i)
                        .r(an.XA(i))
                        .r(an.LXA(i))
                        .r(an.LXA2(i))
                        .r(an.XB(i))
                        .r(an.LXB(i))
                        .r(an.LXB2(i)));
  }
  rep.write(kTotal, Values().r(an.TXA).r(an.TLXA).r(an.TLXA2).r(an.TXB).r(an.TLXB).r(an.TLXB2));
  // The mean rows show the stored means: DLAM1 for LXA, LOG(XO+B) for LXB.
  rep.write(
      kMean,
      Values().r(an.XAM).r(ws.param.DLAM1).r(an.LXAM2).r(an.XBM).r(ws.param.LOGXOB).r(an.LXBM2));
}

}  // namespace

// Nothing is computed here, so compute_statistics must have run on the same NDATA values first.
void print_data_listings(const Workspace& ws, Report& rep) {
  const int n = ws.NDATA;
  print_observations(ws, rep, n);
  print_powers_table(ws, rep, n);
  print_shifted_table(ws, rep, n);
}

}  // namespace freqan
