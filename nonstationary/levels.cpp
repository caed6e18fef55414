// Effective return levels with delta-method and profile-likelihood limits,
// and the probabilities of exceedance (Coles 2001, sections 3.3.3 and 6.3).
#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <cstdio>
#include <limits>

#include "nonstationary/density.h"
#include "nonstationary/internal.h"

namespace freqan::nonstationary {
namespace {

using detail::Eval;
using detail::Layout;
using detail::Mat;
using detail::Vec;

// Profile limits farther from the estimate than this many standard
// deviations of the sample count as not within reach.
constexpr double kReach = 1e4;
// After a Newton step this short (relative to the distance from the
// estimate) the root is within about its square.
constexpr double kStepTolerance = 1e-7;
// A profile level is maximised to a decrement of 1e-12 (the deviance to
// 2e-12, the limits to some 1e-12 standard errors).
constexpr double kProfileDecrement = 1e-12;
constexpr int kProfileIterations = 40;
constexpr int kContinuation = 5;

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

double growth_q(const Layout& l, const Vec& theta, double sv, density::Growth& g) {
  g = l.xi >= 0 ? density::growth(theta[l.xi], sv) : density::Growth{-sv, 0, 0};
  return g.q;
}

// The return level at tau and its gradient in theta:
//   z = mu0 + mu1 tau + exp(eta0 + eta1 tau) Q(xi, s).
double level_at(const Layout& l, const Vec& theta, double tau, double sv, Vec* grad) {
  density::Growth g;
  growth_q(l, theta, sv, g);
  const double sigma = std::exp(detail::log_scale_at(l, theta, tau));
  if (grad) {
    *grad = Vec{};
    (*grad)[l.mu0] = 1;
    if (l.mu1 >= 0) (*grad)[l.mu1] = tau;
    (*grad)[l.eta0] = sigma * g.q;
    if (l.eta1 >= 0) (*grad)[l.eta1] = tau * sigma * g.q;
    if (l.xi >= 0) (*grad)[l.xi] = sigma * g.dq;
  }
  return detail::location_at(l, theta, tau) + sigma * g.q;
}

// A maximum of the profile log-likelihood at level z: the nuisance nu (theta
// without mu0, which is eliminated by the level), the value, and the slope
// d l_p/dz = the mu0 score at the maximum (envelope theorem).
struct ProfileAt {
  double z = 0;
  Vec nu{};
  double value = 0, slope = 0;
  Vec dnu{};  // d nu/dz (implicit function theorem), for the next level's start
};

// The profile log-likelihood of the return level at tau (Coles 2001,
// section 3.3.3): mu0 = z - mu1 tau - exp(eta0 + eta1 tau) Q(xi, s), the
// other parameters maximised for each z.  mu0 is theta[0] in every layout.
class Profile {
 public:
  Profile(const Layout& l, const Sample& s, double tau, double sv)
      : l_(l), s_(s), tau_(tau), sv_(sv), k_(l.m - 1) {}

  std::optional<ProfileAt> start(const Vec& theta) const {
    ProfileAt p;
    p.z = level_at(l_, theta, tau_, sv_, nullptr);
    for (int a = 0; a < k_; ++a) p.nu[a] = theta[a + 1];
    return maximise(p.z, p.nu);
  }

  // The maximum at z from the point `from`, first from its tangent's
  // prediction, then from its nuisance; where both fail, z is approached
  // by continuation (the level halfway first).
  std::optional<ProfileAt> at(double z, const ProfileAt& from, int depth = kContinuation) const {
    Vec guess = from.nu;
    for (int a = 0; a < k_; ++a) guess[a] += (z - from.z) * from.dnu[a];
    if (auto p = maximise(z, guess)) return p;
    if (auto p = maximise(z, from.nu)) return p;
    if (depth == 0) return std::nullopt;
    const auto mid = at(0.5 * (z + from.z), from, depth - 1);
    if (!mid) return std::nullopt;
    return at(z, *mid, depth - 1);
  }

  // The full internal parameters at a profile point.
  Vec theta(double z, const Vec& nu) const {
    Vec d;
    Mat dd;
    return theta_of(z, nu, d, dd);
  }

