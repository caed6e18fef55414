// The goodness-of-fit summary: two lines per tested distribution with the
// chi-square and Kolmogorov-Smirnov judgements and the standard error.
#include <string>

#include "summary/summary.h"

namespace freqan {
namespace {

// Row labels: the start of each row's format specification.
const char* const kRowStart[kNumDist] = {
    "(19X,'NORMAL *',6X,", "(19X,'L.N. 2 *',6X,",   "(19X,'L.N. 3 *',6X,",
    "(21X,'IWAI *',6X,",   "(19X,'GUMBEL *',6X,",   "(18X,'G.-CHOW *',6X,",
    "(19X,'P.T. 3 *',6X,", "(17X,'L.P.T. 3 *',6X,", "(19X,'E.T. 3 *',6X,",
};

// Completes the specification opened by a kRowStart entry, whose widths all put the label's star
// in column 27; the 25X,' *' after the slash repeats that column on the second line. The first
// line takes seven values, the second six: the 27X there spans the 2X, F15.3 and 10X of the
// standard error, which is printed once.
const char* const kRowTail =
    "'0.950 :',F11.3,F13.3,5X,A8,' *',8X,     '0.050 :',F11.3,F13.3,5X,A8,' *',2X,F15.3,10X,"
    "'*'/,               25X,' *',6X,'0.990 :',F11.3,F13.3,5X,A8,' *',8X,                  "
    "'0.010 :',F11.3,F13.3,5X,A8,' *',27X,'*')";

// The layout of a Pearson row whose solver failed: every statistic and the
// standard error give way to the filler text, in the same columns.
const char* const kFailureTail =
    "'0.950 :',F11.3,5X,A8,5X,A8,' *',8X,     '0.050 :',F11.3,5X,A8,5X,A8,' *',2X,7X,A8,10X,"
    "'*'/,               25X,' *',6X,'0.990 :',F11.3,5X,A8,5X,A8,' *',8X,                  "
    "'0.010 :',F11.3,5X,A8,5X,A8,' *',27X,'*')";

// Returns the two-line layout of distribution k, which must lie in 1..kNumDist because it indexes
// the table directly. The function-local static builds the nine formats on the first call, so the
// returned reference stays valid for later rows.
const Format& row_format(int k) {
  static const Format kRows[kNumDist] = {
      Format(std::string(kRowStart[0]) + kRowTail), Format(std::string(kRowStart[1]) + kRowTail),
      Format(std::string(kRowStart[2]) + kRowTail), Format(std::string(kRowStart[3]) + kRowTail),
      Format(std::string(kRowStart[4]) + kRowTail), Format(std::string(kRowStart[5]) + kRowTail),
      Format(std::string(kRowStart[6]) + kRowTail), Format(std::string(kRowStart[7]) + kRowTail),
      Format(std::string(kRowStart[8]) + kRowTail),
  };
  return kRows[k - 1];
}

// Only rows 7 and 8 have a failure layout, and any k other than 7 gets the one for row 8, so call
// this only after solver_failed(ws, k) returned true.
const Format& failure_format(int k) {
  static const Format kPt3(std::string(kRowStart[6]) + kFailureTail);
  static const Format kLpt3(std::string(kRowStart[7]) + kFailureTail);
  return k == 7 ? kPt3 : kLpt3;
}

// One flag is enough: a failure in either the chi-square or the K-S part replaces the whole row,
// including the other test's results.
bool solver_failed(const Workspace& ws, int k) {
  if (k == 7) return ws.F7CHI == 1.0f || ws.F7KS == 1.0f;
  if (k == 8) return ws.F8CHI == 1.0f || ws.F8KS == 1.0f;
  return false;
}

void write_row(const Workspace& ws, Report& rep, int k) {
  const GofSummary& gs = ws.gs;
  // The chain must follow the edit descriptors of kRowTail one for one. GCHSQ and GDNMAX are
  // passed twice because the same statistic is set against the limit of each significance level;
  // GSE comes seventh, closing the first line.
  rep.write(row_format(k), Values()
                               .r(gs.GCHL95(k))
                               .r(gs.GCHSQ(k))
                               .t(gs.GCHR95(k).c, 8)
                               .r(gs.GKSL05(k))
                               .r(gs.GDNMAX(k))
                               .t(gs.GKSR05(k).c, 8)
                               .r(gs.GSE(k))
                               .r(gs.GCHL99(k))
                               .r(gs.GCHSQ(k))
                               .t(gs.GCHR99(k).c, 8)
                               .r(gs.GKSL01(k))
                               .r(gs.GDNMAX(k))
                               .t(gs.GKSR01(k).c, 8));
}

// Only the four limits are shown as numbers.
void write_failure_row(const Workspace& ws, Report& rep, int k) {
  const GofSummary& gs = ws.gs;
  const char* fill = ws.FILL.c;
  // Thirteen values as in write_row, in the same order, but nine are filler. Each 5X,A8 is as wide
  // as the F13.3 it replaces, and 7X,A8 as wide as F15.3, so the columns still line up.
  rep.write(failure_format(k), Values()
                                   .r(gs.GCHL95(k))
                                   .t(fill, 8)
                                   .t(fill, 8)
                                   .r(gs.GKSL05(k))
                                   .t(fill, 8)
                                   .t(fill, 8)
                                   .t(fill, 8)
                                   .r(gs.GCHL99(k))
                                   .t(fill, 8)
                                   .t(fill, 8)
                                   .r(gs.GKSL01(k))
                                   .t(fill, 8)
                                   .t(fill, 8));
}

}  // namespace

void gof_summary(const Workspace& ws, Report& rep) {
  static const Format kBanner("(55X,10('*'),10X,'SUMMARY PRINT',10X,10('*'),/)");
  static const Format kHeading(
      "(19X,'PROBA. *',7X,10('.'),5X,'X^2 TEST',5X,10('.'),        5X,' *',5X,10('.'),7X,"
      "'K.-S. TEST',5X,10('.'),5X,' *',5X,'...   ','S.E.   ...',5X,' *'/,                   "
      "                         19X,'DISTR. *',5X,'SIGNI. :',6X,'LIMIT',10X,'X^2',5X,         "
      "    'RESULT   *',8X,'TRUST :',6X,'LIMIT',6X,'Dn(MAX)',                5X,'RESULT   *',"
      "27X,'*'/,14X,152('-'))");
  static const Format kClose("(14X,152('-'),//)");
  rep.write(kBanner);
  rep.write(kHeading);
  for (int k = 1; k <= kNumDist; ++k) {
    // A distribution switched off by IOPT1 leaves no row and no gap. This comes before the failure
    // check, so its solver flags are not looked at.
    if (ws.quant.IOPT1(k) == 1) continue;
    if (solver_failed(ws, k)) {
      write_failure_row(ws, rep, k);
    } else {
      write_row(ws, rep, k);
    }
  }
  rep.write(kClose);
}

}  // namespace freqan
