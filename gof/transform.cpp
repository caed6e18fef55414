// The transformations of the class bounds and of the sample into the variate
// and the probabilities of each distribution, with the checks that the
// values lie in the distribution's support.
#include <cmath>
#include <string>

#include "gof/gof.h"

namespace freqan {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kChowShift = 0.45f;

std::string bound_text(int c) { return "class bound " + std::to_string(c); }
std::string observation_text(float x) { return "observation " + report_number(x, 2); }

void require_scale(float v, const char* name) {
  if (v == 0.0f) throw TestUnavailable(std::string("the scale parameter ") + name + " is zero");
}

// Every divisor of the transformations of distribution k.
void require_scales(const Workspace& ws, int k) {
  const Param& p = ws.param;
  switch (k) {
    case 2:
    case 8:
      require_scale(p.SLD2, "SLD2");
      break;
    case 3:
      require_scale(p.SDA2, "SDA2");
      break;
    case 4:
      require_scale(p.RAIW, "RAIW");
      break;
    case 5:
      require_scale(ws.quant.RAGU, "RAGU");
      break;
    case 9:
      require_scale(p.SD2, "SD2");
      require_scale(ws.quant.BALP, "BALP");
      break;
    default:
      require_scale(p.SD2, "SD2");
      break;
  }
}

// The messages name the value; they are built only when a test cannot be
// made, so `what` is a callable that returns that name.
template <class What>
void require_finite(float v, const What& what) {
  if (!std::isfinite(v)) {
    throw TestUnavailable(what() + " gives a transformed value outside the real range");
  }
}

float standardize(float x, float mean, float sd) { return st((ext(x) - ext(mean)) / ext(sd)); }

// exp(-exp(-z)), the negated argument and each exponential rounded.
float double_exponential(float z) {
  const float n1 = st(-ext(z));
  const float e1 = fexp(n1);
  const float n2 = st(-ext(e1));
  return fexp(n2);
}

// The Gumbel-Chow reduced variate of the standardized value u.
float chow_variate(float u) {
  const float s6 = fsqrt(6.0f);
  return st(((ext(u) + ext(kChowShift)) * ext(kPi)) / ext(s6));
}

// The lowest value of the ET3 support, for messages.
std::string et3_lower_bound(const Workspace& ws) {
  const float eps =
      st(ext(ws.param.SM1) + ext(ws.param.SD2) * (ext(ws.quant.AALP) - ext(ws.quant.BALP)));
  return report_number(eps, 2);
}

// ET3: Z := w^ALPHA, w = (u - AALP)/BALP + 1, and PZ := 1 - exp(-Z).
template <class What>
void et3_values(const Workspace& ws, float u, const What& what, float& z, float& pz) {
  const float w = st((ext(u) - ext(ws.quant.AALP)) / ext(ws.quant.BALP) + ext(1.0f));
  if (w < 0.0f)
    throw TestUnavailable(what() + " lies below the fitted lower bound " + et3_lower_bound(ws));
  z = rpow(w, ws.quant.ALPHA);
  require_finite(z, what);
  const float n = st(-ext(z));
  const float e = fexp(n);
  pz = st(ext(1.0f) - ext(e));
}

// `message` gives the whole message.
template <class Message>
float log_of_positive(ext v, const Message& message) {
  if (!(v > 0.0L)) throw TestUnavailable(message());
  return flog10(v);
}

// One class bound of distribution k into Z(j) (PZ(j) for 5, 6, 9; ZP3(j)
// for 7, 8).
void transform_bound(Workspace& ws, int k, int j) {
  const Param& p = ws.param;
  const Quant& q = ws.quant;
  const int b = ws.cls.CBND(j);
  const float c = static_cast<float>(b);
  const auto what = [b] { return bound_text(b); };
  switch (k) {
    case 1:
      ws.Z(j) = standardize(c, p.SM1, p.SD2);
      break;
    case 2: {
      const float v = log_of_positive(ext(c), [&] { return what() + " is not positive"; });
      ws.Z(j) = standardize(v, p.SM4, p.SLD2);
      break;
    }
    case 3: {
      const float v = log_of_positive(ext(c) - ext(p.A), [&] {
        return what() + " does not exceed the lower bound A = " + report_number(p.A, 2);
      });
      ws.Z(j) = standardize(v, p.DLAM1, p.SDA2);
      break;
    }
    case 4: {
      const float v = log_of_positive(ext(c) + ext(p.B), [&] {
        return what() + " does not exceed the lower bound -B = " + report_number(st(-ext(p.B)), 2);
      });
      const float s2 = fsqrt(2.0f);
      ws.Z(j) = st(((ext(v) - ext(p.LOGXOB)) / ext(p.RAIW)) * ext(s2));
      break;
    }
    case 5:
      ws.Z(j) = standardize(c, q.XO, q.RAGU);
      ws.PZ(j) = double_exponential(ws.Z(j));
      break;
    case 6: {
      const float u = standardize(c, p.SM1, p.SD2);
      ws.Z(j) = chow_variate(u);
      ws.PZ(j) = double_exponential(ws.Z(j));
      break;
    }
    case 7:
      ws.ZP3(j) = standardize(c, p.SM1, p.SD2);
      require_finite(ws.ZP3(j), what);
      return;
    case 8: {
      const float v = log_of_positive(ext(c), [&] { return what() + " is not positive"; });
      ws.ZP3(j) = standardize(v, p.SM4, p.SLD2);
      require_finite(ws.ZP3(j), what);
      return;
    }
    default: {
      const float u = standardize(c, p.SM1, p.SD2);
      et3_values(ws, u, what, ws.Z(j), ws.PZ(j));
      break;
    }
  }
  require_finite(ws.Z(j), what);
}

// Observation i of distribution k: Z(i) from the descending sample for 1 to
// 4; Z, ZS, PZ from the ascending sample for 5, 6, 9; ZP3(i) for 7, 8.
void transform_observation(Workspace& ws, int k, int i) {
  const Param& p = ws.param;
  const Quant& q = ws.quant;
  const Analy& a = ws.analy;
  const float asc = ws.ks.XASC(i);
  const auto what = [x = a.X(i)] { return observation_text(x); };
  switch (k) {
    case 1:
      ws.Z(i) = standardize(a.X(i), p.SM1, p.SD2);
      require_finite(ws.Z(i), what);
      return;
    case 2:
    case 8: {
      if (!(a.X(i) > 0.0f)) throw TestUnavailable(observation_text(a.X(i)) + " is not positive");
      float& out = k == 2 ? ws.Z(i) : ws.ZP3(i);
      out = standardize(a.LX(i), p.SM4, p.SLD2);
      require_finite(out, what);
      return;
    }
    case 3:
      if (!(a.XA(i) > 0.0f)) {
        throw TestUnavailable("X-A of " + observation_text(a.X(i)) + " is not positive");
      }
      ws.Z(i) = standardize(a.LXA(i), p.DLAM1, p.SDA2);
      require_finite(ws.Z(i), what);
      return;
    case 4: {
      if (!(a.XB(i) > 0.0f)) {
        throw TestUnavailable("X+B of " + observation_text(a.X(i)) + " is not positive");
      }
      const float s2 = fsqrt(2.0f);
      ws.Z(i) = st(((ext(a.LXB(i)) - ext(p.LOGXOB)) / ext(p.RAIW)) * ext(s2));
      require_finite(ws.Z(i), what);
      return;
    }
    case 5:
      ws.Z(i) = standardize(asc, q.XO, q.RAGU);
      ws.ZS(i) = ws.Z(i);
      ws.PZ(i) = double_exponential(ws.Z(i));
      break;
    case 6: {
      const float u = standardize(asc, p.SM1, p.SD2);
      ws.Z(i) = chow_variate(u);
      ws.PZ(i) = double_exponential(ws.Z(i));
      ws.ZS(i) = ws.Z(i);
      break;
    }
    case 7:
      ws.ZP3(i) = standardize(a.X(i), p.SM1, p.SD2);
      require_finite(ws.ZP3(i), what);
      return;
    default: {
      const float u = standardize(asc, p.SM1, p.SD2);
      et3_values(
          ws, u, [asc] { return observation_text(asc); }, ws.Z(i), ws.PZ(i));
      ws.ZS(i) = ws.Z(i);
      break;
    }
  }
  require_finite(ws.Z(i), [asc] { return observation_text(asc); });
}

}  // namespace

void transform_bounds(Workspace& ws, int k) {
  require_scales(ws, k);
  for (int j = 1; j <= ws.NCB; ++j) transform_bound(ws, k, j);
}

void transform_sample(Workspace& ws, int k) {
  require_scales(ws, k);
  for (int i = 1; i <= ws.NDATA; ++i) transform_observation(ws, k, i);
}

const char* dist_name(int k) {
  static const char* const kNames[kNumDist] = {"NORMAL", "LN2", "LN3",  "IWAI", "GUMBEL",
                                               "G-CHOW", "PT3", "LPT3", "ET3"};
  return k >= 1 && k <= kNumDist ? kNames[k - 1] : "?";
}

std::string report_number(float v, int d) {
  std::string field;
  format_real(field, v, 48, d);
  const size_t lead = field.find_first_not_of(' ');
  return lead == std::string::npos ? field : field.substr(lead);
}

}  // namespace freqan