 private:
  Vec theta_of(double z, const Vec& nu, Vec& d, Mat& dd) const {
    Vec theta{};
    for (int a = 0; a < k_; ++a) theta[a + 1] = nu[a];
    density::Growth g;
    growth_q(l_, theta, sv_, g);
    const double sq = std::exp(detail::log_scale_at(l_, theta, tau_));
    theta[0] = z - (l_.mu1 >= 0 ? theta[l_.mu1] * tau_ : 0.0) - sq * g.q;
    // d mu0/d theta and d2 mu0/d theta2 (full indices; row 0 unused).
    d = Vec{};
    dd = Mat{};
    if (l_.mu1 >= 0) d[l_.mu1] = -tau_;
    const std::array<int, 2> eta{l_.eta0, l_.eta1};
    const std::array<double, 2> coef{1.0, tau_};
    for (int a = 0; a < 2; ++a) {
      if (eta[a] < 0) continue;
      d[eta[a]] = -coef[a] * sq * g.q;
      for (int b = 0; b < 2; ++b)
        if (eta[b] >= 0) dd[eta[a]][eta[b]] = -coef[a] * coef[b] * sq * g.q;
      if (l_.xi >= 0) dd[eta[a]][l_.xi] = dd[l_.xi][eta[a]] = -coef[a] * sq * g.dq;
    }
    if (l_.xi >= 0) {
      d[l_.xi] = -sq * g.dq;
      dd[l_.xi][l_.xi] = -sq * g.d2q;
    }
    return theta;
  }

  // The log-likelihood in nu by the chain rule through mu0:
  //   g_nu = g_a + g_0 d_a,
  //   H_nu = H_ab + H_a0 d_b + d_a H_0b + H_00 d_a d_b + g_0 dd_ab.
  // With `cross`, also d g_nu/dz = H_a0 + H_00 d_a (mu0 moves one for one
  // with z).
  bool eval_nu(double z, const Vec& nu, Eval& out, double& slope, Vec* cross = nullptr) const {
    Vec d;
    Mat dd;
    const Vec theta = theta_of(z, nu, d, dd);
    Eval e;
    if (!std::isfinite(theta[0]) || !detail::evaluate(l_, s_, theta, e)) return false;
    out = Eval{};
    out.value = e.value;
    for (int a = 0; a < k_; ++a) {
      const int fa = a + 1;
      out.g[a] = e.g[fa] + e.g[0] * d[fa];
      for (int b = 0; b < k_; ++b) {
        const int fb = b + 1;
        out.h[a][b] = e.h[fa][fb] + e.h[fa][0] * d[fb] + d[fa] * e.h[0][fb] +
                      e.h[0][0] * d[fa] * d[fb] + e.g[0] * dd[fa][fb];
      }
    }
    slope = e.g[0];
    if (cross)
      for (int a = 0; a < k_; ++a) (*cross)[a] = e.h[a + 1][0] + e.h[0][0] * d[a + 1];
    return true;
  }

  std::optional<ProfileAt> maximise(double z, const Vec& nu) const {
    double slope = 0;
    const auto eval = [&](const Vec& v, Eval& e) { return eval_nu(z, v, e, slope); };
    const auto cap = [&](const Vec&, const Vec& dv) {
      Vec full{};
      for (int a = 0; a < k_; ++a) full[a + 1] = dv[a];
      return detail::step_cap(l_, s_, full);
    };
    const detail::Ascent a =
        detail::maximise(k_, nu, kProfileDecrement, kProfileIterations, eval, cap);
    if (!a.converged) return std::nullopt;
    Eval e;
    Vec cross;
    if (!eval_nu(z, a.theta, e, slope, &cross)) return std::nullopt;
    ProfileAt p{z, a.theta, a.e.value, slope, {}};
    Mat low;
    if (detail::cholesky(k_, detail::negated(k_, e.h), low))
      p.dnu = detail::cholesky_solve(k_, low, cross);
    return p;
  }

  const Layout& l_;
  const Sample& s_;
  double tau_, sv_;
  int k_;
};

// One profile limit in direction dir: the root of
// f(z) = 2 (l_max - l_p(z)) - crit, bracketed by stepping outward from the
// estimate (first to the quadratic approximation's limit, then by Newton
// steps, which pass the root where f is convex), then refined by Newton's
// method safeguarded by bisection (Press et al. 2007, section 9.4, rtsafe).
// f'(z) = -2 dl_p/dz is exact and free at every profile maximum.
struct LimitSearch {
  const Profile& profile;
  ProfileAt estimate;
  double lmax, crit, se;
  std::string why;

  double excess(const ProfileAt& p) const { return 2 * (lmax - p.value) - crit; }

