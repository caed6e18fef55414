// One law fitted by maximum likelihood: the maximum, its verification, the
// observed-information covariance, and the return levels with delta-method
// standard errors and profile-likelihood limits.
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "likelihood/internal.h"

namespace freqan::likelihood::detail {
namespace {

// The shape below which the maximum-likelihood estimator of the GEV loses
// its usual asymptotic properties (Smith 1985; Coles 2001, section 3.3.2),
// and below which the likelihood has no maximum at all.  The GLO's c = -k
// behaves the same at its upper end point.
constexpr double kIrregularShape = -0.5;
constexpr double kUnboundedShape = -1;

// Profile limits farther from the estimate than this many standard
// deviations of the sample count as not within reach.
constexpr double kReach = 1e4;

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string shape_name(const Model& model) { return std::string(parameter_names(*model.law)[2]); }
// The reported shape of internal c = -k.
double reported_shape(const Model& model, double c) { return shape_sign(*model.law) * -c; }

// Steps in (location, scale, c): the scale may shrink by half or double, the
// shape move by 0.5 at most.
double fit_cap(const Vec& theta, const Vec& d, int m) {
  double t = 1;
  if (d[1] < -0.5 * theta[1]) t = std::min(t, -0.5 * theta[1] / d[1]);
  if (d[1] > theta[1]) t = std::min(t, theta[1] / d[1]);
  if (m > 2 && std::fabs(d[2]) > 0.5) t = std::min(t, 0.5 / std::fabs(d[2]));
  return t;
}

// A start inside the support: the shape halved towards 0 (where every
// observation is inside) until it is.
Vec feasible(const Model& model, std::span<const double> z, Vec theta) {
  if (!(theta[1] > 0) || !std::isfinite(theta[1])) theta[1] = 1;
  if (!std::isfinite(theta[0])) theta[0] = 0;
  if (model.dims == 2) return theta;
  if (!std::isfinite(theta[2])) theta[2] = 0;
  if (model.bounded_by_shape) theta[2] = std::clamp(theta[2], -0.9, 2.0);
  Eval e;
  for (int i = 0; i < 60 && !evaluate(model, z, theta, e); ++i) theta[2] *= 0.5;
  if (!evaluate(model, z, theta, e)) theta[2] = 0;
  return theta;
}

struct Maximum {
  bool found = false;
  Vec theta{};
  Eval e{};
  double lowest_shape = 0;   // the lowest shape a failed attempt ended at
  double highest_shape = 0;  // and the highest
};

Maximum maximise_from(const Model& model, std::span<const double> z, std::span<const Vec> starts) {
  const int m = model.dims;
  const auto eval = [&](const Vec& theta, Eval& e) {
    // No maximum lies at c <= -1, where the likelihood is unbounded.
    if (m > 2 && model.bounded_by_shape && !(theta[2] > kUnboundedShape)) return false;
    return evaluate(model, z, theta, e);
  };
  const auto cap = [&](const Vec& theta, const Vec& d) { return fit_cap(theta, d, m); };
  Maximum best;
  for (const Vec& start : starts) {
    const Ascent<> a =
        maximise(m, feasible(model, z, start), kFitDecrement, kFitIterations, eval, cap);
    if (a.converged) {
      best.found = true;
      best.theta = a.theta;
      best.e = a.e;
      return best;
    }
    best.lowest_shape = std::min(best.lowest_shape, a.theta[2]);
    best.highest_shape = std::max(best.highest_shape, a.theta[2]);
  }
  return best;
}

// The starting points in order: the given, the law's L-moment fit (the
// table's), the given fallbacks, then the Gumbel's moment estimates with
// shapes 0 and +-0.2.
std::vector<Vec> starting_points(const Model& model, std::span<const double> x,
                                 const Standardized& s, std::span<const double> hosking,
                                 std::span<const Vec> fallbacks, Distribution& out) {
  std::vector<Vec> starts;
  const size_t p = static_cast<size_t>(model.dims);
  if (!hosking.empty()) {
    bool usable = hosking.size() == p && hosking[1] > 0;
    for (const double v : hosking) usable = usable && std::isfinite(v);
    if (usable) {
      starts.push_back(from_hosking(model, hosking, s));
    } else {
      out.notices.push_back("the starting values given are not usable (" + std::to_string(p) +
                            " finite values with a positive scale needed); the fit starts "
                            "from its L-moment fit");
    }
  }
  if (const auto own = own_start(model, x, s)) starts.push_back(*own);
  for (const Vec& f : fallbacks) starts.push_back(to_internal(model, f, s));
  // The Gumbel's moment estimates for the standardized sample (mean 0,
  // standard deviation 1): sigma = sqrt(6)/pi, mu = -gamma sigma.
  const double sigma = std::sqrt(6.0) / std::numbers::pi;
  const double mu = -std::numbers::egamma * sigma;
  starts.push_back({mu, sigma, 0});
  if (model.dims > 2) {
    starts.push_back({mu, sigma, 0.2});
    starts.push_back({mu, sigma, -0.2});
  }
  return starts;
}

// Where the likelihood rises without bound, the law's end point meets an
// observation: the GEV's upper end for xi <= -1, the GLO's upper end for
// k >= 1 (c <= -1) and, the GLO being symmetric in k, its lower end for
// k <= -1 (c >= 1) (Coles 2001, section 3.3.2).  Failed ascents that end
// beyond 0.9 in |c| were heading there: the model says how.
std::string no_maximum_notice(const Model& model, double lowest_shape, double highest_shape) {
  static const std::string kAdvice =
      "; this law cannot be fitted to this sample by maximum likelihood: use its L-moment fit "
      "(--lmoments), which needs no maximum, or another law";
  std::string toward;
  if (model.dims > 2 && !model.unbounded_low.empty() && lowest_shape < -0.9)
    toward = model.unbounded_low;
  else if (model.dims > 2 && !model.unbounded_high.empty() && highest_shape > 0.9)
    toward = model.unbounded_high;
  if (!toward.empty())
    return "no fit: the likelihood has no maximum; it increases without bound as " + toward +
           " (Coles 2001, section 3.3.2)" + kAdvice;
  return "no fit: the Newton iterations found no maximum of the likelihood from any starting "
         "point; the L-moment fit (--lmoments) needs none";
}

// The observed-information covariance in the reported parameters and
// original units: J V J with J = diag(spread, spread, +-1).
std::vector<std::vector<double>> reported_covariance(const Model& model, const Mat& v,
                                                     const Standardized& s) {
  const int m = model.dims;
  // d(reported shape)/dc = -shape_sign, c = -k.
  const Vec j{s.spread, s.spread, -shape_sign(*model.law)};
  std::vector<std::vector<double>> cov(m, std::vector<double>(m));
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) cov[a][b] = j[a] * j[b] * v[a][b];
  return cov;
}

// Where the limits of the previous return periods were found: the
// distance from the estimate in standard errors and the nuisance there, as
// functions of the tail variate s.  Both move smoothly with s, so the last
// two, extrapolated linearly in s, give the next one's first guesses.
struct Found {
  double s = 0, ratio = 0;
  Vec nu{};
};

struct Hint {
  std::vector<Found> found;

