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

// The powers of k and h = 1 - k^2, which no Newton step changes: formed once
// per call, each as the rounded real power the step would form.
struct SeriesPowers {
  float k, h, k2, k3, k5, h2;
};

SeriesPowers series_powers(float k, float h) {
  return {k, h, rsquare(k), rcube(k), rpow(k, 5.0f), rsquare(h)};
}

// Solves K(w) = target; false when the value does not converge within the
// step limit or a step meets a zero derivative.
bool solve_one(const SeriesPowers& p, float target, float& result) {
  const float k = p.k, h = p.h;
  float w = 0.0f;
  for (int n = 1; n <= kMaxSteps; ++n) {
    const float w3 = rcube(w);
    const float w2 = rsquare(w);
    const float f = st((((((ext(p.h2) * ext(w) + (ext(w2) * ext(k)) * ext(h)) +
                           (ext(p.k2) * ext(w3)) / ext(3.0f)) -
                          ext(k)) +
                         ext(p.k3)) +
                        ext(p.k5) / ext(3.0f)) -
                       ext(target));
    // The derivative takes k^2 and w^2 again: the same rounded values.
    const float fp = st(((ext(2.0f) * ext(k) * ext(w) + ext(h)) * ext(h)) + ext(p.k2) * ext(w2));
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
  const float k2 = rsquare(k);
  const float h = st(ext(1.0f) - ext(k2));
  const SeriesPowers powers = series_powers(k, h);
  for (int i = 1; i <= m; ++i) {
    float w;
    if (solve_one(powers, ws.ZP3(i), w)) {
      ws.Z(i) = w;
    } else {
      ws.KFAIL3 = 1.0f;
    }
  }
}

}  // namespace freqan
