// The chi-square test over the classes between consecutive class bounds.
#include <cmath>
#include <string>

#include "gof/gof.h"

namespace freqan {
namespace {

// Tests how well a fitted distribution matches the counted classes. Differences of PZ at
// neighbouring bounds become class probabilities, NDATA scales them to expected counts, and the
// scaled squared deviations from NCNT add up to CHISQ, which is judged against two limits. CHITST
// runs these steps in that order because each reads what the previous one left in the workspace;
// NCNT, Z, PZ, NDFC and the limits must be filled before the call.
std::string class_text(const Workspace& ws, int k) {
  return "class " + std::to_string(ws.cls.CBND(k - 1)) + " to " + std::to_string(ws.cls.CBND(k));
}

// Class probabilities PCL(2..m) and their sum.
void class_probabilities(Workspace& ws, int m) {
  ChiWork& c = ws.chi;
  c.PSUM = 0.0f;
  // Class k lies between bounds k-1 and k, so m bounds give m-1 classes. PZ values 0.20 and 0.35
  // give the probability 0.15. PSUM comes to PZ(m) - PZ(1) apart from rounding, so the tails
  // outside the bounds are not in it.
  for (int k = 2; k <= m; ++k) {
    c.PCL(k) = st(ext(ws.PZ(k)) - ext(ws.PZ(k - 1)));
    c.PSUM = st(ext(c.PCL(k)) + ext(c.PSUM));
  }
  c.PCL(1) = 0.0f;
}

// Expected counts, deviations and class terms; CHISQ their sum.
void class_terms(Workspace& ws, int m) {
  ChiWork& c = ws.chi;
  const float n = static_cast<float>(ws.NDATA);
  ws.cls.CHISQ = 0.0f;
  for (int k = 2; k <= m; ++k) {
    // With NDATA 20 and PCL 0.25 the expected count is 5; 8 observations then deviate by 3 and
    // contribute 9 / 5 = 1.8.
    c.ENP(k) = st(ext(n) * ext(c.PCL(k)));
    c.DEV(k) = st(ext(static_cast<float>(ws.cls.NCNT(k))) * ext(1.0f) - ext(c.ENP(k)));
    c.DEV2(k) = rsquare(c.DEV(k));
    // The class term of an empty class is undefined: the test cannot be made.
    if (c.ENP(k) == 0.0f) throw TestUnavailable(class_text(ws, k) + " has the expected count zero");
    c.CTERM(k) = st(ext(c.DEV2(k)) / ext(c.ENP(k)));
    if (!std::isfinite(c.CTERM(k))) {
      throw TestUnavailable("the term of " + class_text(ws, k) + " exceeds the real range");
    }
    ws.cls.CHISQ = st(ext(c.CTERM(k)) + ext(ws.cls.CHISQ));
  }
  // Finite terms can still overflow when added, so the sum needs its own check.
  if (!std::isfinite(ws.cls.CHISQ)) throw TestUnavailable("the statistic exceeds the real range");
}

void print_table(const Workspace& ws, Report& rep, int m) {
  static const Format kTitle("(20X,'***     CHI - SQUARE TEST     ***',/)");
  static const Format kRule("(15X,120('-'))");
  static const Format kHead(
      "(20X,'CLASS',13X,'Ni',13X,'Zi',8X,'P(Z<Zi)',13X,'Pi',       11X,'N*Pi',4X,"
      "'(Ni-N*Pi)^2',4X,'(Ni-N*Pi)^2',/,121X,'/(N*Pi)')");
  static const Format kRow("(17X,I8,10X,I5,6(5X,F10.5))");
  static const Format kSum("(22X,'SUM',10X,I5,35X,F10.5,35X,F10.5)");
  static const Format kDf("(20X,'DEGREE OF FREEDOM =',I5)");
  static const Format kL95("(20X,'X^2(0.95,',I2,') =',F10.5,8X,A8)");
  static const Format kL99("(20X,'X^2(0.99,',I2,') =',F10.5,8X,A8,///)");
  const ChiWork& c = ws.chi;
  const Class& cl = ws.cls;
  rep.write(kTitle);
  rep.write(kRule);
  rep.write(kHead);
  rep.write(kRule);
  for (int k = 1; k <= m; ++k) {
    rep.write(kRow, Values()
                        .i(cl.CBND(k))
                        .i(cl.NCNT(k))
                        .r(ws.Z(k))
                        .r(ws.PZ(k))
                        .r(c.PCL(k))
                        .r(c.ENP(k))
                        .r(c.DEV2(k))
                        .r(c.CTERM(k)));
  }
  rep.write(kRule);
  rep.write(kSum, Values().i(ws.NDATA).r(c.PSUM).r(cl.CHISQ));
  rep.write(kRule);
  rep.write(kDf, Values().i(cl.NDFC));
  rep.write(kL95, Values().i(cl.NDFC).r(cl.CHIL95).t(cl.CHIR95.c, 8));
  rep.write(kL99, Values().i(cl.NDFC).r(cl.CHIL99).t(cl.CHIR99.c, 8));
}

}  // namespace

void CHITST(Workspace& ws, Report& rep, int m) {
  class_probabilities(ws, m);
  try {
    class_terms(ws, m);
  } catch (const TestUnavailable&) {
    // The throw may leave a partial sum in CHISQ and verdicts from an earlier distribution, so all
    // three are reset before the caller reports the cause.
    ws.cls.CHISQ = 0.0f;
    ws.cls.CHIR95.set(kUnavailable);
    ws.cls.CHIR99.set(kUnavailable);
    throw;
  }
  // A statistic equal to its limit fails.
  ws.cls.CHIR95.set(ws.cls.CHIL95 > ws.cls.CHISQ ? kOk : kNotOk);
  // The verdicts are independent: with limits 5.99 and 9.21, a CHISQ of 7.0 fails the first and
  // passes the second.
  ws.cls.CHIR99.set(ws.cls.CHIL99 > ws.cls.CHISQ ? kOk : kNotOk);
  if (ws.IPRN3 != 0) print_table(ws, rep, m);
}

}  // namespace freqan