  void add(const Found& f) {
    found.push_back(f);
    if (found.size() > 2) found.erase(found.begin());
  }
  Found predict(double s) const {
    Found p = found.back();
    if (found.size() < 2 || found[0].s == found[1].s) return p;
    const double w = (s - found[1].s) / (found[1].s - found[0].s);
    p.s = s;
    p.ratio += w * (found[1].ratio - found[0].ratio);
    for (int a = 0; a < 3; ++a) p.nu[a] += w * (found[1].nu[a] - found[0].nu[a]);
    return p;
  }
};

// One profile limit of the return level, in direction dir from the
// estimate: the root of f(z) = 2 (l_max - l_p(z)) - crit.  It is bracketed
// by stepping outward from the estimate, first to the quadratic-
// approximation limit sqrt(crit) se (or where the previous return periods'
// limits put it), then by Newton steps, which pass the root where f is
// convex and converge to it from inside where it is concave; where the
// profile has no maximum the search halves its way back.  A bracket is then
// refined by Newton's method safeguarded by it (bisection whenever a step
// leaves it or fails to halve; Press et al. 2007, Numerical Recipes,
// section 9.4, "rtsafe").  Newton's method suits since the derivative
// f'(z) = -2 dl_p/dz is exact and free: the location score at the profile
// maximum (envelope theorem).
struct LimitSearch {
  Profile& profile;
  const Standardized& sample;
  double lmax, crit, se, s;
  std::string why;

