// Methods 7 (Pearson type 3) and 8 (log-Pearson type 3): the normal factors
// corrected for skewness by Kite's series in k = Cs/6.
#include "dist/dist.h"

namespace freqan {

float pearson_factor(float z, float k) {
  // The powers are rounded; the series itself is one extended expression.
  const float k5 = st(ext(k) * k * k * k * k);
  const float k4 = st(ext(k) * k * k * k);
  const float k3 = st(ext(k) * k * k);
  const float z2 = st(ext(z) * z);
  const float k2 = st(ext(k) * k);
  const float z3 = st(ext(z) * z * z);
  const ext a = ext(z2) - 1.0L;
  ext s = a * ext(k) + ((ext(z3) - 6.0L * ext(z)) * ext(k2)) / 3.0L;
  s = s - a * ext(k3);
  s = s + ext(k4) * ext(z);
  s = s + ext(k5) / 3.0L;
  return st(s + ext(z));
}

void fit_pearson3(Workspace& ws) {
  const Param& p = ws.param;
  Quant& q = ws.quant;
  const float k = st(ext(p.CSX) / 6.0L);
  for (int i = 1; i <= ws.NFREQ; ++i) q.KZ7(i) = pearson_factor(ws.KZ1(i), k);
  for (int i = 1; i <= ws.NFREQ; ++i) {
    q.XP7(i) = st(ext(p.SD2) * ext(q.KZ7(i)) + ext(p.SM1));
  }
}

void fit_log_pearson3(Workspace& ws) {
  const Param& p = ws.param;
  Quant& q = ws.quant;
  const float k = st(ext(p.CSL) / 6.0L);
  for (int i = 1; i <= ws.NFREQ; ++i) q.KZ8(i) = pearson_factor(ws.KZ1(i), k);
  for (int i = 1; i <= ws.NFREQ; ++i) {
    const float xl = st(ext(p.SLD2) * ext(q.KZ8(i)) + ext(p.SM4));
    const float xp = power_of_ten_quantile(ws, xl, 0.0f, "LPT3", "XL8", i);
    q.XL8(i) = xl;
    q.XP8(i) = xp;
  }
}

}  // namespace freqan
