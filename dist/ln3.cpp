// Method 3, the three-parameter lognormal (LN3): log10(x - A) is normal.  The
// lower bound A comes from the moments of the sample; mean and spread of
// log10(x - A) from the shifted sample itself.
#include <string>

#include "dist/dist.h"

namespace freqan {

void ln3_lower_bound(Workspace& ws, int n) {
  Param& p = ws.param;
  const float g = p.CSX;
  const float g2 = st(ext(g) * ext(g));
  // eta, the coefficient of variation of x - A, solves eta**3 + 3*eta = g.
  const float w = st((ext(fsqrt(st(4.0L + ext(g2)))) - ext(g)) / 2.0L);
  const float third = st(1.0L / 3.0L);
  const float two_thirds = st(2.0L / 3.0L);
  const float w13 = rpow(w, third);
  const float w23 = rpow(w, two_thirds);
  const float eta = st((1.0L - ext(w23)) / ext(w13));
  float a = 0.0f;
  // A skewness of zero (or one too small for single precision to move w off
  // 1) gives eta = 0: the bound lies infinitely far below the sample, which
  // the correction below would replace by 0 anyway; AOR shows 0 as well.
  if (eta != 0.0f) a = st(ext(p.SM1) - ext(p.SD2) / ext(eta));
  ws.analy.AOR = a;
  // The bound is kept only when every observation exceeds it by more than 1.
  if (a >= st(ext(ws.analy.X(n)) - 1.0L)) a = 0.0f;
  p.A = a;
}

void ln3_log_moments(Workspace& ws, int n) {
  Analy& an = ws.analy;
  Param& p = ws.param;
  const ShiftedColumns cols{an.XA,    an.LXA, an.LXA2, an.TXA,  an.TLXA,
                            an.TLXA2, an.XAM, p.DLAM1, an.LXAM2};
  shifted_log_columns(ws, n, -p.A, cols, "the LN3 shifted value X - A", "A", p.A);
  const float diff = st(ext(an.LXAM2) - ext(p.DLAM1) * ext(p.DLAM1));
  if (!(diff > 0.0f) && p.A != 0.0f) {
    // The bound lies so far below the sample (a skewness barely above 0)
    // that single precision cannot tell the shifted logarithms apart: treat it
    // as the bound at infinity that the correction replaces by 0.  AOR keeps
    // the estimate.
    p.A = 0.0f;
    ln3_log_moments(ws, n);
    return;
  }
  const float s = spread_root(ws, diff, "log10(x - A)", "LXAM2 - DLAM1**2");
  p.SDA2 = st(ext(ratio_root(n, n - 1, false)) * ext(s));
}

void fit_ln3(Workspace& ws) {
  const Param& p = ws.param;
  Quant& q = ws.quant;
  for (int i = 1; i <= ws.NFREQ; ++i) {
    const float xl = st(ext(p.SDA2) * ext(ws.KZ1(i)) + ext(p.DLAM1));
    const float xp = power_of_ten_quantile(ws, xl, p.A, "LN3", "XL3", i);
    q.XL3(i) = xl;
    q.XP3(i) = xp;
  }
}

}  // namespace freqan