  // After a Newton step this short (relative to the distance from the
  // estimate), the root is within about its square: 1e-14 of the distance.
  static constexpr double kStepTolerance = 1e-7;
  // Outward steps allowed: doublings to the reach take some 30.
  static constexpr int kOutwardSteps = 200;

  // What the outward search found: the root itself, or a bracket
  // [near, far] with f(near) < 0 <= f(far), or neither (`why` says why).
  struct Outward {
    std::optional<double> root;
    bool bracketed = false;
    ProfileAt near, far;
    double near_f = 0, far_f = 0;
  };

  std::optional<double> find(double dir, std::optional<Hint>& hint) {
    const ProfileAt est = profile.estimate();
    std::optional<Found> guess;
    if (hint) guess = hint->predict(s);
    const Outward o = outward(dir, guess);
    if (o.root) {
      remember(hint, std::fabs(*o.root - est.z), o.near);
      return o.root;
    }
    if (!o.bracketed) return std::nullopt;
    // Newton from the end nearer the root in f (never from the estimate,
    // where the slope vanishes).
    const bool from_far = o.far_f < -o.near_f || o.near.z == est.z;
    ProfileAt cur = from_far ? o.far : o.near;
    const auto z =
        refine(o.near.z, o.far.z, cur, from_far ? o.far_f : o.near_f, std::fabs(o.far.z - est.z));
    if (z) remember(hint, std::fabs(*z - est.z), cur);
    return z;
  }

  Outward outward(double dir, const std::optional<Found>& guess) {
    const ProfileAt est = profile.estimate();
    Outward o;
    o.near = est;
    o.near_f = -crit;
    double dist = (guess && guess->ratio > 0 ? guess->ratio : std::sqrt(crit)) * se;
    dist = std::min(dist, 0.5 * kReach);  // a wide quadratic approximation overshoots
    const Vec* start = guess ? &guess->nu : nullptr;
    // Beyond `wall` the profile likelihood was found to have no maximum.
    double wall = std::numeric_limits<double>::infinity();
    for (int it = 0; it < kOutwardSteps; ++it) {
      if (dist > kReach) {
        why = "the profile likelihood stays above the cut-off (chi-square " + number(crit) +
              ") up to " + number(kReach) +
              " standard deviations of the sample from the estimate: the limit is unbounded "
              "within reach";
        return o;
      }
      const double z = est.z + dir * dist;
      const auto p = profile.at(z, start);
      start = nullptr;
      if (p && excess(*p) >= 0) {
        o.far = *p;
        o.far_f = excess(*p);
        o.bracketed = true;
        return o;
      }
      double next = 0;
      if (p) {
        o.near = *p;
        o.near_f = excess(*p);
        // df/d(dist) = -2 dir dl_p/dz.
        const double rise = -2 * dir * p->slope;
        next = rise > 0 ? dist - o.near_f / rise : 4 * dist;
        if (std::fabs(next - dist) <= kStepTolerance * dist) {
          o.root = est.z + dir * next;
          return o;
        }
        next = std::clamp(next, (1 + kStepTolerance) * dist, 4 * dist);
      } else {
        wall = dist;
      }
      const double near_dist = std::fabs(o.near.z - est.z);
      if (next >= wall || !p) {
        if (wall - near_dist <= kStepTolerance * wall) {
          no_profile(est.z + dir * wall);
          return o;
        }
        next = 0.5 * (near_dist + wall);
      }
      dist = next;
    }
    why = "the search for the limit did not settle in " + std::to_string(kOutwardSteps) + " steps";
    return o;
  }

