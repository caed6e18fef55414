// The p-values: the parametric bootstrap that refits, and the formulas of
// the normal law.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/analysis.h"
#include "fitcheck/internal.h"
#include "resample/resample.h"
#include "results/document.h"

namespace freqan::fitcheck {
namespace {

// One replicate's statistics; ok false when its draw, refit or statistics
// failed.
struct Replicate {
  double ks = 0, ad = 0, ppcc = 0;
  bool ok = false;
  std::string why;
};

// Replicate b: n draws from the fitted law on its own stream, the refit, the
// statistics of the refitted law on its sample.
void run_replicate(const Model& m, laws::Params theta, size_t n, const Refit& refit,
                   uint64_t stream, int b, detail::Workspace& w, Replicate& out) {
  resample::Uniform uni(resample::stream_seed(stream, b, "replicate"));
  w.x.resize(n);
  for (double& v : w.x) {
    const laws::Prob u = uni.next();
    v = m.quantile(theta, u.p, u.q);
    if (!std::isfinite(v)) {
      out.why = "a draw beyond double precision";
      return;
    }
  }
  std::sort(w.x.begin(), w.x.end());
  w.theta.assign(static_cast<size_t>(m.nparams), 0.0);
  if (!refit(w.x, w.theta, out.why)) {
    if (out.why.empty()) out.why = "the refit failed";
    return;
  }
  for (double t : w.theta)
    if (!std::isfinite(t)) {
      out.why = "a refitted parameter is not finite";
      return;
    }
  detail::Raw raw;
  raw.compute(m, w.theta, w.x, w);
  if (!raw.ks_ok || !raw.ppcc_ok) {
    out.why = "the refitted law cannot be evaluated on its sample";
    return;
  }
  out = {raw.ks, raw.ad, raw.ppcc, true, {}};
}

std::vector<Replicate> run_replicates(const Model& m, laws::Params theta, size_t n,
                                      const Refit& refit, const Options& o) {
  std::vector<Replicate> reps(static_cast<size_t>(o.replicates));
  // Blocks of replicates per task: the streams are per replicate, so the
  // blocking changes nothing but the overhead.
  constexpr size_t kBlock = 32;
  const size_t blocks = (reps.size() + kBlock - 1) / kBlock;
  auto body = [&](size_t k) {
    detail::Workspace w;
    for (size_t b = k * kBlock; b < std::min(reps.size(), (k + 1) * kBlock); ++b)
      run_replicate(m, theta, n, refit, o.stream, static_cast<int>(b), w, reps[b]);
  };
  if (o.pool)
    o.pool->parallel_for(blocks, body);
  else
    for (size_t k = 0; k < blocks; ++k) body(k);
  return reps;
}

std::string failure_notice(int failed, int replicates, const std::string& why, bool given) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%d of %d bootstrap refits failed (%s)", failed, replicates,
                why.c_str());
  std::string s = buf;
  if (given) {
    std::snprintf(buf, sizeof buf, "; the p-values rest on the other %d", replicates - failed);
    return s + buf;
  }
  return s +
         "; more than 5% of the replicates, so no p-values are given (they would favour "
         "the samples the estimator can fit)";
}

void bootstrap(const Model& m, laws::Params theta, size_t n, const Refit& refit, const Options& o,
               Result& r) {
  r.method = Method::Bootstrap;
  r.replicates = o.replicates;
  if (o.replicates < 1) {
    r.notices.push_back("no bootstrap replicates were asked for, so no p-values are given");
    return;
  }
  const std::vector<Replicate> reps = run_replicates(m, theta, n, refit, o);
  std::string why;
  int ks_ge = 0, ad_ge = 0, r_le = 0;
  for (const Replicate& rep : reps) {
    if (!rep.ok) {
      if (why.empty()) why = rep.why;
      ++r.failed;
      continue;
    }
    if (r.ks.statistic && rep.ks >= *r.ks.statistic) ++ks_ge;
    if (r.ad.statistic && rep.ad >= *r.ad.statistic) ++ad_ge;
    if (r.ppcc.statistic && rep.ppcc <= *r.ppcc.statistic) ++r_le;
  }
  const int good = o.replicates - r.failed;
  const bool given = good >= 19 && r.failed <= 0.05 * o.replicates;
  if (r.failed > 0) r.notices.push_back(failure_notice(r.failed, o.replicates, why, given));
  if (!given) return;
  auto p = [good](int count) { return (1.0 + count) / (1.0 + good); };
  if (r.ks.statistic) r.ks.p_value = p(ks_ge);
  if (r.ad.statistic) r.ad.p_value = p(ad_ge);
  if (r.ppcc.statistic) r.ppcc.p_value = p(r_le);
}

