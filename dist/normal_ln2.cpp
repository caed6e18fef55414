// Methods 1 (normal) and 2 (two-parameter lognormal): the normal factors KZ1
// applied to the moments of the sample and of its base-10 logarithms.
#include "dist/dist.h"

namespace freqan {

void fit_normal(Workspace& ws) {
  const Param& p = ws.param;
  for (int i = 1; i <= ws.NFREQ; ++i) {
    ws.quant.XP1(i) = st(ext(ws.KZ1(i)) * ext(p.SD2) + ext(p.SM1));
  }
}

void fit_ln2(Workspace& ws) {
  const Param& p = ws.param;
  Quant& q = ws.quant;
  for (int i = 1; i <= ws.NFREQ; ++i) {
    const float xl = st(ext(ws.KZ1(i)) * ext(p.SLD2) + ext(p.SM4));
    const float xp = power_of_ten_quantile(ws, xl, 0.0f, "LN2", "XL2", i);
    q.XL2(i) = xl;
    q.XP2(i) = xp;
  }
}

}  // namespace freqan
