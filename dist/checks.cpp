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

std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}

float ratio_root(int num, int den, bool round_quotient) {
  const ext q = ext(num) / ext(den);
  return rpow(round_quotient ? ext(st(q)) : q, 0.5L);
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
  const float p = rpow(10.0L, xl);
  const float xp = st(ext(p) + ext(offset));
  if (!std::isfinite(xp)) {
    data_fault(ws, std::string("the ") + method + " quantile of return period " +
                       std::to_string(ws.FREQ(i)) + " is too large for single precision (10**" +
                       log_name + " with " + log_name + " = " + num(xl) + ")");
  }
  return xp;
}

}  // namespace freqan