// The formulas hold for the sample mean and standard deviation (divisor
// n - 1); a fit by another estimator (L-moments, likelihood) is refused.
bool moment_estimates(laws::Params theta, std::span<const double> x) {
  const double n = static_cast<double>(x.size());
  long double mean = 0, ss = 0;
  for (double v : x) mean += v;
  mean /= n;
  for (double v : x) ss += (v - mean) * (v - mean);
  const double sd = static_cast<double>(std::sqrt(ss / (n - 1)));
  const double tol = 1e-9 * (std::fabs(static_cast<double>(mean)) + sd);
  return std::fabs(theta[0] - static_cast<double>(mean)) <= tol &&
         std::fabs(theta[1] - sd) <= 1e-9 * sd;
}

void formulas(const Model& m, laws::Params theta, std::span<const double> x, Result& r) {
  const int n = static_cast<int>(x.size());
  if (m.name != "NORMAL" && m.name != "NOR") {
    r.notices.push_back("no published p-value formula allows for the fitted parameters of " +
                        std::string(m.name) + ", so only the statistics are given");
    return;
  }
  if (!moment_estimates(theta, x)) {
    r.notices.push_back(
        "the published p-value formulas of the normal hold for the sample mean and standard "
        "deviation, which are not this fit's parameters, so only the statistics are given");
    return;
  }
  r.method = Method::Formula;
  if (r.ks.statistic) {
    r.ks.p_value = dallal_wilkinson_p(*r.ks.statistic, n);
    if (!r.ks.p_value)
      r.notices.push_back(
          "the K-S p-value is above 0.1, beyond the range of Dallal and "
          "Wilkinson's formula, and is not given");
  }
  if (r.ad.statistic) r.ad.p_value = stephens_normal_p(*r.ad.statistic, n);
  if (r.ppcc.statistic) {
    r.ppcc.p_value = royston_normal_ppcc_p(*r.ppcc.statistic, n);
    if (!r.ppcc.p_value)
      r.notices.push_back("Royston's PPCC p-value formula holds for 5 to 5000 values");
  }
}

}  // namespace

std::string_view method_name(Method m) {
  switch (m) {
    case Method::Bootstrap:
      return "parametric bootstrap";
    case Method::Formula:
      return "formula";
    case Method::None:
      break;
  }
  return "";
}

Result check(const Model& m, laws::Params theta, std::span<const double> x, const Refit& refit,
             const Options& o) {
  Result r;
  r.position = m.position;
  if (x.size() < 2) {
    r.notices.push_back("goodness of fit needs at least two values");
    return r;
  }
  std::vector<double> sorted(x.begin(), x.end());
  std::sort(sorted.begin(), sorted.end());
  Statistics s = statistics(m, theta, sorted);
  r.ks.statistic = s.ks;
  r.ad.statistic = s.ad;
  r.ppcc.statistic = s.ppcc;
  r.notices = std::move(s.notices);
  if (!s.ks && !s.ad && !s.ppcc) return r;
  if (o.method == Method::Bootstrap && !refit)
    r.notices.push_back("no estimator was given to refit with, so no p-values are given");
  else if (o.method == Method::Bootstrap)
    bootstrap(m, theta, sorted.size(), refit, o, r);
  if (o.method == Method::Formula) formulas(m, theta, sorted, r);
  return r;
}

results::Gof record(const Result& r) {
  results::Gof g;
  g.ks = {r.ks.statistic, r.ks.p_value};
  g.anderson_darling = {r.ad.statistic, r.ad.p_value};
  g.ppcc = {r.ppcc.statistic, r.ppcc.p_value};
  g.plotting_position = position_name(r.position);
  g.method = method_name(r.method);
  g.replicates = r.replicates;
  return g;
}

nlohmann::ordered_json to_json(const Result& r) { return results::gof_json(record(r)); }

void assess(results::Fit& f, std::span<const double> x, const Refit& refit,
            const analysis::Settings& s, int data_set, std::string_view family) {
  if (!f.fitted || f.law == nullptr || f.theta.size() != static_cast<size_t>(f.law->nparams))
    return;
  Options o;
  o.method = s.gof ? Method::Bootstrap : Method::None;
  o.replicates = s.gof_replicates;
  o.stream = resample::stream_seed(s.seed, data_set, std::string(family) + " " + f.name + " gof");
  Result r = check(model(*f.law), f.theta, x, refit, o);
  f.gof = record(r);
  for (std::string& n : r.notices) f.notices.push_back("goodness of fit: " + n);
}

}  // namespace freqan::fitcheck
