// Parametric percentile bootstrap of the quantiles.
//
// Reproducible by construction: std::mt19937_64 (whose output sequence the
// C++ standard fixes) seeded per distribution, its raw 64-bit output turned
// into uniforms and variates by this file's own steps, never by the standard
// library's distributions (which differ between implementations).
#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "companion/internal.h"

namespace freqan::companion {
namespace {

// A uniform variate in (0, 1) and its complement, both exact: the top 52 bits
// k of one output give u = (k + 1/2) 2^-52.
class Uniform {
 public:
  explicit Uniform(uint64_t seed) : engine_(seed) {}
  Prob next() {
    const double u = (static_cast<double>(engine_() >> 12) + 0.5) * 0x1p-52;
    return {u, 1 - u};
  }

 private:
  std::mt19937_64 engine_;
};

// The stream of distribution k: splitmix64 of the seed and k, so that each
// distribution's limits depend only on the seed, the sample and the method.
uint64_t stream_seed(uint64_t seed, int k) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(k);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Draws from a fit by its quantile function.
class Sampler {
 public:
  explicit Sampler(const Fit& f) : f_(f) {
    if ((f.k == 7 || f.k == 8) && std::fabs(f.skew) >= 1e-3) table_.emplace(f.skew);
  }
  double draw(Uniform& uni) const {
    const Prob u = uni.next();
    if (!table_) return f_.quantile(u.p, u.q);
    const double v = f_.mu + f_.sigma * table_->factor(normal_quantile(u.p, u.q));
    return f_.log ? std::pow(10.0, v) : v;
  }

 private:
  const Fit& f_;
  std::optional<PearsonTable> table_;
};

std::string limits_notice(int failed, int replicates, const std::string& why, bool given) {
  char buf[160];
  const int good = replicates - failed;
  if (good < 2 && failed == 0) {
    std::snprintf(buf, sizeof buf, "%d bootstrap replicate%s: too few for limits", replicates,
                  replicates == 1 ? "" : "s");
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%d of %d bootstrap refits failed", failed, replicates);
  std::string s = buf;
  if (!why.empty()) s += " (" + why + ")";
  if (given) {
    std::snprintf(buf, sizeof buf, "; the limits rest on the other %d", good);
    return s + buf;
  }
  return s + "; more than one tail's share of the replicates, so no limits are given";
}

}  // namespace

PearsonTable::PearsonTable(double g) : g_(std::fabs(g)), flip_(g < 0) {
  const double a = 4 / (g_ * g_), root = std::sqrt(a);
  for (int j = 0; j <= kSteps; ++j) {
    const double z = -kRange + j * step();
    const double p = normal_cdf(z), q = normal_cdf(-z);
    const double k = pearson3_factor(g_, p, q);
    const double x = a + k * root;
    const double density = root * boost::math::gamma_p_derivative(a, x, QuietPolicy());
    const double phi = std::exp(-z * z / 2) / std::sqrt(2 * std::numbers::pi);
    k_.push_back(k);
    slope_.push_back(density > 0 && std::isfinite(density) ? phi / density : -1.0);
  }
  // Where the density cannot give a slope (at the bound), use the secant.
  for (int j = 0; j <= kSteps; ++j)
    if (!(slope_[j] >= 0) || !std::isfinite(slope_[j])) {
      const int lo = std::max(j - 1, 0), hi = std::min(j + 1, kSteps);
      slope_[j] = (k_[hi] - k_[lo]) / ((hi - lo) * step());
    }
}

double PearsonTable::at(double z) const {
  const double s = std::clamp((z + kRange) / step(), 0.0, double(kSteps) - 1e-9);
  const int j = static_cast<int>(s);
  const double t = s - j, h = step();
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * k_[j] + (t3 - 2 * t2 + t) * h * slope_[j] +
         (-2 * t3 + 3 * t2) * k_[j + 1] + (t3 - t2) * h * slope_[j + 1];
}

double percentile(std::span<const double> sorted, double a) {
  const double pos = a * static_cast<double>(sorted.size() - 1);
  const size_t i = static_cast<size_t>(pos);
  if (i + 1 >= sorted.size()) return sorted.back();
  const double t = pos - static_cast<double>(i);
  return sorted[i] + t * (sorted[i + 1] - sorted[i]);
}

Limits bootstrap(const Fit& f, int n, const results::Controls& controls,
                 std::span<const int32_t> return_periods, double level, int replicates,
                 uint64_t seed) {
  Limits out;
  out.replicates = replicates;
  const size_t nt = return_periods.size();
  std::vector<Prob> probs;
  for (int32_t t : return_periods) probs.push_back(probability(f.k, t));
  std::vector<std::vector<double>> values(nt);
  for (auto& v : values) v.reserve(replicates);
  const Reduced reduced = reduced_variates(n);
  const Sampler sampler(f);
  Uniform uni(stream_seed(seed, f.k));
  std::vector<double> x(n), q(nt);
  std::string why;
  for (int b = 0; b < replicates; ++b) {
    for (double& v : x) v = sampler.draw(uni);
    const Fit r = fit_with(f.k, x, controls, reduced);
    bool ok = r.fitted;
    for (size_t i = 0; ok && i < nt; ++i) {
      q[i] = r.quantile(probs[i].p, probs[i].q);
      ok = std::isfinite(q[i]);
    }
    if (!ok) {
      if (why.empty()) why = r.fitted ? "a quantile beyond double precision" : r.why;
      ++out.failed;
      continue;
    }
    for (size_t i = 0; i < nt; ++i) values[i].push_back(q[i]);
  }
  const int good = replicates - out.failed;
  const bool given = good >= 2 && out.failed <= (1 - level) / 2 * replicates;
  if (out.failed > 0 || !given) out.notice = limits_notice(out.failed, replicates, why, given);
  if (!given) return out;
  for (auto& v : values) {
    std::sort(v.begin(), v.end());
    out.lower.push_back(percentile(v, (1 - level) / 2));
    out.upper.push_back(percentile(v, (1 + level) / 2));
  }
  return out;
}

}  // namespace freqan::companion
