// The standard normal distribution function (rational approximation with
// coefficients rounded to five digits) and its inverse for arrays (the same
// approximation as the normal frequency factors).  Every named intermediate is
// rounded to single precision; squares and cubes are real powers of single-
// precision values, formed as products (rsquare, rcube give the same results).
#include "gof/gof.h"

namespace freqan {
namespace {

constexpr float kP = 0.33267f;
constexpr float kA1 = 0.43618f;
constexpr float kA2 = -0.12017f;
constexpr float kA3 = 0.9373f;
constexpr float kPi = 3.1415927f;

// 1 - (a1 t + a2 t^2 + a3 t^3) phi: the upper-tail complement of one value.
float tail_complement(float t, float phi) {
  const float t3 = rcube(t);
  const float t2 = rsquare(t);
  return st(ext(1.0f) - ((ext(kA1) * ext(t) + ext(t2) * ext(kA2)) + ext(t3) * ext(kA3)) * ext(phi));
}

// s = sqrt(2 pi), the product rounded before the root: the same for every z.
float root_two_pi() {
  const float twopi = st(ext(2.0f) * ext(kPi));
  return fsqrt(twopi);
}

float normal_probability(float z, float s) {
  const float q = rsquare(z);
  const float e = st(-(ext(q) / ext(2.0f)));
  const float ex = fexp(e);
  const float phi = st(ext(ex) / ext(s));
  if (z >= 0.0f) {
    const float t = st(ext(1.0f) / (ext(kP) * ext(z) + ext(1.0f)));
    return tail_complement(t, phi);
  }
  const float t = st(ext(1.0f) / (ext(1.0f) - ext(kP) * ext(z)));
  const float u = tail_complement(t, phi);
  return st(ext(1.0f) - ext(u));
}

constexpr float kC0 = 2.515517f;
constexpr float kC1 = 0.802853f;
constexpr float kC2 = 0.010328f;
constexpr float kD1 = 1.432788f;
constexpr float kD2 = 0.189269f;
constexpr float kD3 = 0.001308f;

// The upper-tail variate of probability q (0 < q <= 0.5).
float upper_variate(float q) {
  const float s = rsquare(q);
  const float r = st(ext(1.0f) / ext(s));
  const float l = fln(r);
  const float t = fsqrt(l);
  const float t3 = rcube(t);
  const float t2 = rsquare(t);
  const ext num = (ext(t) * ext(kC1) + ext(t2) * ext(kC2)) + ext(kC0);
  const ext den = ((ext(t) * ext(kD1) + ext(t2) * ext(kD2)) + ext(t3) * ext(kD3)) + ext(1.0f);
  return st(ext(t) - num / den);
}

}  // namespace

void PNORM(Workspace& ws) {
  int m;
  if (ws.KTEST == 2) {
    m = ws.NDATA;
    for (int j = 1; j <= m; ++j) ws.ZS(j) = ws.Z(m + 1 - j);
  } else {
    m = ws.NCB;
    for (int i = 1; i <= m; ++i) ws.ZS(i) = ws.Z(i);
  }
  const float s = root_two_pi();
  for (int i = 1; i <= m; ++i) ws.PZ(i) = normal_probability(ws.ZS(i), s);
}

void ZNORM(int n, const Table<float, kMaxData>& P, Table<float, kMaxData>& X) {
  for (int i = 1; i <= n; ++i) {
    const float p = P(i);
    const float q = p <= 0.5f ? p : st(ext(1.0f) - ext(p));
    X(i) = upper_variate(q);
    // The sign is reversed in a second assignment, after the value was stored.
    if (p > 0.5f) X(i) = st(-(ext(1.0f) * ext(X(i))));
  }
}

}  // namespace freqan
