// Method 9, the ET3 extremal distribution (extreme value type 3 of smallest
// values): x = eps + beta * W**c with W standard exponential.  The exponent c
// (RALP) is a polynomial in CSX, valid for -1.02 <= CSX <= 4.179415 only.
#include <cmath>
#include <stdexcept>

#include "dist/dist.h"

namespace freqan {
namespace {

constexpr float kCsxLow = -1.02f;
constexpr float kCsxHigh = 4.179415f;

// RALP from the skewness polynomial; the powers of g are rounded.
float exponent_of_skewness(float g) {
  const float g2 = st(ext(g) * g);
  const float g3 = st(ext(g) * g * g);
  const float g4 = st(ext(g) * g * g * g);
  return st(
      (((ext(0.31326178f) * ext(g) + ext(g2) * ext(0.05756709f)) + ext(g3) * ext(-0.0013038566f)) +
       ext(g4) * ext(-0.008152341f)) +
      ext(0.2777758f));
}

}  // namespace

void et3_range_flag(Workspace& ws) {
  const float csx = ws.param.CSX;
  ws.param.CSXOUT = (csx < kCsxLow || csx > kCsxHigh) ? 1.0f : 0.0f;
}

float Gamma(float x) {
  if (!(x >= 1.0f) || !std::isfinite(x)) throw std::invalid_argument("Gamma needs x >= 1");
  // Reduce to 1 <= x < 2; G collects the reduced arguments.
  float g = 1.0f;
  while (x >= 2.0f) {
    x = st(ext(x) - 1.0L);
    g = st(ext(g) * ext(x));
  }
  float p = 1.0f;
  if (x != 1.0f) {
    const ext a1 = -0.5748646f, a2 = 0.9512363f, a3 = -0.6998588f;
    const ext a4 = 0.4245549f, a5 = -0.1010678f;
    const float t = st(ext(x) - 1.0L);
    const float t2 = st(ext(t) * t);
    const float t3 = st(ext(t) * t * t);
    const float t4 = st(ext(t) * t * t * t);
    const float t5 = st(ext(t) * t * t * t * t);
    p = st(1.0L + ((((a1 * ext(t) + a2 * ext(t2)) + a3 * ext(t3)) + a4 * ext(t4)) + a5 * ext(t5)));
  }
  return st(ext(p) * ext(g));
}

void fit_et3(Workspace& ws) {
  const Param& p = ws.param;
  Quant& q = ws.quant;
  const float ralp = exponent_of_skewness(p.CSX);  // positive inside the range
  const float alpha = st(1.0L / ext(ralp));
  const float x1 = st(2.0L * ext(ralp) + 1.0L);
  const float x2 = st(1.0L + ext(ralp));
  const float gam2 = Gamma(x1);
  const float gam1 = Gamma(x2);
  const float var = st(ext(gam2) - ext(gam1) * ext(gam1));
  const float root = spread_root(ws, var, "W**RALP (ET3)", "GAM2 - GAM1**2");
  q.RALP = ralp;
  q.ALPHA = alpha;
  q.BALP = st(1.0L / ext(root));
  q.AALP = st((1.0L - ext(gam1)) * ext(q.BALP));
  for (int i = 1; i <= ws.NFREQ; ++i) {
    const float t = static_cast<float>(ws.FREQ(i));
    const float qn = st(1.0L - 1.0L / ext(t));
    const float w = -fln(qn);
    q.KZ9(i) = st((ext(rpow(w, q.RALP)) - 1.0L) * ext(q.BALP) + ext(q.AALP));
  }
  for (int i = 1; i <= ws.NFREQ; ++i) {
    q.XP9(i) = st(ext(p.SD2) * ext(q.KZ9(i)) + ext(p.SM1));
  }
}

}  // namespace freqan
