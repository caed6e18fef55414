// Method 4, the Iwai method: log10(x + B) is normal with the standardized
// variate z/sqrt(2).  The constant B is the mean over extreme pairs of the
// sorted sample, given the geometric mean XG.
#include <cmath>
#include <string>

#include "dist/dist.h"

namespace freqan {
namespace {

// b(k) of the pair X(k), X(N - k + 1); a zero denominator or a value beyond
// single precision is a data fault naming the pair.
float pair_constant(const Workspace& ws, int n, int k, float xg, float xg2) {
  const float hi = ws.analy.X(k);
  const float lo = ws.analy.X(n - k + 1);
  const ext den = (2.0L * ext(xg) - ext(lo)) - ext(hi);
  const float b = den == 0.0L ? 0.0f : st((ext(hi) * ext(lo) - ext(xg2)) / den);
  if (den == 0.0L || !std::isfinite(b)) {
    data_fault(ws, "the Iwai pair k = " + std::to_string(k) + " (X = " + num(hi) + " and " +
                       num(lo) + ") gives no constant B: 2*XG - X(N-k+1) - X(k) is " +
                       (den == 0.0L ? "zero" : "too close to zero") + " (XG = " + num(xg) + ")");
  }
  return b;
}

}  // namespace

int iwai_npair(int n, int iwaib1) {
  if (iwaib1 == 1) return n / 2;  // the whole sample, paired from both ends
  // N/10 rounded half up, N/10 itself rounded to single precision first.
  int npair = static_cast<int>(ext(st(ext(n) / 10.0L)) + 0.5L);
  if (n < 20) npair = 2;
  return npair;
}

void iwai_constant(Workspace& ws, int n) {
  Analy& an = ws.analy;
  Param& p = ws.param;
  const float xg = rpow10(p.SM4);
  const float xg2 = st(ext(xg) * ext(xg));
  if (!std::isfinite(xg2)) {
    data_fault(ws, "the geometric mean XG = 10**SM4 (SM4 = " + num(p.SM4) +
                       ") of the Iwai method is too large for single precision");
  }
  const int npair = iwai_npair(n, an.IWAIB1);  // at least 1 for N >= 2
  float sum = 0.0f;
  for (int k = 1; k <= npair; ++k) {
    sum = st(ext(pair_constant(ws, n, k, xg, xg2)) + ext(sum));
  }
  if (!std::isfinite(sum)) data_fault(ws, "the sum of the Iwai pair constants overflows");
  float b = st(ext(sum) / ext(npair));
  an.BOR = b;
  // The bound -B is kept only when every observation exceeds it by more than 1.
  if (-b >= st(ext(an.X(n)) - 1.0L)) b = 0.0f;
  if (an.IWAIB2 == 1) b = 0.0f;
  if (an.IWAIB2 == 2 && b > 0.0f) b = 0.0f;
  p.B = b;
}

void iwai_log_moments(Workspace& ws, int n) {
  Analy& an = ws.analy;
  Param& p = ws.param;
  const ShiftedColumns cols{an.XB,    an.LXB, an.LXB2,  an.TXB,  an.TLXB,
                            an.TLXB2, an.XBM, p.LOGXOB, an.LXBM2};
  shifted_log_columns(ws, n, p.B, cols, "the Iwai shifted value X + B", "B", p.B);
  const float diff = st(ext(an.LXBM2) - ext(p.LOGXOB) * ext(p.LOGXOB));
  if (!(diff > 0.0f) && p.B != 0.0f) {
    // A constant so large that single precision cannot tell the shifted
    // logarithms apart: use 0, as the corrections do.  BOR keeps the estimate.
    p.B = 0.0f;
    iwai_log_moments(ws, n);
    return;
  }
  const float s = spread_root(ws, diff, "log10(x + B)", "LXBM2 - LOG(XO+B)**2");
  p.RAIW = st(ext(ratio_root(2 * n, n - 1, false)) * ext(s));
}

void fit_iwai(Workspace& ws) {
  const Param& p = ws.param;
  Quant& q = ws.quant;
  const float sqrt2 = fsqrt(2.0L);
  for (int i = 1; i <= ws.NFREQ; ++i) {
    const float kz = st(ext(ws.KZ1(i)) / ext(sqrt2));
    const float xl = st(ext(p.RAIW) * ext(kz) + ext(p.LOGXOB));
    const float xp = power_of_ten_quantile(ws, xl, -p.B, "Iwai", "XL4", i);
    q.KZ4(i) = kz;
    q.XL4(i) = xl;
    q.XP4(i) = xp;
  }
}

}  // namespace freqan