  // lo and hi bracket the root with f(lo) < 0 <= f(hi); cur is the iterate,
  // left at the last point maximised.
  std::optional<double> refine(double lo, double hi, ProfileAt& cur, double f, double dist) {
    const double tol = kStepTolerance * dist;
    double last_step = std::numeric_limits<double>::infinity();
    for (int it = 0; it < 100; ++it) {
      double next = cur.z - f / (-2 * cur.slope);
      const bool inside = std::isfinite(next) && (next - lo) * (next - hi) < 0;
      if (!inside || std::fabs(next - cur.z) > 0.5 * last_step) next = 0.5 * (lo + hi);
      last_step = std::fabs(next - cur.z);
      if (last_step <= tol || std::fabs(hi - lo) <= tol) return next;
      const auto p = profile.at(next);
      if (!p) return no_profile(next);
      cur = *p;
      f = excess(cur);
      (f < 0 ? lo : hi) = next;
    }
    return 0.5 * (lo + hi);
  }

  double excess(const ProfileAt& p) const { return 2 * (lmax - p.value) - crit; }

  void remember(std::optional<Hint>& hint, double dist, const ProfileAt& at) const {
    if (!hint) hint.emplace();
    hint->add(Found{s, dist / se, at.nu});
  }

  std::optional<double> no_profile(double z) {
    why = "the profile likelihood could not be maximised at return level " +
          number(sample.centre + sample.spread * z) +
          ", and it stays above the cut-off (chi-square " + number(crit) + ") before it";
    return std::nullopt;
  }
};

// The return periods' order from the shortest, in which the limits are
// searched so that each starts from the previous one's.
std::vector<size_t> by_return_period(const std::vector<Quantile>& quantiles) {
  std::vector<size_t> order(quantiles.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return quantiles[a].return_period < quantiles[b].return_period;
  });
  return order;
}

// The return level of return period t > 1 and its delta-method standard
// error, se^2 = grad(z)' V grad(z) (Coles 2001, section 3.3.3), in
// standardized units.
struct Level {
  double s, z, se;  // se 0 when it cannot be formed
};

Level level_of(const Model& model, const Vec& theta, const Mat& v, int32_t t) {
  const int m = model.dims;
  Level r{tail_variate(model, t), 0, 0};
  r.z = return_level(model, theta, r.s);
  const Vec g = return_level_gradient(model, theta, r.s);
  double var = 0;
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) var += g[a] * v[a][b] * g[b];
  if (var > 0 && std::isfinite(var)) r.se = std::sqrt(var);
  return r;
}

std::string percent(double level) { return number(100 * level) + "%"; }

// Both profile limits of one return level, each from where the previous
// return period's were found.
struct Hints {
  std::optional<Hint> lower, upper;
};

void profile_limits(const Model& model, const Standardized& s, const Vec& theta, double lmax,
                    double level, const Level& lv, Quantile& q, Hints& hints,
                    std::vector<std::string>& notices) {
  const double crit =
      boost::math::quantile(boost::math::chi_squared_distribution<double>(1), level);
  const std::string what = " " + percent(level) + " limit of the " +
                           std::to_string(q.return_period) + "-year return level: ";
  Profile profile(model, s.z, theta, lv.s);
  if (!profile.ok()) {
    notices.push_back("no" + what + "the profile likelihood could not be set up");
    return;
  }
  LimitSearch search{profile, s, lmax, crit, lv.se > 0 ? lv.se : 0.5, lv.s, {}};
  if (const auto lo = search.find(-1, hints.lower)) {
    q.lower = s.centre + s.spread * *lo;
  } else {
    notices.push_back("no lower" + what + search.why);
  }
  if (const auto hi = search.find(+1, hints.upper)) {
    q.upper = s.centre + s.spread * *hi;
  } else {
    notices.push_back("no upper" + what + search.why);
  }
}

