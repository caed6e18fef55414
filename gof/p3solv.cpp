// Newton inversion of the Pearson type 3 frequency-factor series
//   K(w) = w + (w^2 - 1)k + (w^3 - 6w)k^2/3 - (w^2 - 1)k^3 + w k^4 + k^5/3,
// evaluated in the regrouped form
//   (1 - k^2)^2 w + k(1 - k^2) w^2 + (k^2/3) w^3 - k + k^3 + k^5/3.
// The powers are real powers, each rounded to single precision.
#include <cmath>

#include "gof/gof.h"

namespace freqan {
namespace {

constexpr float kTolerance = 5.0E-5f;
constexpr int kMaxSteps = 200;

// Solves K(w) = target; false when the value does not converge within the
// step limit or a step meets a zero derivative.
bool solve_one(float k, float h, float target, float& result) {
  float w = 0.0f;
  for (int n = 1; n <= kMaxSteps; ++n) {
    const float k5 = rpow(k, 5.0f);
    const float k3 = rpow(k, 3.0f);
    const float k2 = rpow(k, 2.0f);
    const float w3 = rpow(w, 3.0f);
    const float w2 = rpow(w, 2.0f);
    const float h2 = rpow(h, 2.0f);
    const float f =
        st((((((ext(h2) * ext(w) + (ext(w2) * ext(k)) * ext(h)) + (ext(k2) * ext(w3)) / ext(3.0f)) -
              ext(k)) +
             ext(k3)) +
            ext(k5) / ext(3.0f)) -
           ext(target));
    const float k2b = rpow(k, 2.0f);
    const float w2b = rpow(w, 2.0f);
    const float fp = st(((ext(2.0f) * ext(k) * ext(w) + ext(h)) * ext(h)) + ext(k2b) * ext(w2b));
    // The derivative vanishes only at the turning point of the series; there
    // the step is undefined and the value counts as not converged.
    if (fp == 0.0f) return false;
    const float wn = st(ext(w) - ext(f) / ext(fp));
    if (!std::isfinite(wn)) return false;
    const float d = st(std::fabs(ext(wn) - ext(w)));
    if (d < kTolerance) {
      result = wn;
      return true;
    }
    w = wn;
  }
  return false;
}

}  // namespace

void P3SOLV(Workspace& ws) {
  const int m = ws.KTEST == 2 ? ws.NDATA : ws.NCB;
  const float k = ws.CS6;
  const float k2 = rpow(k, 2.0f);
  const float h = st(ext(1.0f) - ext(k2));
  for (int i = 1; i <= m; ++i) {
    float w;
    if (solve_one(k, h, ws.ZP3(i), w)) {
      ws.Z(i) = w;
    } else {
      ws.KFAIL3 = 1.0f;
    }
  }
}

}  // namespace freqan
