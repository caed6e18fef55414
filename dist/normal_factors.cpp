// Normal frequency factors KZ1: the standard normal variate exceeded with
// probability 1/T, by the rational approximation with absolute error below
// 4.5E-4.
#include <string>

#include "dist/dist.h"

namespace freqan {
namespace {

// The approximation for the tail probability q (q <= 0.5): every function
// result is rounded, the final quotient is evaluated in one expression.
float tail_variate(float q) {
  const ext c0 = 2.515517f, c1 = 0.802853f, c2 = 0.010328f;
  const ext d1 = 1.432788f, d2 = 0.189269f, d3 = 0.001308f;
  const float q2 = rsquare(q);
  const float r = st(1.0L / ext(q2));
  const float t = fsqrt(fln(r));
  const float t2 = rsquare(t);
  const float t3 = rcube(t);
  const ext num = (ext(t) * c1 + ext(t2) * c2) + c0;
  const ext den = ((ext(t) * d1 + ext(t2) * d2) + ext(t3) * d3) + 1.0L;
  return st(ext(t) - num / den);
}

}  // namespace

void normal_factors(Workspace& ws) {
  for (int i = 1; i <= ws.NFREQ; ++i) {
    if (ws.FREQ(i) < 2) {
      data_fault(ws, "return period " + std::to_string(ws.FREQ(i)) +
                         " has no frequency factor (return periods must be 2 or more)");
    }
    const float t = static_cast<float>(ws.FREQ(i));
    const float p = st(1.0L / ext(t));
    if (p <= 0.5f) {  // upper tail; the rounded p decides, so T = 2 comes here
      const float q = st(1.0L / ext(t));
      ws.KZ1(i) = tail_variate(q);
    } else {
      const float q = st(1.0L - ext(p));
      ws.KZ1(i) = -tail_variate(q);
    }
  }
}

}  // namespace freqan
