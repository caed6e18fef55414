// Sample statistics: the sort, powers and logarithms of the sample with
// their totals and means, the standard deviations and skewness coefficients,
// and, at their fixed points, the steps of single methods whose columns the
// data-analysis table prints.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "dist/dist.h"
#include "stats/stats.h"

namespace freqan {
namespace {

// Descending order.  The exchange sort of the original design leaves equal
// values where they cannot be told apart (a sample holds positive finite
// values, so equal values have equal bits): any sort into descending order
// gives the same table, and this one takes n log n comparisons, not n^2/2.
void sort_descending(Table<float, kMaxData>& x, int n) {
  if (n < 2) return;
  float* first = &x(1);
  std::sort(first, &x(n) + 1, std::greater<float>());
}

// The cubes and their total are the first values to leave single precision
// for a large observation.
void require_finite(const Workspace& ws, float v, const char* what, float x) {
  if (!std::isfinite(v)) {
    data_fault(
        ws, std::string(what) + " is too large for single precision (at the value " + num(x) + ")");
  }
}

// Squares, cubes and logarithms of every value with the six column totals,
// largest value first, each addition rounded.
void powers_and_totals(Workspace& ws, int n) {
  Analy& an = ws.analy;
  float tx = 0.0f, tx2 = 0.0f, tx3 = 0.0f, tlx = 0.0f, tlx2 = 0.0f, tlx3 = 0.0f;
  for (int i = 1; i <= n; ++i) {
    const ext x = an.X(i);
    const float x3 = st(x * x * x);
    require_finite(ws, x3, "the cube X**3", an.X(i));
    an.X2(i) = st(x * x);
    an.X3(i) = x3;
    an.LX(i) = flog10(an.X(i));  // of the float: the faster way, the same result
    const ext lx = an.LX(i);
    an.LX2(i) = st(lx * lx);
    an.LX3(i) = st(lx * lx * lx);
    tx = st(x + ext(tx));
    tx2 = st(ext(an.X2(i)) + ext(tx2));
    tx3 = st(ext(an.X3(i)) + ext(tx3));
    require_finite(ws, tx3, "the total of the cubes TX3", an.X(i));
    tlx = st(ext(an.LX(i)) + ext(tlx));
    tlx2 = st(ext(an.LX2(i)) + ext(tlx2));
    tlx3 = st(ext(an.LX3(i)) + ext(tlx3));
  }
  an.TX = tx, an.TX2 = tx2, an.TX3 = tx3;
  an.TLX = tlx, an.TLX2 = tlx2, an.TLX3 = tlx3;
}

void means(Workspace& ws, int n) {
  Analy& an = ws.analy;
  const ext dn = n;
  ws.param.SM1 = st(ext(an.TX) / dn);
  an.XM2 = st(ext(an.TX2) / dn);
  an.XM3 = st(ext(an.TX3) / dn);
  ws.param.SM4 = st(ext(an.TLX) / dn);
  an.LXM2 = st(ext(an.TLX2) / dn);
  an.LXM3 = st(ext(an.TLX3) / dn);
}

// (mean of squares - square of the mean)^0.5, the difference rounded.  When
// it is zero or negative the values cannot be told apart in single precision.
float divisor_n_deviation(const Workspace& ws, float m2, float m1, const char* of, const char* expr,
                          const char* consequence) {
  const float diff = st(ext(m2) - ext(m1) * ext(m1));
  if (!(diff > 0.0f)) {
    data_fault(ws, std::string(of) + " do not vary, or vary too little for single precision (" +
                       expr + " = " + sci(diff) + " after rounding): " + consequence);
  }
  return rpow(diff, 0.5L);
}

void standard_deviations(Workspace& ws, int n) {
  Param& p = ws.param;
  const Analy& an = ws.analy;
  p.SD1 = divisor_n_deviation(ws, an.XM2, p.SM1, "its values", "XM2 - SM1**2",
                              "the standard deviation is 0, so the skewness is undefined");
  p.SD2 = st(ext(ratio_root(n, n - 1, true)) * ext(p.SD1));
  const float s =
      divisor_n_deviation(ws, an.LXM2, p.SM4, "the logarithms of its values", "LXM2 - SM4**2",
                          "SLD2 is 0, so the skewness of the logarithms is undefined");
  p.SLD2 = st(ext(ratio_root(n, n - 1, false)) * ext(s));
}

// Skewness coefficient from the totals: the bracket is the sum of
// (x - mean)**3, the divisors are exact integer products.
float skewness(int n, float total3, float total2, float mean, float sd) {
  const ext mean3 = ext(mean) * mean * mean;
  const float m =
      st(ext(n) * ((ext(total3) - (ext(mean) * ext(total2)) * 3.0L) + ext(2 * n) * mean3) /
         ext((n - 1) * (n - 2)));
  return st(ext(m) / (ext(sd) * ext(sd) * ext(sd)));
}

// No sample of N values has a skewness coefficient beyond sqrt(N) in size
// (one outlier among equal values reaches it).  A larger one comes from
// values that single precision cannot tell apart, whose spread is rounding
// noise: the later methods would divide by zero or overflow.
float checked_skewness(const Workspace& ws, int n, float cs, const char* name) {
  if (!std::isfinite(cs)) {
    data_fault(ws, std::string("the skewness ") + name + " is too large for single precision");
  }
  const ext limit = 1.1L * sqrtl(ext(n));
  if (fabsl(ext(cs)) > limit) {
    data_fault(ws, std::string("its values vary too little for single precision: the skewness ") +
                       name + " = " + sci(cs) + " exceeds the largest a sample of " +
                       std::to_string(n) + " values can have (" + num(st(sqrtl(ext(n)))) + ")");
  }
  return cs;
}

void skewness_coefficients(Workspace& ws, int n) {
  Param& p = ws.param;
  const Analy& an = ws.analy;
  p.CSX = checked_skewness(ws, n, skewness(n, an.TX3, an.TX2, p.SM1, p.SD2), "CSX");
  et3_range_flag(ws);
  p.CSL = checked_skewness(ws, n, skewness(n, an.TLX3, an.TLX2, p.SM4, p.SLD2), "CSL");
}

}  // namespace

void compute_statistics(Workspace& ws, int n) {
  sort_descending(ws.analy.X, n);
  powers_and_totals(ws, n);
  means(ws, n);
  standard_deviations(ws, n);
  skewness_coefficients(ws, n);
  ln3_lower_bound(ws, n);
  ln3_log_moments(ws, n);
  iwai_constant(ws, n);
  iwai_log_moments(ws, n);
}

}  // namespace freqan
