// The accuracy of the regional estimates by simulation (sec. 6.4): regions
// like the observed one are simulated, each refitted by the same procedure,
// and the ratios of estimated to true growth curve and at-site quantile give
// the relative RMSE and the 90% error bounds.
#include <algorithm>
#include <cmath>

#include "regional/internal.h"
#include "resample/resample.h"

namespace freqan::regional {
namespace {

// The error bounds are the book's 90% bounds (sec. 6.4): 5% and 95% points.
constexpr double kLow = 0.05, kHigh = 0.95;
// More failed refits than one tail's share leave the bounds unreliable.
constexpr double kMostFailed = 0.05;

// The percentile at a (linear interpolation at a (B - 1), as
// resample::percentile on sorted values) by partial selection.
double percentile_of(std::vector<double>& v, double a) {
  const double pos = a * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(pos);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  const double lo = v[i], t = pos - static_cast<double>(i);
  if (i + 1 >= v.size() || t == 0) return lo;
  const double hi = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(i) + 1, v.end());
  return lo + t * (hi - lo);
}

// RMSE of ratios about 1 (sec. 6.4: [M^-1 sum ((Q^ - Q)/Q)^2]^(1/2)).
double relative_rmse(std::span<const double> ratio) {
  double ss = 0;
  for (double r : ratio) ss += (r - 1) * (r - 1);
  return std::sqrt(ss / static_cast<double>(ratio.size()));
}

// Bounds value/U <= Q <= value/L from the 5% and 95% points L, U of the
// ratio estimate/truth; none for ratios that are not positive.
void add_bounds(Estimate& e, std::vector<double>& ratio) {
  const double l = percentile_of(ratio, kLow), u = percentile_of(ratio, kHigh);
  if (!e.value || !(l > 0) || !(u > 0)) return;
  e.lower = *e.value / u;
  e.upper = *e.value / l;
}

// c of the accuracy model (see regional.h): 0 for a region accepted as
// homogeneous (H1 < 1), whose observed spread of L-CV sampling explains;
// else the share of V1 that it does not, c^2 = 1 - mean(V1_sim^2)/V1^2.
double shrinkage(const Region& g, std::optional<double> v1_squared) {
  const double v1 = g.observed->v1;
  if (!g.h[0] || *g.h[0] < 1 || !v1_squared || !(v1 > 0)) return 0;
  return std::sqrt(std::max(0.0, 1 - *v1_squared / (v1 * v1)));
}

// The true law of each simulated site: the regional distribution with the
// at-site L-CV t^R + c (t_i - t^R) (see regional.h); one model for all when
// c = 0.
std::vector<Model> site_models(Region& g, double c) {
  const laws::Law& law = *g.distribution;
  const Model regional{&law, g.theta, ""};
  if (c == 0) return {regional};
  std::vector<Model> models;
  const Ratios& r = *g.ratios;
  for (const SiteResult& s : g.sites) {
    const double t = r.t + c * (s.site.t - r.t);
    const lmoments::Fit f = fit_ratios(law, r, t);
    if (f.fitted) {
      models.push_back({&law, {f.params().begin(), f.params().end()}, ""});
      continue;
    }
    g.notices.push_back("accuracy: data set " + std::to_string(s.site.index) +
                        " is simulated with the regional growth curve: no " +
                        std::string(law.name) + format(" has its shrunk L-CV %.4g (", t) +
                        f.notice + ")");
    models.push_back(regional);
  }
  return models;
}

// What the simulated regions estimated: per region the growth curve at
// every return period and every site's mean.
struct Estimates {
  size_t k = 0, n = 0;
  std::vector<double> q, l1;
  std::vector<char> ok;
  double growth(size_t m, size_t j) const { return q[m * k + j]; }
  double mean(size_t m, size_t i) const { return l1[m * n + i]; }
};

Estimates simulate(const Region& g, std::span<const Model> models,
                   std::span<const std::optional<laws::Prob>> probs, uint64_t seed, int nsim,
                   analysis::Pool& pool) {
  Estimates e;
  const size_t m = static_cast<size_t>(nsim);
  e.k = probs.size();
  e.n = g.sites.size();
  e.q.assign(m * e.k, 0);
  e.l1.assign(m * e.n, 0);
  e.ok.assign(m, 0);
  const laws::Law& law = *g.distribution;
  pool.parallel_for(m, [&](size_t r) {
    std::vector<std::vector<double>> x(e.n);
    for (size_t i = 0; i < e.n; ++i) x[i].resize(g.sites[i].site.n);
    fill_region(models, g.correlation,
                resample::stream_seed(seed, g.number, "regional accuracy sim " + std::to_string(r)),
                x);
    std::vector<Site> sim;
    if (!simulated_sites(x, sim)) return;
    const Ratios rr = regional_ratios(sim);
    const lmoments::Fit f = fit_ratios(law, rr, rr.t);
    if (!f.fitted) return;
    for (size_t j = 0; j < e.k; ++j) {
      if (!probs[j]) continue;
      const double q = law.quantile(f.params(), probs[j]->p, probs[j]->q);
      if (!std::isfinite(q)) return;
      e.q[r * e.k + j] = q;
    }
    for (size_t i = 0; i < e.n; ++i) e.l1[r * e.n + i] = sim[i].mean;
    e.ok[r] = 1;
  });
  return e;
}

// RMSE and bounds at return period j: each site's quantile from the ratios
// mean_i q^(F) / q_i(F) over the simulated regions (mu_i = 1); the growth
// curve's RMSE the average over sites of the RMSE of q^(F)/q_i(F), its
// bounds from those ratios pooled over sites and regions (sec. 6.4).
void assess(Region& g, const Estimates& e, std::span<const std::vector<double>> truth, size_t j) {
  std::vector<double> pooled, ratio;
  double rmse = 0;
  for (size_t i = 0; i < e.n; ++i) {
    const double q = truth[i][j];
    ratio.clear();
    for (size_t m = 0; m < e.ok.size(); ++m)
      if (e.ok[m]) ratio.push_back(e.growth(m, j) / q);
    rmse += relative_rmse(ratio);
    pooled.insert(pooled.end(), ratio.begin(), ratio.end());
    for (size_t m = 0, r = 0; m < e.ok.size(); ++m)
      if (e.ok[m]) ratio[r++] = e.mean(m, i) * e.growth(m, j) / q;
    Estimate& s = g.sites[i].quantiles[j];
    s.rmse = relative_rmse(ratio);
    add_bounds(s, ratio);
  }
  g.growth_curve[j].rmse = rmse / static_cast<double>(e.n);
  add_bounds(g.growth_curve[j], pooled);
}

}  // namespace

