// Sites of a region: their L-moments, the regional averages, the
// discordancy measure and the dispersions behind the heterogeneity measures.
#include <cmath>
#include <cstdio>

#include "lmoments/lmoments.h"
#include "regional/regional.h"

namespace freqan::regional {
namespace {

using Vec3 = std::array<double, 3>;

Vec3 u_of(const Site& s) { return {s.t, s.t3, s.t4}; }

// The lower Cholesky factor of the symmetric 3 x 3 matrix a; false when a
// pivot falls below 1e-12 of its diagonal element (A singular to rounding:
// the sites lie on a plane, a line or a point of the t-t3-t4 space).
bool cholesky(const std::array<Vec3, 3>& a, std::array<Vec3, 3>& l) {
  for (int j = 0; j < 3; ++j) {
    double d = a[j][j];
    for (int k = 0; k < j; ++k) d -= l[j][k] * l[j][k];
    if (!(d > 1e-12 * a[j][j])) return false;
    l[j][j] = std::sqrt(d);
    for (int i = j + 1; i < 3; ++i) {
      double s = a[i][j];
      for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      l[i][j] = s / l[j][j];
    }
    for (int i = 0; i < j; ++i) l[i][j] = 0;
  }
  return true;
}

// x^T A^-1 x = |L^-1 x|^2 by forward substitution.
double quadratic_form(const std::array<Vec3, 3>& l, const Vec3& x) {
  Vec3 y{};
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    double s = x[i];
    for (int k = 0; k < i; ++k) s -= l[i][k] * y[k];
    y[i] = s / l[i][i];
    sum += y[i] * y[i];
  }
  return sum;
}

std::string site_name(const Site& s) { return results::data_set_name(s.index, s.title); }

std::string number(const char* pattern, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}

}  // namespace

std::optional<Site> site_of(int index, std::string title, std::span<const double> x,
                            std::string& why) {
  if (x.empty()) {
    why = "it has no values";
    return std::nullopt;
  }
  const lmoments::SampleLMoments s = lmoments::sample(x);
  if (!s.l1 || !s.t || !s.t3 || !s.t4) {
    why = s.notices.empty() ? "its L-moment ratios cannot be formed" : s.notices.front();
    return std::nullopt;
  }
  // The index flood scales the site to the regional curve: a mean that is
  // not positive cannot (sec. 1.2).
  if (!(*s.l1 > 0)) {
    why = "its mean " + number("%.6g", *s.l1) + " is not positive, so it cannot be the index flood";
    return std::nullopt;
  }
  return Site{index, std::move(title), s.n, *s.l1, *s.t, *s.t3, *s.t4, s.t5};
}

Ratios regional_ratios(std::span<const Site> sites) {
  Ratios r;
  double w = 0, w5 = 0, t5 = 0;
  for (const Site& s : sites) {
    w += s.n;
    r.t += s.n * s.t;
    r.t3 += s.n * s.t3;
    r.t4 += s.n * s.t4;
    if (s.t5) {
      w5 += s.n;
      t5 += s.n * *s.t5;
    }
  }
  if (w > 0) {
    r.t /= w;
    r.t3 /= w;
    r.t4 /= w;
  }
  if (w5 > 0) r.t5 = t5 / w5;
  return r;
}

std::optional<double> discordancy_critical(int sites) {
  static constexpr double kTable31[] = {1.333, 1.648, 1.917, 2.140, 2.329,
                                        2.491, 2.632, 2.757, 2.869, 2.971};
  if (sites < 5) return std::nullopt;
  if (sites >= 15) return 3.0;
  return kTable31[sites - 5];
}

Discordancy discordancy(std::span<const Site> sites) {
  Discordancy out;
  const int n = static_cast<int>(sites.size());
  out.critical = discordancy_critical(n);
  out.discordant.assign(n, false);
  if (n == 0) return out;
  if (n < 5)
    out.notices.push_back("with " + std::to_string(n) + " site" + (n == 1 ? "" : "s") +
                          " the discordancy measure is uninformative (it needs 5 or more sites)" +
                          (n <= 3 ? "; for 3 or fewer it is 1 at every site by definition" : ""));
  if (n <= 3) {
    out.d.assign(n, 1.0);
    return out;
  }
  // The unweighted mean of the u_i and the sum of squares and products A.
  Vec3 mean{};
  for (const Site& s : sites)
    for (int k = 0; k < 3; ++k) mean[k] += u_of(s)[k] / n;
  std::array<Vec3, 3> a{};
  for (const Site& s : sites) {
    const Vec3 u = u_of(s);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] += (u[i] - mean[i]) * (u[j] - mean[j]);
  }
  std::array<Vec3, 3> l{};
  if (!cholesky(a, l)) {
    out.d.assign(n, std::nullopt);
    out.notices.push_back(
        "the discordancy measure cannot be formed: the sites' (t, t3, t4) lie on a plane or a "
        "line (or coincide), so their matrix of sums of squares is singular");
    return out;
  }
  for (const Site& s : sites) {
    const Vec3 u = u_of(s);
    const Vec3 dev{u[0] - mean[0], u[1] - mean[1], u[2] - mean[2]};
    out.d.push_back(n / 3.0 * quadratic_form(l, dev));  // sec. 3.2.3
  }
  if (!out.critical) return out;
  for (int i = 0; i < n; ++i)
    if (*out.d[i] >= *out.critical) {
      out.discordant[i] = true;
      out.notices.push_back(
          site_name(sites[i]) + " is discordant: D = " + number("%.2f", *out.d[i]) +
          ", critical value " + number("%.3f", *out.critical) + " for " + std::to_string(n) +
          " sites (its L-moment ratios stand apart from the region's)");
    }
  return out;
}

Dispersion dispersion(std::span<const Site> sites, const Ratios& r) {
  Dispersion v;
  double w = 0;
  for (const Site& s : sites) {
    const double dt = s.t - r.t, d3 = s.t3 - r.t3, d4 = s.t4 - r.t4;
    w += s.n;
    v.v1 += s.n * dt * dt;
    v.v2 += s.n * std::hypot(dt, d3);
    v.v3 += s.n * std::hypot(d3, d4);
  }
  if (w > 0) v = {std::sqrt(v.v1 / w), v.v2 / w, v.v3 / w};
  return v;
}

}  // namespace freqan::regional
