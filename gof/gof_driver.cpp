// The goodness-of-fit section of one data set: the shared set-up, the banner
// and, for every analysed distribution, the chi-square stage, the
// Kolmogorov-Smirnov stage and the standard-error stage.
#include <cctype>
#include <string>

#include "gof/gof.h"

namespace freqan {
namespace {

// Chi-square parameter group of each distribution (index 1..9).
constexpr int kGroup[kNumDist + 1] = {0, 1, 1, 2, 2, 1, 1, 2, 2, 2};

enum class Test { ChiSquare, KolmogorovSmirnov, StandardError };

void print_heading(const Workspace& ws, Report& rep, int k) {
  static const Format kHeadings[kNumDist] = {
      Format("(40X,10('*'),10X,'NORMAL DISTRIBUTION',10X,                 10('*'),//)"),
      Format("(40X,10('*'),10(' '),'LN2 - DISTRIBUTION',10(' '),          10('*'),//)"),
      Format("(40X,10('*'),10(' '),'LN3 - DISTRIBUTION',10(' '),          10('*'),//)"),
      Format("(40X,10('*'),10(' '),'IWAI - METHOD',10(' '),10('*'),//)"),
      Format("(40X,10('*'),10(' '),'GUMBEL - METHOD',10(' '),             10('*'),//)"),
      Format("(40X,10('*'),10(' '),'G. CHOW - METHOD',10(' '),10('*'),    //)"),
      Format("(40X,10('*'),10X,'PEARSON TYPE 3 - DISTRIBUTION',10X,       10('*'),//)"),
      Format("(40X,10('*'),10X,'LOG P. TYPE 3 - METHOD',10X,              10('*'),//)"),
      Format("(40X,10('*'),10(' '),'ET3 - DISTRIBUTION',10(' '),          10('*'),//)"),
  };
  if (ws.IPRN3 != 0) rep.write(kHeadings[k - 1]);
}

void print_banner(Report& rep) {
  static const Format kStars("(30X,93('*'),/)");
  static const Format kTitle(
      "(30X,10('*'),10X,' GOODNESS OF FIT TEST FOR   PROBABILITY', ' DISTRIBUTION',10X,"
      "10('*'),/)");
  static const Format kStarsEnd("(30X,93('*'),///)");
  rep.write(kStars);
  rep.write(kTitle);
  rep.write(kStarsEnd);
}

// A test that cannot be computed: a notice where its table would stand (when
// the tables are printed) and one warning line.
void report_unavailable(const Workspace& ws, Report& rep, int k, Test test,
                        const std::string& cause) {
  static const char* const kNoticeStart[] = {
      "(20X,'***     CHI - SQUARE TEST NOT AVAILABLE: ',A",
      "(20X,'***     KOLMOGOLOV - SMIRNOV TEST NOT AVAILABLE: ',A",
      "(20X,'*****          STANDARD  ERROR  METHOD NOT AVAILABLE: ',A",
  };
  static const char* const kNoticeEnd[] = {",'     ***',///)", ",'     ***',///)",
                                           ",'          *****',///)"};
  static const char* const kTestName[] = {"chi-square test", "Kolmogorov-Smirnov test",
                                          "standard error"};
  const int t = static_cast<int>(test);
  if (ws.IPRN3 != 0) {
    std::string text = cause;
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Format notice(kNoticeStart[t] + std::to_string(text.size()) + kNoticeEnd[t]);
    rep.write(notice, Values().t(text.data(), static_cast<int>(text.size())));
  }
  data_warning(ws, std::string(dist_name(k)) + ": " + kTestName[t] + " not available: " + cause);
  note_unavailable(ws, k, t, cause);
}

bool is_pearson(int k) { return k == 7 || k == 8; }

// Distributions whose probabilities come from the normal distribution function.
bool uses_pnorm(int k) { return k <= 4 || is_pearson(k); }

float& chi_flag(Workspace& ws, int k) { return k == 7 ? ws.F7CHI : ws.F8CHI; }
float& ks_flag(Workspace& ws, int k) { return k == 7 ? ws.F7KS : ws.F8KS; }

void solve_pearson(Workspace& ws, int k) {
  const float cs = k == 7 ? ws.param.CSX : ws.param.CSL;
  ws.CS6 = st(ext(cs) / ext(6.0f));
  P3SOLV(ws);
}

// The solver failed in the chi-square stage: the Kolmogorov-Smirnov
// transformation and the solver run once more in chi-square mode (KTEST is
// still 1, NOKS is not consulted); KFAIL3 is still set, so the distribution
// ends with both flags at 1.0.
void pearson_failure_path(Workspace& ws, int k) {
  try {
    transform_sample(ws, k);
    solve_pearson(ws, k);
  } catch (const TestUnavailable&) {
    // Nothing of this pass is used; only the flag below matters.
  }
  ks_flag(ws, k) = ws.KFAIL3;
}

// Returns false when the solver failure ends distribution k.
bool chi_square_stage(Workspace& ws, Report& rep, int k) {
  const int g = kGroup[k];
  Class& cl = ws.cls;
  ws.KTEST = 1;
  cl.NDFC = ws.NDF(g);
  cl.CHIL95 = ws.CHIT95(g);
  cl.CHIL99 = ws.CHIT99(g);
  // A lower bound within one unit of the lowest class bound is dropped, for
  // the rest of this data set.
  if (k == 3 && ws.param.A >= static_cast<float>(cl.CBND(1) - 1)) ws.param.A = 0.0f;
  try {
    transform_bounds(ws, k);
  } catch (const TestUnavailable& e) {
    print_heading(ws, rep, k);
    report_unavailable(ws, rep, k, Test::ChiSquare, e.what());
    return true;
  }
  if (is_pearson(k)) {
    solve_pearson(ws, k);
    chi_flag(ws, k) = ws.KFAIL3;
    if (chi_flag(ws, k) == 1.0f) {
      pearson_failure_path(ws, k);
      return false;
    }
  }
  if (uses_pnorm(k)) PNORM(ws);
  print_heading(ws, rep, k);
  try {
    CHITST(ws, rep, ws.NCB);
  } catch (const TestUnavailable& e) {
    report_unavailable(ws, rep, k, Test::ChiSquare, e.what());
    return true;
  }
  GofSummary& gs = ws.gs;
  gs.GCHL95(k) = cl.CHIL95;
  gs.GCHSQ(k) = cl.CHISQ;
  gs.GCHR95(k) = cl.CHIR95;
  gs.GCHL99(k) = cl.CHIL99;
  gs.GCHR99(k) = cl.CHIR99;
  return true;
}

// Returns false when the solver failure ends distribution k.
bool ks_stage(Workspace& ws, Report& rep, int k) {
  ws.KTEST = 2;
  try {
    transform_sample(ws, k);
  } catch (const TestUnavailable& e) {
    report_unavailable(ws, rep, k, Test::KolmogorovSmirnov, e.what());
    return true;
  }
  if (is_pearson(k)) {
    solve_pearson(ws, k);
    ks_flag(ws, k) = ws.KFAIL3;
    if (ks_flag(ws, k) == 1.0f) return false;
  }
  if (uses_pnorm(k)) PNORM(ws);
  KSTST(ws, rep);
  const KsWork& ks = ws.ks;
  GofSummary& gs = ws.gs;
  gs.GKSL05(k) = ks.DN05;
  gs.GDNMAX(k) = ks.DNMAX;
  gs.GKSR05(k) = ks.KSR05;
  gs.GKSL01(k) = ks.DN01;
  gs.GKSR01(k) = ks.KSR01;
  return true;
}

// `zpp_formed` tells whether ZPP already holds the variates of PP for this
// data set: they depend on NDATA only, so the first stage forms them for all.
void standard_error_stage(Workspace& ws, Report& rep, int k, bool& zpp_formed) {
  ws.IDIST = k;
  if (!zpp_formed) {
    ZNORM(ws.NDATA, ws.PP, ws.ZPP);
    zpp_formed = true;
  }
  const Table<float, kMaxData>& data = k == 9 ? ws.ks.XASC : ws.analy.X;
  const Quant& q = ws.quant;
  float se = 0.0f;
  try {
    SEEVAL(ws, rep, ws.NDATA, data, ws.PP, ws.ZPP, q.XO, q.RAGU, q.AALP, q.BALP, q.RALP, ws.IDIST,
           ws.IPRN3, se);
  } catch (const TestUnavailable& e) {
    report_unavailable(ws, rep, k, Test::StandardError, e.what());
    return;
  }
  ws.gs.GSE(k) = se;
}

void test_distribution(Workspace& ws, Report& rep, int k, bool& zpp_formed) {
  // A solver failure ends only the distribution in which it happened.
  if (is_pearson(k)) ws.KFAIL3 = 0.0f;
  // ET3 was not fitted to this data set: there is nothing to test.
  if (k == 9 && ws.param.CSXOUT == 1.0f) return;
  if (ws.NOCHI != 1 && !chi_square_stage(ws, rep, k)) return;
  if (ws.NOKS != 1 && !ks_stage(ws, rep, k)) return;
  if (ws.NOSERR != 1) standard_error_stage(ws, rep, k, zpp_formed);
}

void reset_summary(Workspace& ws) {
  GofSummary& gs = ws.gs;
  for (int k = 1; k <= kNumDist; ++k) {
    gs.GCHL95(k) = 0.0f;
    gs.GCHSQ(k) = 0.0f;
    gs.GKSL05(k) = 0.0f;
    gs.GDNMAX(k) = 0.0f;
    gs.GCHL99(k) = 0.0f;
    gs.GKSL01(k) = 0.0f;
    gs.GSE(k) = 0.0f;
    gs.GCHR95(k).set(kUnavailable);
    gs.GKSR05(k).set(kUnavailable);
    gs.GCHR99(k).set(kUnavailable);
    gs.GKSR01(k).set(kUnavailable);
  }
  // The failure flags belong to this data set only.
  ws.F7CHI = 0.0f;
  ws.F7KS = 0.0f;
  ws.F8CHI = 0.0f;
  ws.F8KS = 0.0f;
}

void normalise_iplot(Workspace& ws) {
  if (ws.IPLOT == 0 || ws.IPLOT > 4) ws.IPLOT = 1;
}

void build_classes(Workspace& ws) {
  ws.NCB = ws.NCP + 1;
  for (int k = 1; k <= ws.NCB; ++k) ws.cls.CBND(k) = ws.NCMI + (k - 1) * ws.NCLI;
}

// One cursor over the ascending sample, shared by all classes: class k
// counts the observations in (CBND(k-1), CBND(k)].
void count_classes(Workspace& ws) {
  int j = 1;
  for (int k = 1; k <= ws.NCB; ++k) {
    ws.cls.NCNT(k) = 0;
    const float b = static_cast<float>(ws.cls.CBND(k));
    while (j <= ws.NDATA && ws.ks.XASC(j) <= b) {
      ++ws.cls.NCNT(k);
      ++j;
    }
  }
  ws.cls.NCNT(1) = 0;
}

float empirical_probability(int iplot, int i, int n) {
  const ext fi = ext(static_cast<float>(i));
  const ext fn = ext(static_cast<float>(n));
  switch (iplot) {
    case 1:
      return st(fi / fn);
    case 3:
      return st((ext(2.0f) * fi - ext(1.0f)) / (ext(2.0f) * fn));
    case 4:
      return st((ext(3.0f) * fi - ext(1.0f)) / (ext(3.0f) * fn + ext(1.0f)));
    default:  // 2 and every negative value
      return st(fi / (fn + ext(1.0f)));
  }
}

}  // namespace

void gof_setup(Workspace& ws) {
  reset_summary(ws);
  normalise_iplot(ws);
  build_classes(ws);
  const int n = ws.NDATA;
  for (int j = 1; j <= n; ++j) ws.ks.XASC(j) = ws.analy.X(n + 1 - j);
  count_classes(ws);
  for (int i = 1; i <= n; ++i) ws.ks.SN(i) = empirical_probability(ws.IPLOT, i, n);
  for (int i = 1; i <= n; ++i) {
    ws.PP(i) = st(ext(static_cast<float>(i)) / (ext(static_cast<float>(n)) + ext(1.0f)));
  }
}

void goodness_of_fit(Workspace& ws, Report& rep) {
  gof_setup(ws);
  print_banner(rep);
  bool zpp_formed = false;
  for (int k = 1; k <= kNumDist; ++k) {
    if (ws.quant.IOPT1(k) != 1) test_distribution(ws, rep, k, zpp_formed);
  }
}

}  // namespace freqan
