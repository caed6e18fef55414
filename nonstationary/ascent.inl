// The templates of internal.h: damped Newton ascent and Nelder-Mead.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace freqan::nonstationary::detail {

// The damped Newton direction; `exact` when no damping was needed.
inline Vec ascent_direction(int m, const Eval& e, bool& exact) {
  const Mat a = negated(m, e.h);
  Mat l;
  exact = cholesky(m, a, l);
  if (!exact) {
    double size = 1;
    for (int i = 0; i < m; ++i) size = std::max(size, std::fabs(a[i][i]));
    for (double lambda = 1e-8 * size;; lambda *= 10) {
      Mat damped = a;
      for (int i = 0; i < m; ++i) damped[i][i] += lambda;
      if (cholesky(m, damped, l)) break;
      if (lambda > 1e30 * size) return e.g;  // nothing finite helps: steepest ascent
    }
  }
  return cholesky_solve(m, l, e.g);
}

template <class Evaluate, class Cap>
Ascent maximise(int m, Vec theta, double done, int iterations, Evaluate&& eval, Cap&& cap) {
  Ascent out;
  Eval e;
  if (!eval(theta, e)) return out;
  int polish = 0;
  for (int it = 0; it < iterations; ++it) {
    bool exact = false;
    const Vec d = ascent_direction(m, e, exact);
    const double gain = dot(m, e.g, d);
    if (exact && gain <= done) break;
    if (exact && gain <= kVerified) {
      Vec trial = theta;
      for (int i = 0; i < m; ++i) trial[i] += d[i];
      Eval et;
      if (++polish > 4 || !eval(trial, et)) break;
      theta = trial;
      e = et;
      continue;
    }
    bool moved = false;
    double t = std::min(1.0, cap(theta, d));
    for (int halving = 0; halving < 60 && !moved; ++halving, t *= 0.5) {
      Vec trial = theta;
      for (int i = 0; i < m; ++i) trial[i] += t * d[i];
      Eval et;
      if (eval(trial, et) && et.value > e.value && et.value >= e.value + 1e-4 * t * gain) {
        theta = trial;
        e = et;
        moved = true;
      }
    }
    if (!moved) break;
  }
  out.theta = theta;
  out.e = e;
  out.converged = is_maximum(m, e);
  return out;
}

template <class Value>
Vec nelder_mead(int m, Vec theta, double step, int iterations, Value&& value) {
  // Standard coefficients: reflection 1, expansion 2, contraction 1/2,
  // shrink 1/2; the value is maximised (an infeasible point is -infinity).
  std::array<Vec, kMax + 1> p{};
  std::array<double, kMax + 1> f{};
  for (int i = 0; i <= m; ++i) {
    p[i] = theta;
    if (i > 0) p[i][i - 1] += step;
    f[i] = value(p[i]);
  }
  std::array<int, kMax + 1> order{};
  for (int it = 0; it < iterations; ++it) {
    // Vertices from the highest value (insertion sort: m + 1 <= 6 of them).
    for (int i = 0; i <= m; ++i) {
      int j = i;
      for (; j > 0 && f[order[j - 1]] < f[i]; --j) order[j] = order[j - 1];
      order[j] = i;
    }
    const int best = order[0], worst = order[m], second = order[m - 1];
    if (std::isfinite(f[best]) && std::fabs(f[best] - f[worst]) <= 1e-13 * (1 + std::fabs(f[best])))
      break;
    Vec centroid{};
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) centroid[j] += p[order[i]][j] / m;
    const auto along = [&](double c) {
      Vec q{};
      for (int j = 0; j < m; ++j) q[j] = centroid[j] + c * (p[worst][j] - centroid[j]);
      return q;
    };
    const Vec r = along(-1);
    const double fr = value(r);
    if (fr > f[best]) {
      const Vec x = along(-2);
      const double fx = value(x);
      if (fx > fr) {
        p[worst] = x, f[worst] = fx;
      } else {
        p[worst] = r, f[worst] = fr;
      }
    } else if (fr > f[second]) {
      p[worst] = r, f[worst] = fr;
    } else {
      const Vec c = along(fr > f[worst] ? -0.5 : 0.5);
      const double fc = value(c);
      if (fc > std::max(fr, f[worst])) {
        p[worst] = c, f[worst] = fc;
      } else {
        for (int i = 0; i <= m; ++i) {
          if (i == best) continue;
          for (int j = 0; j < m; ++j) p[i][j] = p[best][j] + 0.5 * (p[i][j] - p[best][j]);
          f[i] = value(p[i]);
        }
      }
    }
  }
  int best = 0;
  for (int i = 1; i <= m; ++i)
    if (f[i] > f[best]) best = i;
  return p[best];
}

}  // namespace freqan::nonstationary::detail
