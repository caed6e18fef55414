// The analysis of one data set by each law of laws() (the rows of the law
// table with an L-moment fit): fit, L-moment ratios of the fitted law,
// quantiles of the return periods, Kolmogorov-Smirnov test.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kolmogorov/kolmogorov.h"
#include "lmoments/lmoments.h"

namespace freqan::lmoments {
namespace {

// D = sup |F_n - F| over the sorted sample: at x_(i) the empirical function
// steps from (i - 1)/n to i/n.
std::optional<double> ks_statistic(const laws::Law& law, std::span<const double> theta,
                                   const std::vector<double>& sorted) {
  const double n = static_cast<double>(sorted.size());
  double d = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const double f = law.cdf(theta, sorted[i]);
    if (!std::isfinite(f)) return std::nullopt;
    d = std::max({d, f - i / n, (i + 1) / n - f});
  }
  return d;
}

void add_quantiles(const laws::Law& law, std::span<const double> theta,
                   std::span<const int32_t> periods, LawResult& r) {
  bool short_period = false, beyond = false;
  for (int32_t t : periods) {
    std::optional<double> v;
    if (t < 1) {
      short_period = true;
    } else {
      const laws::Prob p = laws::probability(law, t);
      const double x = law.quantile(theta, p.p, p.q);
      if (std::isfinite(x))
        v = x;
      else
        beyond = true;
    }
    r.quantiles.push_back(v);
  }
  if (short_period) r.notices.push_back("a return period below one year has no quantile");
  if (beyond)
    r.notices.push_back("a quantile lies at an infinite end of the fitted law and is not given");
}

LawResult analyse_law(const laws::Law& law, const SampleLMoments& s,
                      const std::vector<double>& sorted, std::span<const int32_t> periods) {
  LawResult r;
  r.name = law.name;
  const Fit f = fit(law, s);
  if (!f.notice.empty()) r.notices.push_back(f.notice);
  if (!f.fitted) {
    r.quantiles.assign(periods.size(), std::nullopt);
    return r;
  }
  r.fitted = true;
  const std::span<const double> theta = f.params();
  for (int i = 0; i < f.nparams; ++i) r.parameters.emplace_back(law.parameters[i], theta[i]);
  if (const auto m = law.lmoments(theta)) {
    if (m->l1 != 0) r.t = m->l2 / m->l1;
    r.t3 = m->t3;
    r.t4 = m->t4;
    r.t5 = m->t5;
  } else {
    r.notices.push_back("the fitted law has no finite L-moments");
  }
  add_quantiles(law, theta, periods, r);
  if (const auto d = ks_statistic(law, theta, sorted)) {
    r.ks_d = d;
    r.ks_p = kolmogorov::p_value(static_cast<int>(sorted.size()), *d);
  } else {
    r.notices.push_back("the fitted distribution function cannot be evaluated at every value");
  }
  return r;
}

}  // namespace

Result analyse(std::span<const double> x, std::span<const int32_t> return_periods,
               const Options& options) {
  Result result;
  result.sample = sample(x, options);
  // Sorted for the K-S test, once sample() has found every value finite.
  std::vector<double> sorted;
  if (result.sample.l1) {
    sorted.assign(x.begin(), x.end());
    std::sort(sorted.begin(), sorted.end());
  }
  for (const laws::Law* law : laws())
    result.laws.push_back(analyse_law(*law, result.sample, sorted, return_periods));
  return result;
}

}  // namespace freqan::lmoments
