// Trend and change point: the Mann-Kendall test and Sen's slope over the
// values' times, Pettitt's test on the ranks of the values in time order.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "laws/special.h"
#include "screening/internal.h"

namespace freqan::screening {
namespace {

int sign(double d) { return (d > 0) - (d < 0); }

// Over the groups of equal values, of sizes u (Kendall 1975, ch. 4): the sums
// of u(u - 1)(2u + 5), u(u - 1)(u - 2) and u(u - 1).
struct Ties {
  int64_t variance = 0, cubic = 0, pairs = 0;
};
Ties ties_of(std::span<const double> x) {
  std::vector<double> v(x.begin(), x.end());
  std::sort(v.begin(), v.end());
  Ties total;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j < v.size() && v[j] == v[i]) ++j;
    const int64_t u = static_cast<int64_t>(j - i);
    total.variance += u * (u - 1) * (2 * u + 5);
    total.cubic += u * (u - 1) * (u - 2);
    total.pairs += u * (u - 1);
    i = j;
  }
  return total;
}

// The times, or the positions 1..n when none are given.
std::vector<double> times_or_positions(std::span<const double> t, size_t n) {
  if (!t.empty()) return {t.begin(), t.end()};
  std::vector<double> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<double>(i + 1);
  return p;
}

// The values of the sorted `slopes` at the ranks r (1-based, within 1..N),
// each read between the order statistics around it.  The lowest and the
// highest order statistic needed are selected first, then the others within
// the part between them; one right after the last selected is the least of
// the part above it.
std::vector<double> at_ranks(std::vector<double>& slopes, std::span<const double> ranks) {
  std::vector<size_t> needed;  // 0-based order statistics
  for (double r : ranks) {
    const size_t i = static_cast<size_t>(std::floor(r)) - 1;
    needed.push_back(i);
    if (r > std::floor(r)) needed.push_back(i + 1);
  }
  std::sort(needed.begin(), needed.end());
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  // [lo, hi) holds the order statistics lo..hi - 1 in some order.
  auto select = [&](size_t lo, size_t i, size_t hi) {
    const auto b = slopes.begin();
    if (i == lo)
      std::iter_swap(b + static_cast<std::ptrdiff_t>(lo),
                     std::min_element(b + static_cast<std::ptrdiff_t>(lo),
                                      b + static_cast<std::ptrdiff_t>(hi)));
    else
      std::nth_element(b + static_cast<std::ptrdiff_t>(lo), b + static_cast<std::ptrdiff_t>(i),
                       b + static_cast<std::ptrdiff_t>(hi));
    return slopes[i];
  };
  std::vector<double> value(needed.size());
  const size_t last = needed.size() - 1;
  size_t to = slopes.size();
  value[0] = select(0, needed[0], to);
  size_t from = needed[0] + 1;
  if (last > 0) {
    value[last] = select(from, needed[last], to);
    to = needed[last];
  }
  for (size_t k = 1; k < last; ++k) {
    value[k] = select(from, needed[k], to);
    from = needed[k] + 1;
  }
  auto stat = [&](size_t i) {
    return value[std::lower_bound(needed.begin(), needed.end(), i) - needed.begin()];
  };
  std::vector<double> out;
  for (double r : ranks) {
    const double fl = std::floor(r);
    const size_t i = static_cast<size_t>(fl) - 1;
    out.push_back(r > fl ? stat(i) + (r - fl) * (stat(i + 1) - stat(i)) : stat(i));
  }
  return out;
}