  std::optional<double> find(double dir) {
    ProfileAt near = estimate;
    double near_f = -crit;
    double dist = std::sqrt(crit) * (se > 0 ? se : 0.5);
    double wall = std::numeric_limits<double>::infinity();
    for (int it = 0; it < 200; ++it) {
      if (dist > kReach) {
        why = "the profile likelihood stays above the cut-off up to " + number(kReach) +
              " standard deviations of the sample from the estimate";
        return std::nullopt;
      }
      const double near_dist = std::fabs(near.z - estimate.z);
      const auto p = profile.at(estimate.z + dir * dist, near);
      if (p && excess(*p) >= 0) return refine(near, near_f, *p, excess(*p));
      double next;
      if (p) {
        near = *p;
        near_f = excess(*p);
        const double rise = -2 * dir * p->slope;
        next = rise > 0 ? dist - near_f / rise : 4 * dist;
        if (std::fabs(next - dist) <= kStepTolerance * dist) return estimate.z + dir * next;
        next = std::clamp(next, (1 + kStepTolerance) * dist, 4 * dist);
      } else {
        wall = dist;
        next = 0.5 * (near_dist + wall);
      }
      if (next >= wall) next = 0.5 * (std::fabs(near.z - estimate.z) + wall);
      if (std::isfinite(wall) && wall - std::fabs(near.z - estimate.z) <= kStepTolerance * wall)
        break;
      dist = next;
    }
    why = "the profile likelihood could not be maximised before the cut-off";
    return std::nullopt;
  }