void add_accuracy(Region& g, std::optional<double> v1_squared, const Options& o, uint64_t seed,
                  std::span<const int32_t> return_periods, analysis::Pool& pool) {
  if (g.distribution == nullptr || g.theta.empty()) {
    g.notices.push_back("accuracy not assessed: no regional distribution was fitted");
    return;
  }
  if (o.nsim < 2) {
    g.notices.push_back("accuracy not assessed: it needs at least 2 simulated regions");
    return;
  }
  g.shrinkage = shrinkage(g, v1_squared);
  const std::vector<Model> models = site_models(g, g.shrinkage);
  const laws::Law& law = *g.distribution;
  const std::vector<std::optional<laws::Prob>> probs = probabilities(law, return_periods);
  // The true growth curve q_i(F) of every simulated site.
  std::vector<std::vector<double>> truth(g.sites.size(), std::vector<double>(probs.size(), 0));
  for (size_t i = 0; i < g.sites.size(); ++i) {
    const Model& m = models.size() == 1 ? models[0] : models[i];
    for (size_t j = 0; j < probs.size(); ++j)
      if (probs[j]) truth[i][j] = law.quantile(m.theta, probs[j]->p, probs[j]->q);
  }
  const Estimates e = simulate(g, models, probs, seed, o.nsim, pool);
  const int good = static_cast<int>(std::count(e.ok.begin(), e.ok.end(), 1));
  g.accuracy_failed = o.nsim - good;
  if (good < 2 || g.accuracy_failed > kMostFailed * o.nsim) {
    g.notices.push_back("accuracy not assessed: " + std::to_string(g.accuracy_failed) + " of " +
                        std::to_string(o.nsim) + " simulated regions could not be refitted");
    return;
  }
  if (g.accuracy_failed > 0)
    g.notices.push_back("accuracy: " + std::to_string(g.accuracy_failed) + " of " +
                        std::to_string(o.nsim) +
                        " simulated regions could not be refitted; the RMSE and bounds rest on "
                        "the other " +
                        std::to_string(good));
  g.accuracy = true;
  std::vector<size_t> assessed;
  for (size_t j = 0; j < probs.size(); ++j) {
    if (!probs[j] || !g.growth_curve[j].value) continue;
    bool positive = true;
    for (const auto& t : truth) positive = positive && t[j] > 0 && std::isfinite(t[j]);
    if (positive) {
      assessed.push_back(j);
      continue;
    }
    g.notices.push_back("accuracy at return period " + std::to_string(return_periods[j]) +
                        ": not assessed, the true growth curve of a simulated site is not "
                        "positive there, so its relative error has no meaning");
  }
  // Each return period writes only its own estimates.
  pool.parallel_for(assessed.size(), [&](size_t a) { assess(g, e, truth, assessed[a]); });
}

}  // namespace freqan::regional