// Return levels, standard errors and profile limits, searched from the
// shortest return period up so that each search starts from the last.
void fill_quantiles(const Model& model, const Standardized& s, const Vec& theta, const Mat& v,
                    double lmax, double level, Distribution& out) {
  const bool limits = level > 0 && level < 1;
  if (!limits) {
    out.notices.push_back("no confidence limits: the level " + number(level) +
                          " is not a probability strictly between 0 and 1");
  }
  Hints hints;
  for (const size_t i : by_return_period(out.quantiles)) {
    Quantile& q = out.quantiles[i];
    if (q.return_period <= 1) {
      out.notices.push_back("no return level for return period " + std::to_string(q.return_period) +
                            ": a return period must exceed 1 year");
      continue;
    }
    const Level lv = level_of(model, theta, v, q.return_period);
    const double value = s.centre + s.spread * lv.z;
    if (!std::isfinite(value)) {
      out.notices.push_back("no value for the " + std::to_string(q.return_period) +
                            "-year return level: it lies outside the doubles");
      continue;
    }
    q.value = value;
    if (lv.se > 0 && std::isfinite(s.spread * lv.se)) q.se = s.spread * lv.se;
    if (limits) profile_limits(model, s, theta, lmax, level, lv, q, hints, out.notices);
  }
}

}  // namespace

Distribution empty_fit(const Model& model, std::span<const int32_t> return_periods) {
  Distribution d;
  d.law = model.law;
  d.name = model.law->name;
  for (const int32_t t : return_periods) d.quantiles.push_back(Quantile{t, {}, {}, {}, {}});
  return d;
}

Distribution fit_law(const Model& model, std::span<const double> x,
                     std::span<const int32_t> return_periods, double level,
                     std::span<const double> hosking, std::span<const Vec> fallbacks) {
  Distribution out = empty_fit(model, return_periods);
  std::string why;
  const auto s = standardize(x, why);
  if (!s) {
    out.notices.push_back("no fit: " + why);
    return out;
  }
  const std::vector<Vec> starts = starting_points(model, x, *s, hosking, fallbacks, out);
  const Maximum best = maximise_from(model, s->z, starts);
  if (!best.found) {
    out.notices.push_back(no_maximum_notice(model, best.lowest_shape, best.highest_shape));
    return out;
  }
  const int m = model.dims;
  Mat l;
  cholesky(m, negated(m, best.e.h), l);  // succeeds: the maximum is verified
  const Mat v = cholesky_inverse(m, l);
  const std::vector<double> params = to_reported(model, best.theta, *s);
  const auto cov = reported_covariance(model, v, *s);
  const double n = static_cast<double>(x.size());
  const double loglik = best.e.value - n * std::log(s->spread);
  bool finite = std::isfinite(loglik);
  for (int a = 0; a < m; ++a) finite = finite && std::isfinite(params[a]) && cov[a][a] > 0;
  if (!finite) {
    out.notices.push_back("no fit: the estimates lie outside the doubles");
    return out;
  }
  out.converged = true;
  const auto names = parameter_names(*model.law);
  for (int a = 0; a < m; ++a) {
    out.parameters.push_back({names[a], params[a]});
    out.standard_errors.push_back({names[a], std::sqrt(cov[a][a])});
  }
  out.theta = to_hosking(model, best.theta, *s);
  out.covariance = cov;
  out.log_likelihood = loglik;
  out.aic = 2 * m - 2 * loglik;
  out.bic = m * std::log(n) - 2 * loglik;
  if (m > 2 && model.bounded_by_shape && best.theta[2] < kIrregularShape) {
    const std::string shape = shape_name(model);
    out.notices.push_back(
        shape + " = " + number(reported_shape(model, best.theta[2])) + " lies " +
        std::string(model.irregular) +
        ", where the maximum-likelihood estimator lacks its usual asymptotic properties "
        "(Coles 2001, section 3.3.2): the standard errors and the confidence limits are "
        "not reliable");
  }
  fill_quantiles(model, *s, best.theta, v, best.e.value, level, out);
  return out;
}

}  // namespace freqan::likelihood::detail
