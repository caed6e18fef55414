// "SUMMARY PRINT": the quantiles of every analysed distribution side by side,
// block by block of nine return periods.
#include <algorithm>

#include "summary/summary.h"

namespace freqan {
namespace {

using FreqTable = Table<float, kMaxFreq>;

// The short section banner, printed here when the distribution report (with
// the long one) was not.
void write_short_banner(Report& rep) {
  static const Format kTop("(3(/),30X,75('*'),/)");
  static const Format kTitle(
      "(30X,10('*'),10X,'PROBABILITY  DISTRIBUTION  ANALYSIS',     10X,10('*'),/)");
  static const Format kBottom("(30X,75('*'))");
  rep.write(kTop);
  rep.write(kTitle);
  rep.write(kBottom);
}

void write_row(Report& rep, const Format& f, const FreqTable& t, int first, int count) {
  rep.write(f, Values().reals(t.from(first, count), count));
}

// Rows 1 to 8; each label ends in column 16, above nine 12-column fields.
void write_quantile_rows(const Workspace& ws, Report& rep, int first, int count) {
  static const Format kRow[8] = {
      Format("(8X,'NORMAL :',9F12.3)"), Format("(11X,'LN2 :',9F12.3)"),
      Format("(11X,'LN3 :',9F12.3)"),   Format("(10X,'IWAI :',9F12.3)"),
      Format("(8X,'GUMBEL :',9F12.3)"), Format("(8X,'G-CHOW :',9F12.3)"),
      Format("(11X,'PT3 :',9F12.3)"),   Format("(10X,'LPT3 :',9F12.3)"),
  };
  const Quant& q = ws.quant;
  const FreqTable* table[8] = {&q.XP1, &q.XP2, &q.XP3, &q.XP4, &q.XP5, &q.XP6, &q.XP7, &q.XP8};
  for (int k = 1; k <= 8; ++k) {
    if (q.IOPT1(k) != 1) write_row(rep, kRow[k - 1], *table[k - 1], first, count);
  }
}

// The ET3 row, or its notice when the skewness lay outside the ET3 range.
void write_et3_row(const Workspace& ws, Report& rep, int first, int count) {
  static const Format kRow("(11X,'ET3 :',9F12.3)");
  static const Format kNotCalculated(
      "(11X,'ET3 :',12X,'###',5X,'DONT CAL. BECAUSE OF THE CSX VALUE',5X,'###',//)");
  static const Format kClose("(//)");
  if (ws.quant.IOPT1(9) == 1) {
    rep.write(kClose);
  } else if (ws.param.CSXOUT == 1.0f) {
    rep.write(kNotCalculated);
  } else {
    write_row(rep, kRow, ws.quant.XP9, first, count);
    rep.write(kClose);
  }
}

}  // namespace

void quantile_summary(const Workspace& ws, Report& rep) {
  static const Format kTitle("(3(/),40X,10('*'),10X,'SUMMARY PRINT',10X,10('*'),//)");
  static const Format kFreq("(10X,'FREQ :',9(8X,I4))");
  static const Format kBlank("('   ')");
  if (ws.IPRN2 != 1) write_short_banner(rep);
  rep.write(kTitle);
  for (int b = 1; b <= ws.NBLK; ++b) {
    const int first = 9 * b - 8;
    const int count = std::min(9 * b, ws.NFREQ) - first + 1;
    rep.write(kFreq, Values().ints(ws.FREQ.from(first, count), count));
    rep.write(kBlank);
    write_quantile_rows(ws, rep, first, count);
    write_et3_row(ws, rep, first, count);
  }
}

}  // namespace freqan
