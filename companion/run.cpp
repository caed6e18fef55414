// The companion of one data set: statistics, fits, K-S test, limits, and
// the disagreements of the legacy values.
#include <cmath>
#include <cstdio>
#include <exception>

#include "companion/internal.h"

#if __has_include("kolmogorov/kolmogorov.h")
#include "kolmogorov/kolmogorov.h"
#define FREQAN_HAS_KOLMOGOROV 1
#endif

namespace freqan::companion {
namespace {

std::vector<double> sample_of(const results::DataSet& ds) {
  return std::vector<double>(ds.values.begin(), ds.values.end());
}

void check_statistics(const results::DataSet& ds, const std::vector<Stat>& stats,
                      std::vector<results::Disagreement>& out) {
  for (const Stat& s : stats) {
    const results::Named* legacy = results::find(ds.statistics, s.name);
    if (legacy == nullptr) continue;
    if (std::fabs(legacy->value - s.value) > s.tolerance)
      out.push_back({s.name, legacy->value, s.value, s.tolerance});
  }
}

// One line per distribution: the return period whose quantile exceeds its
// tolerance by the largest factor, and how many others exceed theirs.
void check_quantiles(const results::Distribution& legacy, const std::vector<double>& values,
                     std::span<const int32_t> periods, const std::vector<double>& tolerances,
                     std::vector<results::Disagreement>& out) {
  if (!legacy.fitted || legacy.quantiles.size() != periods.size()) return;
  int count = 0;
  double worst = 0;
  results::Disagreement d;
  for (size_t i = 0; i < periods.size(); ++i) {
    const double tol = tolerances[i];
    const double diff = std::fabs(legacy.quantiles[i].value - values[i]);
    if (!(diff > tol)) continue;
    ++count;
    if (diff / tol > worst) {
      worst = diff / tol;
      d = {legacy.name + " quantile T=" + std::to_string(periods[i]), legacy.quantiles[i].value,
           values[i], tol};
    }
  }
  if (count == 0) return;
  if (count > 1)
    d.quantity +=
        " (and " + std::to_string(count - 1) + " more return period" + (count > 2 ? "s" : "") + ")";
  out.push_back(d);
}

std::vector<double> quantiles_of(const Fit& f, std::span<const int32_t> periods) {
  std::vector<double> q;
  for (int32_t t : periods) {
    const Prob p = probability(f.k, t);
    q.push_back(f.quantile(p.p, p.q));
  }
  return q;
}

bool all_finite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

void add_ks(const Fit& f, const std::vector<double>& x, results::CompanionDistribution& cd) {
#ifdef FREQAN_HAS_KOLMOGOROV
  const double d = ks_distance(f, x);
  const double p = std::isfinite(d) ? kolmogorov::p_value(static_cast<int>(x.size()), d) : NAN;
  if (std::isfinite(p))
    cd.ks = results::CompanionKs{d, p};
  else
    cd.notices.push_back(
        "Kolmogorov-Smirnov test not available: the distribution function "
        "could not be evaluated at every observation");
#else
  (void)f;
  (void)x;
  cd.notices.push_back("Kolmogorov-Smirnov test not available in this build");
#endif
}

void add_limits(const Fit& f, const results::DataSet& ds, const results::Run& run, const Options& o,
                results::CompanionDistribution& cd) {
  const double level = *o.confidence;
  const Limits lim = bootstrap(f, static_cast<int>(ds.values.size()), ds.controls,
                               run.return_periods, level, o.replicates, o.seed);
  cd.bootstrap = results::CompanionBootstrap{lim.replicates, lim.failed, level, o.seed};
  if (!lim.notice.empty()) cd.notices.push_back(lim.notice);
  for (size_t i = 0; i < lim.lower.size() && i < cd.quantiles.size(); ++i) {
    cd.quantiles[i].lower = lim.lower[i];
    cd.quantiles[i].upper = lim.upper[i];
  }
}

results::CompanionDistribution describe(const Fit& f, const std::vector<double>& q,
                                        std::span<const int32_t> periods) {
  results::CompanionDistribution cd;
  cd.fitted = f.fitted;
  cd.parameters = f.parameters;
  if (!f.fitted) {
    cd.notices.push_back("not fitted: " + f.why);
    return cd;
  }
  for (size_t i = 0; i < periods.size(); ++i) {
    const Prob p = probability(f.k, periods[i]);
    cd.quantiles.push_back({f.factor(p.p, p.q), q[i], std::nullopt, std::nullopt});
  }
  return cd;
}

void run_data_set(const results::Run& run, results::DataSet& ds, const Options& o) {
  const std::vector<double> x = sample_of(ds);
  const int n = static_cast<int>(x.size());
  const std::vector<Stat> stats = statistics_with_tolerances(x);
  results::Companion comp;
  for (const Stat& s : stats) comp.statistics.push_back({s.name, s.value});
  ds.disagreements.clear();
  check_statistics(ds, stats, ds.disagreements);
  const bool full = o.fit || o.confidence.has_value();
  const std::string bad_options = check_options(o);
  const bool limits = o.confidence.has_value() && bad_options.empty();
  if (o.confidence && !bad_options.empty())
    ds.notices.push_back("confidence limits not computed: " + bad_options);
  // Without a request for the companion the run pays only for the
  // statistics (some microseconds); the fits behind the quantile check cost
  // a few hundred, which a run of thousands of data sets would feel.
  if (!full) {
    ds.companion = std::move(comp);
    return;
  }
  const Reduced reduced = reduced_variates(n);
  for (int k = 1; k <= results::kNumDist; ++k) {
    results::Distribution& legacy = ds.distributions[k - 1];
    if (!legacy.analysed) continue;
    Fit f = fit_with(k, x, ds.controls, reduced);
    std::vector<double> q;
    if (f.fitted) {
      q = quantiles_of(f, run.return_periods);
      if (!all_finite(q)) {
        f.fitted = false;
        f.why = "a quantile is beyond double precision";
      }
    }
    if (f.fitted)
      check_quantiles(legacy, q, run.return_periods,
                      quantile_tolerances(f, x, ds.controls, run.return_periods, stats),
                      ds.disagreements);
    results::CompanionDistribution cd = describe(f, q, run.return_periods);
    if (f.fitted) {
      add_ks(f, x, cd);
      if (limits) add_limits(f, ds, run, o, cd);
    }
    comp.distributions[k - 1] = cd;
    legacy.companion = std::move(cd);
  }
  ds.companion = std::move(comp);
}

}  // namespace

std::string check_options(const Options& o) {
  if (o.confidence && !(*o.confidence > 0 && *o.confidence < 1))
    return "the confidence level must lie strictly between 0 and 1";
  if (o.replicates < 1) return "the number of replicates must be 1 or more";
  // Memory: one double per replicate and return period of a distribution.
  if (o.replicates > 100000) return "the number of replicates must be 100000 or fewer";
  return "";
}

void run(const results::Run& run, results::DataSet& ds, const Options& options) {
  if (ds.status != results::Status::Ok) return;
  try {
    run_data_set(run, ds, options);
  } catch (const std::exception& e) {
    // Only a fault of this module (or memory) gets here: keep the legacy
    // record intact and say why the companion is missing.
    ds.notices.push_back(std::string("companion not computed: ") + e.what());
  }
}

}  // namespace freqan::companion
