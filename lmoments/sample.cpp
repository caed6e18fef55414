// Sample L-moments (Hosking and Wallis 1997, sec. 2.5), formed without
// cancellation (see lmoments.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lmoments/lmoments.h"

namespace freqan::lmoments {
namespace {

using R = long double;

// Coefficients p*_(r,k) of the shifted Legendre polynomials P*_r(u) = sum_k p*_(r,k) u^k.
constexpr int kLegendre[5][5] = {{1, 0, 0, 0, 0},
                                 {-1, 2, 0, 0, 0},
                                 {1, -6, 6, 0, 0},
                                 {-1, 12, -30, 20, 0},
                                 {1, -20, 90, -140, 70}};

// lambda_(r+1), r = 1..4, from the unbiased PWMs of the centred sorted values y:
//   lambda_(r+1) = sum_J N_r(J) y_J / (n M...(M-r+1)),  M = n - 1, J = j - 1,
//   N_r(J) = sum_k p*_(r,k) J...(J-k+1) (M-k)...(M-r+1),
// integers that sum to zero over J.  W holds them exactly: double up to
// n = 2000 (below 2^53), long double up to about 2e4; the sums are long double.
template <class W>
void unbiased_lambdas(const std::vector<double>& y, int rmax, R* lambda) {
  const int n = static_cast<int>(y.size());
  const W m = n - 1;
  // c[r][k] = p*_(r,k) (M-k)...(M-r+1).
  W c[5][5] = {};
  for (int r = 1; r <= 4; ++r)
    for (int k = 0; k <= r; ++k) {
      W v = kLegendre[r][k];
      for (int i = k; i < r; ++i) v *= m - i;
      c[r][k] = v;
    }
  R s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  for (int j = 0; j < n; ++j) {
    const W f1 = j, f2 = f1 * (j - 1), f3 = f2 * (j - 2), f4 = f3 * (j - 3);
    const R v = y[j];
    s1 += R(c[1][0] + c[1][1] * f1) * v;
    s2 += R(c[2][0] + c[2][1] * f1 + c[2][2] * f2) * v;
    s3 += R(c[3][0] + c[3][1] * f1 + c[3][2] * f2 + c[3][3] * f3) * v;
    s4 += R(c[4][0] + c[4][1] * f1 + c[4][2] * f2 + c[4][3] * f3 + c[4][4] * f4) * v;
  }
  const R sums[5] = {0, s1, s2, s3, s4};
  for (int r = 1; r <= rmax; ++r) {
    R d = n;
    for (int i = 0; i < r; ++i) d *= R(m) - i;
    lambda[r] = sums[r] / d;
  }
}

// The same from plotting-position PWMs: lambda_(r+1) = n^-1 sum_j P*_r(p_j) x_(j),
// P*_r(p) = P_r(2p - 1) by the Legendre recurrence; the centre c enters
// through c n^-1 sum_j P*_r(p_j), which these estimates do not cancel.
void plotting_lambdas(const std::vector<double>& y, double c, double a, double b, int rmax,
                      R* lambda) {
  const int n = static_cast<int>(y.size());
  R sum[5] = {}, weight[5] = {};
  for (int j = 0; j < n; ++j) {
    const R t = 2 * ((j + 1 + R(a)) / (n + R(b))) - 1;
    R p[5];
    p[0] = 1;
    p[1] = t;
    for (int r = 1; r < 4; ++r) p[r + 1] = ((2 * r + 1) * t * p[r] - r * p[r - 1]) / (r + 1);
    for (int r = 1; r <= rmax; ++r) {
      sum[r] += p[r] * y[j];
      weight[r] += p[r];
    }
  }
  for (int r = 1; r <= rmax; ++r) lambda[r] = (sum[r] + c * weight[r]) / n;
}

// a, b in ascending order.
void order(double& a, double& b) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  a = lo;
  b = hi;
}

// The sorted a[0..na) and b[0..nb) into out, each step taking the smaller.
void merge(const double* a, size_t na, const double* b, size_t nb, double* out) {
  size_t i = 0, j = 0, k = 0;
  while (i < na && j < nb) {
    const bool from_b = b[j] < a[i];
    out[k++] = from_b ? b[j] : a[i];
    j += from_b;
    i += !from_b;
  }
  while (i < na) out[k++] = a[i++];
  while (j < nb) out[k++] = b[j++];
}

std::string needs(const char* ratio, int count, int n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s needs at least %d values; the sample has %d", ratio, count, n);
  return buf;
}

}  // namespace

