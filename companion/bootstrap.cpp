// Parametric percentile bootstrap of the quantiles on the shared engine: the
// variates are drawn by each method's own quantile function (Pearson type 3
// through a table of its factor).
#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <numbers>

#include "companion/internal.h"

namespace freqan::companion {
namespace {

// Draws from a fit by its quantile function.
class Sampler {
 public:
  explicit Sampler(const Fit& f) : f_(f) {
    if ((f.k == 7 || f.k == 8) && std::fabs(f.skew) >= 1e-3) table_.emplace(f.skew);
  }
  double draw(resample::Uniform& uni) const {
    const Prob u = uni.next();
    if (!table_) return f_.quantile(u.p, u.q);
    const double v = f_.mu + f_.sigma * table_->factor(normal_quantile(u.p, u.q));
    return f_.log ? std::pow(10.0, v) : v;
  }

 private:
  const Fit& f_;
  std::optional<PearsonTable> table_;
};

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

resample::Limits bootstrap(const Fit& f, int n, const results::Controls& controls,
                           std::span<const int32_t> return_periods, double level, int replicates,
                           uint64_t stream) {
  std::vector<Prob> probs;
  for (int32_t t : return_periods) probs.push_back(probability(f.k, t));
  const Reduced reduced = reduced_variates(n);
  const Sampler sampler(f);
  return resample::bootstrap(
      n, probs.size(), level, replicates, stream,
      [&](resample::Uniform& uni) { return sampler.draw(uni); },
      [&](std::span<const double> x, std::span<double> q, std::string& why) {
        const Fit r = fit_with(f.k, x, controls, reduced);
        if (!r.fitted) {
          why = r.why;
          return false;
        }
        for (size_t i = 0; i < probs.size(); ++i) q[i] = r.quantile(probs[i].p, probs[i].q);
        return true;
      });
}

}  // namespace freqan::companion
