// Simulated regions: the kappa model of the heterogeneity and goodness-of-fit
// measures (sec. 4.3.3), and the draws of a region's sites, independent or
// equicorrelated (sec. 6.2).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "laws/special.h"
#include "regional/internal.h"

namespace freqan::regional {

std::string format(const char* pattern, double a, double b, double c) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, a, b, c);
  return buf;
}

Moments mean_sd(std::span<const double> v) {
  Moments m;
  if (v.empty()) return m;
  for (double x : v) m.mean += x;
  m.mean /= static_cast<double>(v.size());
  if (v.size() < 2) return m;
  double ss = 0;
  for (double x : v) ss += (x - m.mean) * (x - m.mean);
  m.sd = std::sqrt(ss / static_cast<double>(v.size() - 1));
  return m;
}

lmoments::Fit fit_ratios(const laws::Law& law, const Ratios& r, double t) {
  lmoments::SampleLMoments s;
  s.l1 = 1;
  s.l2 = t;
  s.t = t;
  s.t3 = r.t3;
  s.t4 = r.t4;
  s.t5 = r.t5;
  return lmoments::fit(law, s);
}

Model simulation_model(const Ratios& r) {
  Model m;
  const laws::Law& kap = *laws::find("KAP");
  const lmoments::Fit k = fit_ratios(kap, r, r.t);
  if (k.fitted) {
    m.law = &kap;
    m.theta.assign(k.params().begin(), k.params().end());
    return m;
  }
  // Sec. 4.3.3: where no kappa distribution has the regional ratios, the
  // generalized logistic (the kappa of h = -1) stands in.
  const laws::Law& glo = *laws::find("GLO");
  const lmoments::Fit g = fit_ratios(glo, r, r.t);
  if (!g.fitted) {
    m.notice = "no distribution to simulate the region from: the kappa cannot be fitted (" +
               k.notice + "), nor the generalized logistic (" + g.notice + ")";
    return m;
  }
  m.law = &glo;
  m.theta.assign(g.params().begin(), g.params().end());
  m.notice =
      "the regions for H and Z are simulated from the generalized logistic (kappa with "
      "h = -1): no kappa distribution has the regional L-moment ratios (" +
      k.notice + ")";
  return m;
}

void fill_region(std::span<const Model> models, std::optional<double> r, uint64_t seed,
                 std::vector<std::vector<double>>& x) {
  Stream stream(seed);
  auto model = [&](size_t i) -> const Model& { return models.size() == 1 ? models[0] : models[i]; };
  if (!r || *r == 0) {
    for (size_t i = 0; i < x.size(); ++i) {
      const Model& m = model(i);
      for (double& v : x[i]) {
        const laws::Prob u = stream.next();
        v = m.law->quantile(m.theta, u.p, u.q);
      }
    }
    return;
  }
  // Sec. 6.2: normal scores z_ij = sqrt(R) w_j + sqrt(1 - R) e_ij share the
  // year's w_j, so any two sites correlate by R in the normal scale.
  size_t years = 0;
  for (const auto& v : x) years = std::max(years, v.size());
  std::vector<double> w(years);
  auto normal = [&stream] {
    const laws::Prob u = stream.next();
    return laws::normal_quantile(u.p, u.q);
  };
  for (double& v : w) v = normal();
  const double a = std::sqrt(*r), b = std::sqrt(1 - *r);
  for (size_t i = 0; i < x.size(); ++i) {
    const Model& m = model(i);
    for (size_t j = 0; j < x[i].size(); ++j) {
      const double z = a * w[j] + b * normal();
      x[i][j] = m.law->quantile(m.theta, laws::normal_cdf(z), laws::normal_cdf(-z));
    }
  }
}

std::vector<std::vector<double>> draw_region(std::span<const Model> models, std::span<const int> n,
                                             std::optional<double> r, uint64_t seed) {
  std::vector<std::vector<double>> x(n.size());
  for (size_t i = 0; i < n.size(); ++i) x[i].resize(std::max(0, n[i]));
  if (models.empty() || (models.size() != 1 && models.size() != n.size())) return {};
  for (const Model& m : models)
    if (m.law == nullptr) return {};
  fill_region(models, r, seed, x);
  return x;
}

bool simulated_sites(const std::vector<std::vector<double>>& x, std::vector<Site>& sites) {
  sites.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const lmoments::SampleLMoments s = lmoments::sample(x[i]);
    if (!s.l1 || !s.t || !s.t3 || !s.t4) return false;
    Site& site = sites[i];
    site.index = static_cast<int>(i + 1);
    site.n = s.n;
    site.mean = *s.l1;
    site.t = *s.t;
    site.t3 = *s.t3;
    site.t4 = *s.t4;
    site.t5 = s.t5;
  }
  return true;
}

}  // namespace freqan::regional
