// The plotting positions and the three statistics.
#include <algorithm>
#include <cmath>

#include "fitcheck/internal.h"

namespace freqan::fitcheck {

std::string_view position_name(Position p) {
  switch (p) {
    case Position::Gringorten:
      return "Gringorten";
    case Position::Blom:
      return "Blom";
    case Position::Cunnane:
      break;
  }
  return "Cunnane";
}

double position_offset(Position p) {
  switch (p) {
    case Position::Gringorten:
      return 0.44;
    case Position::Blom:
      return 0.375;
    case Position::Cunnane:
      break;
  }
  return 0.4;
}

Position position_of(std::string_view name) {
  for (std::string_view g : {"GUMBEL", "G-CHOW", "GUM", "GEV"})
    if (name == g) return Position::Gringorten;
  // IWAI is a three-parameter lognormal and GNO Hosking's lognormal.
  for (std::string_view b : {"NORMAL", "LN2", "LN3", "IWAI", "NOR", "GNO"})
    if (name == b) return Position::Blom;
  return Position::Cunnane;
}

Model model(const laws::Law& law) {
  return Model{law.name, law.nparams, law.quantile, law.cdf, position_of(law.name)};
}

namespace detail {

void Raw::compute(const Model& m, laws::Params theta, std::span<const double> sorted,
                  Workspace& w) {
  const size_t n = sorted.size();
  const double dn = static_cast<double>(n);
  w.f.resize(n);
  ks_ok = ad_ok = ppcc_ok = true;
  ks = 0;
  for (size_t i = 0; i < n; ++i) {
    const double f = m.cdf(theta, sorted[i]);
    w.f[i] = f;
    if (!(f >= 0 && f <= 1)) {
      ks_ok = ad_ok = false;
      continue;
    }
    if (f == 0 || f == 1) ad_ok = false;
    ks = std::max({ks, f - static_cast<double>(i) / dn, static_cast<double>(i + 1) / dn - f});
  }
  // A^2 = -n - n^-1 sum (2i - 1)[ln F_i + ln(1 - F_(n+1-i))]; log1p keeps the
  // digits of 1 - F where F is small.
  ad = INFINITY;
  if (ad_ok) {
    long double sum = 0;
    for (size_t i = 0; i < n; ++i)
      sum += (2.0L * i + 1) * (std::log(w.f[i]) + std::log1p(-w.f[n - 1 - i]));
    ad = static_cast<double>(-static_cast<long double>(n) - sum / n);
  }
  ppcc = correlation(m, theta, sorted, w, ppcc_ok);
}

// r between the order statistics and the law's quantiles at the plotting
// positions p_i = (i - a)/(n + 1 - 2a), q_i = 1 - p_i formed exactly as
// (n + 1 - a - i)/(n + 1 - 2a).
double Raw::correlation(const Model& m, laws::Params theta, std::span<const double> sorted,
                        Workspace& w, bool& ok) {
  const size_t n = sorted.size();
  const double a = position_offset(m.position);
  const double den = static_cast<double>(n) + 1 - 2 * a;
  w.q.resize(n);
  long double mx = 0, mq = 0;
  for (size_t i = 0; i < n; ++i) {
    const double i1 = static_cast<double>(i + 1);
    const double v = m.quantile(theta, (i1 - a) / den, (static_cast<double>(n) + 1 - a - i1) / den);
    if (!std::isfinite(v)) {
      ok = false;
      return NAN;
    }
    w.q[i] = v;
    mx += sorted[i];
    mq += v;
  }
  mx /= n;
  mq /= n;
  long double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    const long double dx = sorted[i] - mx, dy = w.q[i] - mq;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  if (!(sxx > 0 && syy > 0)) {
    ok = false;
    return NAN;
  }
  ok = true;
  return static_cast<double>(sxy / std::sqrt(sxx * syy));
}

}  // namespace detail

Statistics statistics(const Model& m, laws::Params theta, std::span<const double> sorted) {
  Statistics s;
  detail::Workspace w;
  detail::Raw raw;
  raw.compute(m, theta, sorted, w);
  if (raw.ks_ok)
    s.ks = raw.ks;
  else
    s.notices.push_back(
        "the fitted distribution function cannot be evaluated at every value, "
        "so neither the K-S nor the Anderson-Darling statistic is given");
  if (raw.ad_ok)
    s.ad = raw.ad;
  else if (raw.ks_ok)
    s.notices.push_back(
        "an observation lies outside the fitted law's support (probability 0 or 1), so the "
        "Anderson-Darling statistic is not available");
  if (raw.ppcc_ok)
    s.ppcc = raw.ppcc;
  else
    s.notices.push_back(
        "the probability-plot correlation is not available (a quantile of the fitted law at a "
        "plotting position is not finite, or the sample is constant)");
  return s;
}

}  // namespace freqan::fitcheck