  std::optional<double> refine(ProfileAt lo, double lo_f, ProfileAt hi, double hi_f) {
    const double tol = kStepTolerance * std::fabs(hi.z - estimate.z);
    ProfileAt cur = hi_f < -lo_f || lo.z == estimate.z ? hi : lo;
    double f = cur.z == hi.z ? hi_f : lo_f;
    double last = std::numeric_limits<double>::infinity();
    for (int it = 0; it < 100; ++it) {
      double next = cur.z - f / (-2 * cur.slope);
      const bool inside = std::isfinite(next) && (next - lo.z) * (next - hi.z) < 0;
      if (!inside || std::fabs(next - cur.z) > 0.5 * last) next = 0.5 * (lo.z + hi.z);
      last = std::fabs(next - cur.z);
      if (last <= tol || std::fabs(hi.z - lo.z) <= tol) return next;
      const auto p = profile.at(next, cur);
      if (!p) {
        why = "the profile likelihood could not be maximised near the limit";
        return std::nullopt;
      }
      cur = *p;
      f = excess(cur);
      if (f < 0) {
        lo = cur;
        lo_f = f;
      } else {
        hi = cur;
        hi_f = f;
      }
    }
    return 0.5 * (lo.z + hi.z);
  }
};

std::string year_text(double year) { return number(year); }

}  // namespace

ReturnLevel return_level(const Model& m, std::span<const double> x, std::span<const double> t,
                         double at, int32_t return_period, double level, bool profile,
                         std::vector<std::string>& notices) {
  ReturnLevel r;
  r.year = at;
  r.return_period = return_period;
  const std::string what =
      "the " + std::to_string(return_period) + "-year level of " + year_text(at) + ": ";
  if (!m.converged) return r;
  if (return_period <= 1) {
    notices.push_back("no return level for return period " + std::to_string(return_period) +
                      ": a return period must exceed 1 year");
    return r;
  }
  std::string why;
  const auto s = make_sample(x, t, why);
  if (!s) return r;
  const Layout l = detail::layout(m.law, m.trend);
  const Vec theta = detail::internal_of(m, *s);
  const double tau = (at - s->time_origin) / s->time_scale;
  const double sv = density::tail_variate(return_period);
  Vec grad;
  const double z = level_at(l, theta, tau, sv, &grad);
  const double value = s->centre + s->spread * z;
  if (!std::isfinite(value)) {
    notices.push_back("no value for " + what + "it lies outside the doubles");
    return r;
  }
  r.value = value;
  Mat v;
  {
    // The covariance in internal parameters, from the reported one.
    const Vec j = detail::reported_slopes(l, *s, theta);
    for (int a = 0; a < l.m; ++a)
      for (int b = 0; b < l.m; ++b) v[a][b] = m.covariance[a][b] / (j[a] * j[b]);
  }
  double var = 0;
  for (int a = 0; a < l.m; ++a)
    for (int b = 0; b < l.m; ++b) var += grad[a] * v[a][b] * grad[b];
  const double se = var > 0 && std::isfinite(var) ? std::sqrt(var) : 0.0;
  if (se > 0 && std::isfinite(s->spread * se)) r.se = s->spread * se;
  if (!(level > 0 && level < 1)) return r;
  if (!profile) {
    // Delta method: value -+ z_{(1 + level)/2} se (Coles 2001, section 2.6.4).
    if (r.se) {
      const double q =
          boost::math::quantile(boost::math::normal_distribution<double>(), 0.5 + 0.5 * level);
      r.lower = *r.value - q * *r.se;
      r.upper = *r.value + q * *r.se;
    }
    return r;
  }
  r.profile = true;
  const double crit =
      boost::math::quantile(boost::math::chi_squared_distribution<double>(1), level);
  const Profile prof(l, *s, tau, sv);
  const auto est = prof.start(theta);
  if (!est) {
    notices.push_back("no profile limits for " + what +
                      "the profile likelihood could not be set up");
    return r;
  }
  LimitSearch search{prof, *est, est->value, crit, se, {}};
  if (const auto lo = search.find(-1)) {
    r.lower = s->centre + s->spread * *lo;
  } else {
    notices.push_back("no lower limit for " + what + search.why);
  }
  if (const auto hi = search.find(+1)) {
    r.upper = s->centre + s->spread * *hi;
  } else {
    notices.push_back("no upper limit for " + what + search.why);
  }
  return r;
}

std::optional<ProfilePoint> profile(const Model& m, std::span<const double> x,
                                    std::span<const double> t, double at, int32_t return_period,
                                    double z) {
  std::string why;
  const auto s = make_sample(x, t, why);
  if (!m.converged || !s || return_period <= 1 || !std::isfinite(z)) return std::nullopt;
  const Layout l = detail::layout(m.law, m.trend);
  const Vec theta = detail::internal_of(m, *s);
  const double tau = (at - s->time_origin) / s->time_scale;
  const Profile prof(l, *s, tau, density::tail_variate(return_period));
  const auto est = prof.start(theta);
  if (!est) return std::nullopt;
  const auto p = prof.at((z - s->centre) / s->spread, *est);
  if (!p) return std::nullopt;
  ProfilePoint out;
  out.log_likelihood = p->value - static_cast<double>(x.size()) * std::log(s->spread);
  out.parameters = detail::to_reported(l, *s, prof.theta(p->z, p->nu));
  return out;
}

std::vector<Residual> residuals(const Model& m, std::span<const double> x,
                                std::span<const double> t) {
  std::vector<Residual> out;
  if (!m.converged || x.size() != t.size()) return out;
  for (size_t i = 0; i < x.size(); ++i) {
    const auto ls = location_scale(m, t[i]);
    if (!ls) return {};
    const double w = (x[i] - (*ls)[0]) / (*ls)[1];
    const double u = m.parameters.xi * w;
    // An observation outside the fitted support cannot be (the likelihood
    // would be zero), but rounding may put one on its edge.
    if (!(1 + u > 0) || !std::isfinite(w)) return {};
    out.push_back(Residual{u == 0 ? w : w * (std::log1p(u) / u), 0, 0, 0, i});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Residual& a, const Residual& b) { return a.residual < b.residual; });
  const double n1 = static_cast<double>(out.size()) + 1;
  for (size_t i = 0; i < out.size(); ++i) {
    const double p = static_cast<double>(i + 1) / n1;
    out[i].empirical = p;
    out[i].model = std::exp(-std::exp(-out[i].residual));
    out[i].gumbel_quantile = -std::log(-std::log(p));
  }
  return out;
}

std::optional<std::array<double, 2>> location_scale(const Model& m, double at) {
  if (!m.converged) return std::nullopt;
  const Parameters& p = m.parameters;
  const double dt = at - m.time_origin;
  const double mu = p.mu0 + p.mu1 * dt;
  const double sigma = p.sigma0 * std::exp(p.sigma1 * dt);
  if (!std::isfinite(mu) || !(sigma > 0) || !std::isfinite(sigma)) return std::nullopt;
  return std::array<double, 2>{mu, sigma};
}

std::optional<double> exceedance_probability(const Model& m, double at, double level) {
  const auto ls = location_scale(m, at);
  if (!ls || !std::isfinite(level)) return std::nullopt;
  const double p = density::exceedance(level, (*ls)[0], (*ls)[1], m.parameters.xi);
  if (!std::isfinite(p)) return std::nullopt;
  return p;
}

}  // namespace freqan::nonstationary
