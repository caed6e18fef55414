// The Kolmogorov-Smirnov test over the sample in ascending order.
#include <cmath>

#include "gof/gof.h"

namespace freqan {
namespace {

// Measures the largest gap between the empirical probabilities SN and the fitted probabilities PZ,
// then judges it against two limits. KSTST stores every gap before taking the maximum, so that the
// table can list them by observation.
void print_table(const Workspace& ws, Report& rep) {
  static const Format kTitle("(20X,'***     KOLMOGOLOV - SMIRNOV TEST     ***',/)");
  static const Format kRule("(15X,90('-'))");
  static const Format kHead(
      "(20X,'ORDER',11X,'DATA',9X,'SN(xi)',13X,'Zi',8X,'P(x<xi)',  9X,'Dn(xi)')");
  static const Format kRow("(20X,I5,5X,F10.2,4(5X,F10.5))");
  static const Format kL05("(20X,'Dn(0.05,',I3,') =',F10.5,8X,A8,22X,'Dn(MAX)=',F10.5)");
  static const Format kL01("(20X,'Dn(0.01,',I3,') =',F10.5,8X,A8,///)");
  const KsWork& ks = ws.ks;
  rep.write(kTitle);
  rep.write(kRule);
  rep.write(kHead);
  rep.write(kRule);
  for (int i = 1; i <= ws.NDATA; ++i) {
    // ZS is printed, not Z, because PNORM leaves Z in descending order while XASC, SN and PZ
    // ascend.
    rep.write(kRow, Values().i(i).r(ks.XASC(i)).r(ks.SN(i)).r(ws.ZS(i)).r(ws.PZ(i)).r(ks.DNX(i)));
  }
  rep.write(kRule);
  rep.write(kL05, Values().i(ws.NDATA).r(ks.DN05).t(ks.KSR05.c, 8).r(ks.DNMAX));
  rep.write(kL01, Values().i(ws.NDATA).r(ks.DN01).t(ks.KSR01.c, 8));
}

}  // namespace

void KSTST(Workspace& ws, Report& rep) {
  KsWork& ks = ws.ks;
  const int n = ws.NDATA;
  // Both values must belong to the same ascending observation; SN 0.40 against PZ 0.46 gives 0.06,
  // whichever is larger.
  for (int i = 1; i <= n; ++i) ks.DNX(i) = st(std::fabs(ext(ks.SN(i)) - ext(ws.PZ(i))));
  ks.DNMAX = ks.DNX(1);
  for (int i = 2; i <= n; ++i) {
    if (ks.DNX(i) > ks.DNMAX) ks.DNMAX = ks.DNX(i);
  }
  // A statistic equal to its limit fails.
  ks.KSR05.set(ks.DN05 > ks.DNMAX ? kOk : kNotOk);
  ks.KSR01.set(ks.DN01 > ks.DNMAX ? kOk : kNotOk);
  if (ws.IPRN3 != 0) print_table(ws, rep);
}

}  // namespace freqan