void sort_finite(std::span<double> y) {
  constexpr size_t kMerged = 256;
  const size_t n = y.size();
  if (n > kMerged || std::any_of(y.begin(), y.end(), [](double v) { return v == 0; })) {
    std::sort(y.begin(), y.end());
    return;
  }
  // Runs of four by the five-comparator network, the last short run by
  // insertion, then merges of runs of 4, 8, 16, ...
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    order(y[i], y[i + 1]);
    order(y[i + 2], y[i + 3]);
    order(y[i], y[i + 2]);
    order(y[i + 1], y[i + 3]);
    order(y[i + 1], y[i + 2]);
  }
  for (size_t k = i + 1; k < n; ++k)
    for (size_t m = k; m > i && y[m] < y[m - 1]; --m) std::swap(y[m], y[m - 1]);
  double buffer[kMerged];
  double *from = y.data(), *to = buffer;
  for (size_t width = 4; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      merge(from + lo, mid - lo, from + mid, hi - mid, to + lo);
    }
    std::swap(from, to);
  }
  if (from != y.data()) std::copy(from, from + n, y.data());
}

SampleLMoments sample(std::span<const double> x, const Options& options) {
  SampleLMoments s;
  s.n = static_cast<int>(x.size());
  if (x.empty()) {
    s.notices.push_back("the sample is empty");
    return s;
  }
  for (double v : x)
    if (!std::isfinite(v)) {
      s.notices.push_back("the sample holds a value that is not a finite number");
      return s;
    }
  std::vector<double> y(x.begin(), x.end());
  sort_finite(y);
  const int n = s.n;
  const double c = y[n / 2];
  R total = 0;
  for (double& v : y) {
    v -= c;
    total += v;
  }
  const double l1 = static_cast<double>(c + total / n);
  if (!std::isfinite(l1)) {
    s.notices.push_back("the values are too large for their mean to be formed");
    return s;
  }
  s.l1 = l1;
  const int rmax = std::min(4, n - 1);
  if (rmax < 1) {
    s.notices.push_back(needs("l2", 2, n));
    return s;
  }
  R lambda[5] = {};
  if (options.pwm == Pwm::unbiased && n <= 2000)
    unbiased_lambdas<double>(y, rmax, lambda);
  else if (options.pwm == Pwm::unbiased)
    unbiased_lambdas<R>(y, rmax, lambda);
  else
    plotting_lambdas(y, c, options.a, options.b, rmax, lambda);
  const double l2 = static_cast<double>(lambda[1]);
  if (!std::isfinite(l2)) {
    s.notices.push_back("the spread of the values is too large for l2 to be formed");
    return s;
  }
  s.l2 = l2;
  if (l1 != 0)
    s.t = l2 / l1;
  else
    s.notices.push_back("the mean is zero: the L-CV t = l2/l1 is not defined");
  if (!(l2 > 0)) {
    s.notices.push_back(l2 == 0
                            ? "all values are equal: the L-moment ratios t3, t4, t5 are not defined"
                            : "l2 is not positive: the L-moment ratios t3, t4, t5 are not defined");
    return s;
  }
  std::optional<double>* ratio[5] = {nullptr, nullptr, &s.t3, &s.t4, &s.t5};
  for (int r = 2; r <= 4; ++r) {
    if (r <= rmax)
      *ratio[r] = static_cast<double>(lambda[r] / lambda[1]);
    else
      s.notices.push_back(needs(r == 2 ? "t3" : r == 3 ? "t4" : "t5", r + 1, n));
  }
  return s;
}

}  // namespace freqan::lmoments