std::optional<double> finite(double v) {
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

MannKendall mann_kendall(std::span<const double> x, std::span<const double> times,
                         Notices& notices) {
  if (!times.empty() && times.size() != x.size())
    throw std::invalid_argument("mann_kendall: times must be one per value, or none");
  MannKendall mk;
  const std::vector<double> t = times_or_positions(times, x.size());
  const int64_t n = static_cast<int64_t>(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = i + 1; j < x.size(); ++j) mk.S += sign(t[j] - t[i]) * sign(x[j] - x[i]);
  // Kendall (1975, ch. 4): the variance of S with ties in both rankings.
  const Ties u = ties_of(x), v = ties_of(t);
  const double nd = static_cast<double>(n);
  mk.var_S = static_cast<double>(n * (n - 1) * (2 * n + 5) - u.variance - v.variance) / 18.0;
  if (n > 2)
    mk.var_S += static_cast<double>(u.cubic) * static_cast<double>(v.cubic) /
                    (9 * nd * (nd - 1) * (nd - 2)) +
                static_cast<double>(u.pairs) * static_cast<double>(v.pairs) / (2 * nd * (nd - 1));
  // tau-b (Kendall 1975, ch. 3): the pairs tied in value or in time left out
  // of each ranking's count of pairs.
  const double n0 = nd * (nd - 1) / 2, n1 = static_cast<double>(u.pairs) / 2,
               n2 = static_cast<double>(v.pairs) / 2;
  const double denominator = std::sqrt((n0 - n1) * (n0 - n2));
  mk.tau = denominator > 0 ? static_cast<double>(mk.S) / denominator : 0.0;
  if (!(mk.var_S > 0)) {
    mk.var_S = 0;
    notices.push_back(u.pairs == n * (n - 1)
                          ? "Mann-Kendall: all values are equal, so the trend test has no p-value"
                          : "Mann-Kendall: all times are equal, so the trend test has no p-value");
    return mk;
  }
  // Continuity correction of the normal score (Kendall 1975, ch. 4).
  const double s = static_cast<double>(mk.S);
  const double z = mk.S > 0   ? (s - 1) / std::sqrt(mk.var_S)
                   : mk.S < 0 ? (s + 1) / std::sqrt(mk.var_S)
                              : 0.0;
  mk.z = z;
  mk.p_value = two_sided_p(z);
  return mk;
}

MannKendall mann_kendall(std::span<const double> x, Notices& notices) {
  return mann_kendall(x, {}, notices);
}

SenSlope sen_slope(std::span<const double> x, double var_S, Notices& notices) {
  return sen_slope(x, {}, var_S, "step", notices);
}

SenSlope sen_slope(std::span<const double> x, std::span<const double> times, double var_S,
                   std::string per, Notices& notices) {
  if (!times.empty() && times.size() != x.size())
    throw std::invalid_argument("sen_slope: times must be one per value, or none");
  // Slopes of the scaled values: no difference can overflow.
  const Scaled s = scaled(x);
  const std::vector<double> t = times_or_positions(times, x.size());
  const size_t n = x.size();
  std::vector<double> slopes;
  slopes.reserve(n * (n - 1) / 2);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (t[j] != t[i]) slopes.push_back((s.y[j] - s.y[i]) / (t[j] - t[i]));
  SenSlope out;
  out.per = std::move(per);
  if (slopes.empty()) {
    notices.push_back("Sen's slope: every value has the same time, so there is no slope");
    return out;
  }
  const double count = static_cast<double>(slopes.size());
  // Gilbert (1987, sec. 16.5): the ranks of the 95% limits.
  const double c = laws::normal_quantile(0.975, 0.025) * std::sqrt(var_S);
  const double m1 = (count - c) / 2, m2 = (count + c) / 2;
  const bool limits = m1 >= 1 && m2 + 1 <= count;
  // The median is the value at rank (N' + 1)/2 read as above: the middle
  // slope, or the mean of the middle two.  m1 <= (N' + 1)/2 <= m2 + 1.
  std::vector<double> ranks;
  if (limits)
    ranks = {m1, (count + 1) / 2, m2 + 1};
  else
    ranks = {(count + 1) / 2};
  const std::vector<double> v = at_ranks(slopes, ranks);
  auto back = [&](double y) { return finite(std::ldexp(y, s.exponent)); };
  if (limits) {
    out.lower = back(v[0]);
    out.slope = back(v[1]);
    out.upper = back(v[2]);
  } else {
    out.slope = back(v[0]);
    notices.push_back("Sen's slope: too few values for its 95% confidence limits");
  }
  if (!out.slope) notices.push_back("Sen's slope: the slope is too large to represent");
  return out;
}

Pettitt pettitt(std::span<const double> x, std::span<const std::string> labels, Notices& notices) {
  Pettitt pt;
  const size_t n = x.size();
  if (all_equal(x)) {
    notices.push_back("Pettitt: all values are equal, so there is no change point to test");
    return pt;
  }
  // U_t - U_{t-1} = sum over all j of sign(x_j - x_t): moving x_t from the
  // later part to the earlier one.
  int64_t u = 0;
  for (size_t t = 0; t + 1 < n; ++t) {
    int64_t v = 0;
    for (size_t j = 0; j < n; ++j) v += sign(x[j] - x[t]);
    u += v;
    if (std::llabs(u) > pt.U) {
      pt.U = std::llabs(u);
      pt.position = static_cast<int>(t + 1);
    }
  }
  if (pt.position) {
    pt.label = name_of(labels, static_cast<size_t>(*pt.position - 1));
  } else {
    notices.push_back("Pettitt: no position stands out as a change point (U = 0)");
  }
  // Pettitt (1979, sec. 2): the approximate two-sided p-value.
  const double nn = static_cast<double>(n), uu = static_cast<double>(pt.U);
  pt.p_value = std::min(1.0, 2 * std::exp(-6 * uu * uu / (nn * nn * nn + nn * nn)));
  return pt;
}

}  // namespace freqan::screening
