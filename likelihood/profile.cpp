// The profile log-likelihood of a return level (Coles 2001, section 3.3.3).
#include <cmath>
#include <limits>

#include "likelihood/internal.h"

namespace freqan::likelihood::detail {
namespace {

// The location and its derivatives in the nuisance at fixed z:
// location = z - scale Q(c, s).
struct Elimination {
  double location;
  Vec d;   // d location / d nu
  Mat dd;  // second derivatives (only the 3-parameter laws have any)
};

Elimination eliminate(const Model& model, double z, const Vec& nu, double s) {
  Elimination el{};
  if (model.dims == 2) {
    el.location = z + nu[0] * s;
    el.d = {s, 0, 0};
    return el;
  }
  const Growth g = growth(model, nu[1], s);
  el.location = z - nu[0] * g.q;
  el.d = {-g.q, -nu[0] * g.dq, 0};
  el.dd[0][1] = el.dd[1][0] = -g.dq;
  el.dd[1][1] = -nu[0] * g.d2q;
  return el;
}

// Steps in the nuisance: the scale may shrink by half or double, the shape
// move by 0.5 at most.
double nuisance_cap(const Vec& nu, const Vec& d, int m) {
  double t = 1;
  if (d[0] < -0.5 * nu[0]) t = std::min(t, -0.5 * nu[0] / d[0]);
  if (d[0] > nu[0]) t = std::min(t, nu[0] / d[0]);
  if (m > 1 && std::fabs(d[1]) > 0.5) t = std::min(t, 0.5 / std::fabs(d[1]));
  return t;
}

}  // namespace

Profile::Profile(const Model& model, std::span<const double> z, const Vec& theta, double s)
    : model_(model), x_(z), s_(s), m_(model.dims - 1) {
  const double level = return_level(model, theta, s);
  const Vec nu{theta[1], theta[2], 0};
  NuisanceEval e;
  ProfileAt p;
  if (evaluate_nu(level, nu, e) && finish(level, nu, e, p)) points_.push_back(p);
}

Vec Profile::theta(const ProfileAt& p) const {
  const Elimination el = eliminate(model_, p.z, p.nu, s_);
  return {el.location, p.nu[0], m_ > 1 ? p.nu[1] : 0.0};
}

// The log-likelihood in the nuisance by the chain rule through the
// eliminated location:  g_nu = J^T g,  H_nu = J^T H J + g_location d2location,
// J = d theta / d nu.
bool Profile::evaluate_nu(double z, const Vec& nu, NuisanceEval& out) const {
  if (!(nu[0] > 0)) return false;
  if (m_ > 1 && model_.bounded_by_shape && !(nu[1] > -1)) return false;  // unbounded beyond
  const Elimination el = eliminate(model_, z, nu, s_);
  const Vec theta{el.location, nu[0], m_ > 1 ? nu[1] : 0.0};
  Eval e;
  if (!std::isfinite(el.location) || !evaluate(model_, x_, theta, e)) return false;
  // J: row 0 the location's derivatives, then the identity.
  Mat j{};
  for (int b = 0; b < m_; ++b) {
    j[0][b] = el.d[b];
    j[b + 1][b] = 1;
  }
  const int mt = m_ + 1;
  out = NuisanceEval{};
  out.value = e.value;
  for (int a = 0; a < m_; ++a) {
    for (int r = 0; r < mt; ++r) out.g[a] += j[r][a] * e.g[r];
    for (int b = 0; b < m_; ++b) {
      double v = e.g[0] * el.dd[a][b];
      for (int r = 0; r < mt; ++r)
        for (int q = 0; q < mt; ++q) v += j[r][a] * e.h[r][q] * j[q][b];
      out.h[a][b] = v;
    }
  }
  out.location_score = e.g[0];
  for (int a = 0; a < m_; ++a)
    for (int r = 0; r < mt; ++r) out.cross[a] += j[r][a] * e.h[r][0];
  return true;
}

// The point's slope in z and the warm-start slope of the nuisance,
// d nu/dz = -H_nu^{-1} d g_nu/dz with d g_nu/dz = J^T H e_location.
bool Profile::finish(double z, const Vec& nu, const NuisanceEval& e, ProfileAt& out) const {
  Mat l;
  if (!cholesky(m_, negated(m_, e.h), l)) return false;
  const Vec slope = cholesky_solve(m_, l, e.cross);
  out.z = z;
  out.nu = nu;
  out.dnu_dz = slope;
  out.value = e.value;
  out.slope = e.location_score;
  return std::isfinite(out.slope);
}

// A nuisance inside the support at level z: with location = z - scale Q,
// 1 + c (x - location)/scale > 0 holds for all x once
// scale > exp(c s) max_i c (z - x_i), since 1 + c Q = exp(-c s) > 0.
Vec Profile::feasible_start(double z, Vec nu) const {
  if (!(nu[0] > 0) || !std::isfinite(nu[0])) nu[0] = 1;
  if (m_ < 2 || !model_.bounded_by_shape) return nu;
  nu[1] = std::max(nu[1], -0.9);
  const double c = nu[1];
  if (c == 0) return nu;
  double worst = -std::numeric_limits<double>::infinity();
  for (const double x : x_) worst = std::max(worst, c * (z - x));
  const double bound = std::exp(c * s_) * worst;
  if (bound > 0 && !(nu[0] > bound)) nu[0] = 2 * bound;
  return nu;
}

std::optional<ProfileAt> Profile::approach(double z, const Vec* hint, int depth) {
  if (points_.empty()) return std::nullopt;
  // The nearest level maximised between the estimate and z: the profile's
  // maximiser may jump between branches farther out, and is followed from
  // the estimate's side.
  const double z0 = points_.front().z;
  const ProfileAt* near = &points_.front();
  for (const ProfileAt& p : points_) {
    const bool inner = (p.z - z0) * (z - z0) >= 0 && std::fabs(p.z - z0) <= std::fabs(z - z0);
    if (inner && std::fabs(p.z - z) < std::fabs(near->z - z)) near = &p;
  }
  Vec predicted = near->nu;
  for (int a = 0; a < m_; ++a) predicted[a] += (z - near->z) * near->dnu_dz[a];
  const auto eval = [&](const Vec& nu, NuisanceEval& e) { return evaluate_nu(z, nu, e); };
  const auto cap = [&](const Vec& nu, const Vec& d) { return nuisance_cap(nu, d, m_); };
  // The better of the hint and the prediction first, then the nearest
  // point's nuisance, and that made feasible.
  NuisanceEval at_hint, at_prediction;
  const bool hint_ok = hint && evaluate_nu(z, *hint, at_hint);
  const bool prediction_ok = evaluate_nu(z, predicted, at_prediction);
  const bool from_hint = hint_ok && !(prediction_ok && at_prediction.value >= at_hint.value);
  const Vec first = from_hint ? *hint : predicted;
  const Vec starts[] = {first, near->nu, feasible_start(z, near->nu)};
  for (int i = 0; i < 3; ++i) {
    const NuisanceEval* known = nullptr;
    if (i == 0 && (from_hint || prediction_ok)) known = from_hint ? &at_hint : &at_prediction;
    const auto a = maximise<NuisanceEval>(m_, starts[i], kProfileDecrement, kProfileIterations,
                                          eval, cap, known);
    if (!a.converged) continue;
    ProfileAt p;
    if (!finish(z, a.theta, a.e, p)) continue;
    points_.push_back(p);
    return p;
  }
  const double from = near->z;
  if (depth == 0 || !approach(0.5 * (from + z), nullptr, depth - 1)) return std::nullopt;
  return approach(z, nullptr, depth - 1);
}

}  // namespace freqan::likelihood::detail
