// Domain checks and message helpers shared by the methods.
#include <cmath>
#include <cstdio>
#include <string>

#include "dist/dist.h"

namespace freqan {

std::string sci(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1E", static_cast<double>(v));
  return buf;
}

std::string num(float v) { return number_text(v); }

float ratio_root(int num, int den, bool round_quotient) {
  const ext q = ext(num) / ext(den);
  return rpow(round_quotient ? ext(st(q)) : q, 0.5L);
}

void shifted_log_columns(const Workspace& ws, int n, float offset, const ShiftedColumns& c,
                         const char* what, const char* name, float value) {
  const Analy& an = ws.analy;
  float t = 0.0f, tl = 0.0f, tl2 = 0.0f;
  for (int j = 1; j <= n; ++j) {
    // X - A is formed as X + (-A): negation is exact, the sum rounds alike.
    const float xs = st(ext(an.X(j)) + ext(offset));
    if (!(xs > 0.0f)) {
      data_fault(ws, std::string(what) + " = " + num(xs) + " (X = " + num(an.X(j)) + ", " + name +
                         " = " + num(value) + ") is not positive and has no logarithm");
    }
    c.x(j) = xs;
    c.lx(j) = flog10(xs);
    c.lx2(j) = st(ext(c.lx(j)) * ext(c.lx(j)));
    t = st(ext(c.x(j)) + ext(t));
    tl = st(ext(c.lx(j)) + ext(tl));
    tl2 = st(ext(c.lx2(j)) + ext(tl2));
  }
  c.total = t;
  c.ltotal = tl;
  c.ltotal2 = tl2;
  c.mean = st(ext(t) / ext(n));
  c.lmean = st(ext(tl) / ext(n));
  c.lmean2 = st(ext(tl2) / ext(n));
}

float spread_root(const Workspace& ws, float diff, const char* what, const char* expr) {
  // A difference of two rounded means: for values that single precision can
  // hardly tell apart it can come out zero or slightly negative.
  if (!(diff > 0.0f)) {
    data_fault(ws, std::string("the spread of ") + what + " is zero or negative after rounding (" +
                       expr + " = " + sci(diff) + ")");
  }
  return rpow(diff, 0.5L);
}

float power_of_ten_quantile(const Workspace& ws, float xl, float offset, const char* method,
                            const char* log_name, int i) {
  const float p = rpow10(xl);
  const float xp = st(ext(p) + ext(offset));
  if (!std::isfinite(xp)) {
    data_fault(ws, std::string("the ") + method + " quantile of return period " +
                       std::to_string(ws.FREQ(i)) + " is too large for single precision (10**" +
                       log_name + " with " + log_name + " = " + num(xl) + ")");
  }
  return xp;
}

}  // namespace freqan
