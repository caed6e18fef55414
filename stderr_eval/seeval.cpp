// The standard error of one fitted distribution: its quantiles at the
// plotting positions of the sample, the squared deviations of the sample
// from them, and the root of their mean over the degrees of freedom.
#include <cmath>
#include <string>

#include "dist/dist.h"
#include "stderr_eval/stderr_eval.h"

namespace freqan {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kEuler = 0.57721f;

// What one evaluation needs besides the workspace parameters.
struct SeInput {
  const Table<float, kMaxData>& PP;
  const Table<float, kMaxData>& ZPP;
  float XO, RAGU, AALP, BALP, RALP;
};

// v := -ln(1 - p), each step rounded: the argument of the factors of the
// Gumbel, Gumbel-Chow and ET3 branches.
float exponential_variate(float p) {
  const float t = st(ext(1.0f) - ext(p));
  const float u = fln(t);
  return st(-ext(u));
}

float linear(float factor, float scale, float loc) {
  return st(ext(factor) * ext(scale) + ext(loc));
}

// KPP(i), YPP(i), XPC(i) of the branch of `dist` for i = 1..n.
void quantiles(Workspace& ws, int n, int dist, const SeInput& in) {
  const Param& p = ws.param;
  SeWork& se = ws.se;
  const float kp3 = st(ext(dist == 8 ? p.CSL : p.CSX) / ext(6.0f));
  // The roots of the constants 2.0 and 6.0, the same for every observation.
  const float r2 = fsqrt(2.0f);
  const float r6 = rpow(6.0f, 0.5f);
  for (int i = 1; i <= n; ++i) {
    const float z = in.ZPP(i);
    switch (dist) {
      case 2:
        se.YPP(i) = linear(z, p.SLD2, p.SM4);
        se.XPC(i) = rpow10(se.YPP(i));
        break;
      case 3: {
        se.YPP(i) = linear(p.SDA2, z, p.DLAM1);
        const float pw = rpow10(se.YPP(i));
        se.XPC(i) = st(ext(pw) + ext(p.A));
        break;
      }
      case 4: {
        se.KPP(i) = st(ext(z) / ext(r2));
        se.YPP(i) = linear(se.KPP(i), p.RAIW, p.LOGXOB);
        const float pw = rpow10(se.YPP(i));
        se.XPC(i) = st(ext(pw) - ext(p.B));
        break;
      }
      case 5: {
        const float v = exponential_variate(in.PP(i));
        const float lv = fln(v);
        se.KPP(i) = st(-ext(lv));
        se.XPC(i) = linear(se.KPP(i), in.RAGU, in.XO);
        break;
      }
      case 6: {
        const float v = exponential_variate(in.PP(i));
        const float l = fln(v);
        se.KPP(i) = st(-(((ext(l) + ext(kEuler)) * ext(r6)) / ext(kPi)));
        se.XPC(i) = linear(se.KPP(i), p.SD2, p.SM1);
        break;
      }
      case 7:
        se.KPP(i) = pearson_factor(z, kp3);
        se.XPC(i) = linear(se.KPP(i), p.SD2, p.SM1);
        break;
      case 8:
        se.KPP(i) = pearson_factor(z, kp3);
        se.YPP(i) = linear(se.KPP(i), p.SLD2, p.SM4);
        se.XPC(i) = rpow10(se.YPP(i));
        break;
      case 9: {
        const float w = exponential_variate(in.PP(i));
        const float pw = rpow(w, in.RALP);
        se.KPP(i) = st((ext(pw) - ext(1.0f)) * ext(in.BALP) + ext(in.AALP));
        se.XPC(i) = linear(se.KPP(i), p.SD2, p.SM1);
        break;
      }
      default:
        se.XPC(i) = linear(z, p.SD2, p.SM1);
        break;
    }
    if (!std::isfinite(se.XPC(i))) {
      throw TestUnavailable("the fitted quantile of order " + std::to_string(i) +
                            " exceeds the real range");
    }
  }
}

int degrees_of_freedom(int n, int dist) {
  const int n2 = static_cast<int>(st(ext(static_cast<float>(n)) - ext(2.0f)));
  const int n3 = static_cast<int>(st(ext(static_cast<float>(n)) - ext(3.0f)));
  return dist == 1 || dist == 2 || dist == 5 || dist == 6 ? n2 : n3;
}

void squared_deviations(Workspace& ws, int n, const Table<float, kMaxData>& data) {
  SeWork& se = ws.se;
  se.SSQ = 0.0f;
  for (int i = 1; i <= n; ++i) {
    se.DPP(i) = st(ext(data(i)) - ext(se.XPC(i)));
    se.DXP2(i) = rsquare(se.DPP(i));
    se.SSQ = st(ext(se.DXP2(i)) + ext(se.SSQ));
  }
  if (!std::isfinite(se.SSQ)) {
    throw TestUnavailable("the sum of the squared deviations SSQ exceeds the real range");
  }
}

}  // namespace

void SEEVAL(Workspace& ws, Report& rep, int n, const Table<float, kMaxData>& data,
            const Table<float, kMaxData>& PP, const Table<float, kMaxData>& ZPP, float XO,
            float RAGU, float AALP, float BALP, float RALP, int IDIST, int IPRN3, float& SE) {
  const int dist = IDIST >= 1 && IDIST <= kNumDist ? IDIST : 1;
  SeWork& se = ws.se;
  se.NDFSE = degrees_of_freedom(n, dist);
  // Three observations leave no degree of freedom to a three-parameter
  // distribution (two to a two-parameter one): the quotient is undefined.
  if (se.NDFSE <= 0) {
    throw TestUnavailable("the degrees of freedom NDFSE = " + std::to_string(se.NDFSE) +
                          " are not positive (NDATA = " + std::to_string(n) + ")");
  }
  quantiles(ws, n, dist, SeInput{PP, ZPP, XO, RAGU, AALP, BALP, RALP});
  squared_deviations(ws, n, data);
  const float q = st(ext(se.SSQ) / ext(static_cast<float>(se.NDFSE)));
  const float result = rpow(q, 0.5f);
  if (IPRN3 != 0) {
    const Table<float, kMaxData>& factor = dist <= 3 ? ZPP : se.KPP;
    SETABL(rep, data, PP, factor, se.XPC, se.DXP2, se.SSQ, se.NDFSE, result, n);
  }
  SE = result;
}

}  // namespace freqan
