// Methods 5 (Gumbel) and 6 (Gumbel-Chow): the extreme value type 1
// distribution, with the reduced variates of the sample's own plotting
// positions (5) or with the constants of an infinite sample (6).
#include "dist/dist.h"

namespace freqan {
namespace {

// YM and SY: mean and standard deviation (divisor N) of the reduced variates
// y(j) = -ln(-ln(1 - j/(N + 1))).  They depend on N only.
void reduced_variate_moments(Workspace& ws, int n) {
  float sum = 0.0f, sumsq = 0.0f;
  for (int j = 1; j <= n; ++j) {
    const float pj = st(1.0L - ext(j) / ext(n + 1));
    const float v = -fln(pj);
    const float y = -fln(v);
    sum = st(ext(y) + ext(sum));
    sumsq = st(ext(rsquare(y)) + ext(sumsq));
  }
  Quant& q = ws.quant;
  q.YM = st(ext(sum) / ext(n));
  const float diff = st(ext(sumsq) / ext(n) - ext(q.YM) * ext(q.YM));
  q.SY = spread_root(ws, diff, "the Gumbel reduced variates", "SumSq/N - YM**2");
}

}  // namespace

void fit_gumbel(Workspace& ws, int n) {
  reduced_variate_moments(ws, n);
  Quant& q = ws.quant;
  for (int i = 1; i <= ws.NFREQ; ++i) {
    const float t = static_cast<float>(ws.FREQ(i));
    const float r = st((ext(t) - 1.0L) / ext(t));
    q.KZ5(i) = -fln(-fln(r));
  }
  const Param& p = ws.param;
  q.RAGU = st(ext(p.SD1) / ext(q.SY));
  q.XO = st(ext(p.SM1) - ext(q.RAGU) * ext(q.YM));
  for (int i = 1; i <= ws.NFREQ; ++i) {
    q.XP5(i) = st(ext(q.RAGU) * ext(q.KZ5(i)) + ext(q.XO));
  }
}

void fit_gumbel_chow(Workspace& ws) {
  const Param& p = ws.param;
  Quant& q = ws.quant;
  for (int i = 1; i <= ws.NFREQ; ++i) {
    const float t = static_cast<float>(ws.FREQ(i));
    const float r = st(ext(t) / (ext(t) - 1.0L));
    const float l = fln(fln(r));
    const float sqrt6 = rpow(6.0L, 0.5L);
    q.KZ6(i) = st(-(((ext(l) + ext(0.57721f)) * ext(sqrt6)) / ext(3.1415927f)));
    q.XP6(i) = st(ext(p.SD2) * ext(q.KZ6(i)) + ext(p.SM1));
  }
}

}  // namespace freqan
