// The L-moment family: the section of a data set and its JSON object, under
// the names programs rely on.
#include "lmoments/family.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "fitcheck/fitcheck.h"
#include "resample/resample.h"
#include "results/analysed.h"
#include "results/document.h"

namespace freqan::lmoments {
namespace {

using nlohmann::ordered_json;

// Percentile limits by a parametric bootstrap: samples of the data set's size
// from the fitted law, each refit by L-moments.
void add_limits(const laws::Law& law, std::span<const double> theta, int n, const Options& o,
                const analysis::Settings& s, int data_set, results::Fit& out) {
  std::vector<laws::Prob> probs;
  for (const results::FitQuantile& q : out.quantiles)
    probs.push_back(laws::probability(law, q.return_period));
  const uint64_t stream = resample::stream_seed(s.seed, data_set, "lmoments " + out.name);
  const resample::Limits lim = resample::bootstrap(
      n, probs.size(), *s.confidence, s.replicates, stream,
      [&](resample::Uniform& u) {
        const laws::Prob p = u.next();
        return law.quantile(theta, p.p, p.q);
      },
      [&](std::span<const double> x, std::span<double> q, std::string& why) {
        const Fit f = fit(law, sample(x, o));
        if (!f.fitted) {
          why = f.notice;
          return false;
        }
        for (size_t i = 0; i < probs.size(); ++i)
          q[i] = law.quantile(f.params(), probs[i].p, probs[i].q);
        return true;
      });
  out.bootstrap = results::Bootstrap{lim.replicates, lim.failed, *s.confidence, s.seed};
  if (!lim.notice.empty()) out.notices.push_back(lim.notice);
  for (size_t i = 0; i < lim.lower.size(); ++i) {
    out.quantiles[i].lower = lim.lower[i];
    out.quantiles[i].upper = lim.upper[i];
  }
}

// The same estimator on another sample (the goodness of fit's refits).
fitcheck::Refit refit_by_lmoments(const laws::Law& law, const Options& o) {
  return [&law, o](std::span<const double> x, std::span<double> theta, std::string& why) {
    const Fit f = fit(law, sample(x, o));
    if (!f.fitted) {
      why = f.notice;
      return false;
    }
    std::copy_n(f.theta.begin(), theta.size(), theta.begin());
    return true;
  };
}

// The fit as the record holds it: only laws with every quantile finite
// are curves the other outputs can use.
results::Fit record_fit(const LawResult& r, const results::Run& run) {
  results::Fit f;
  f.name = std::string(r.name);
  f.law = laws::find(r.name);
  f.fitted = r.fitted;
  f.notices = r.notices;
  for (const auto& [name, value] : r.parameters) {
    f.parameters.push_back({std::string(name), value});
    f.theta.push_back(value);
  }
  if (!r.fitted) return f;
  for (size_t i = 0; i < run.return_periods.size(); ++i) {
    results::FitQuantile q;
    q.return_period = run.return_periods[i];
    // (none where the law has no finite quantile: empty in the CSV, null in the JSON)
    if (i < r.quantiles.size() && r.quantiles[i] && std::isfinite(*r.quantiles[i]))
      q.value = *r.quantiles[i];
    f.quantiles.push_back(q);
  }
  if (r.ks_d && r.ks_p) f.ks = results::KsTest{*r.ks_d, *r.ks_p};
  return f;
}

ordered_json document(const Result& r, const std::vector<results::Fit>& fits) {
  const SampleLMoments& s = r.sample;
  ordered_json doc = ordered_json::object();
  doc["sample"] = {{"l1", results::or_null(s.l1)}, {"l2", results::or_null(s.l2)},
                   {"t", results::or_null(s.t)},   {"t3", results::or_null(s.t3)},
                   {"t4", results::or_null(s.t4)}, {"t5", results::or_null(s.t5)}};
  ordered_json laws = ordered_json::array();
  for (size_t i = 0; i < r.laws.size(); ++i) {
    const LawResult& lr = r.laws[i];
    const results::Fit& f = fits[i];
    ordered_json d = ordered_json::object();
    d["name"] = std::string(lr.name);
    d["fitted"] = lr.fitted;
    ordered_json p = ordered_json::object();
    for (const results::NamedDouble& v : f.parameters) p[v.name] = v.value;
    d["parameters"] = p;
    d["lmoment_ratios"] = {{"t", results::or_null(lr.t)},
                           {"t3", results::or_null(lr.t3)},
                           {"t4", results::or_null(lr.t4)},
                           {"t5", results::or_null(lr.t5)}};
    ordered_json qs = ordered_json::array();
    qs.get_ref<ordered_json::array_t&>().reserve(f.quantiles.size());
    for (size_t k = 0; k < f.quantiles.size(); ++k) {
      const results::FitQuantile& q = f.quantiles[k];
      const bool known = k < lr.quantiles.size() && lr.quantiles[k];
      qs.push_back(
          results::object_of({{"return_period", q.return_period},
                              {"value", known ? results::or_null(q.value) : ordered_json()},
                              {"lower", results::or_null(q.lower)},
                              {"upper", results::or_null(q.upper)}}));
    }
    d["quantiles"] = std::move(qs);
    d["ks"] = results::ks_json(f.ks);
    d["gof"] = results::gof_json(f.gof);
    d["notices"] = f.notices;
    laws.push_back(std::move(d));
  }
  doc["distributions"] = std::move(laws);
  doc["notices"] = s.notices;
  return doc;
}

class LMomentFamily : public analysis::DataSetAnalysis {
 public:
  LMomentFamily(const Options& o, const analysis::Settings& s) : options_(o), settings_(s) {}

  void analyse(const results::Run& run, results::DataSet& ds) const override {
    const std::vector<double> x = results::analysed_values(ds);
    const Result r = lmoments::analyse(x, run.return_periods, options_);
    results::Section sec;
    sec.owner = &descriptor();
    sec.family = std::string(descriptor().key());
    sec.method = "lmoments";
    sec.notices = r.sample.notices;
    for (const LawResult& lr : r.laws) {
      results::Fit f = record_fit(lr, run);
      const bool complete =
          f.fitted && std::all_of(lr.quantiles.begin(), lr.quantiles.end(),
                                  [](const std::optional<double>& q) { return q.has_value(); });
      if (complete && settings_.confidence && f.law != nullptr)
        add_limits(*f.law, f.theta, static_cast<int>(x.size()), options_, settings_, ds.index, f);
      if (f.law != nullptr)
        fitcheck::assess(f, x, refit_by_lmoments(*f.law, options_), settings_, ds.index,
                         descriptor().key());
      sec.fits.push_back(std::move(f));
    }
    sec.document = std::make_shared<const ordered_json>(document(r, sec.fits));
    auto payload = std::make_shared<Payload>();
    payload->sample = r.sample;
    sec.payload = std::move(payload);
    ds.sections.push_back(std::move(sec));
  }

 private:
  Options options_;
  analysis::Settings settings_;
};

// The family's options: --lmoments, --pwm.
struct Values : family::OptionValues {
  bool on = false;
  std::string pwm = "unbiased";
};

class Descriptor : public family::Descriptor {
 public:
  std::string_view key() const override { return "lmoments"; }
  std::string_view title() const override { return "L-moments"; }
  std::unique_ptr<family::OptionValues> add_options(CLI::App& app) const override {
    auto v = std::make_unique<Values>();
    app.add_flag("--lmoments", v->on,
                 "fit the laws of L-moment practice (NOR GUM EXP GAM GEV GLO GNO PE3 GPA KAP "
                 "WAK) by L-moments; with --confidence, bootstrap limits refit by L-moments");
    app.add_option("--pwm", v->pwm,
                   "probability-weighted moments of the L-moments: unbiased (the default) or "
                   "plotting (positions (j - 0.35)/n)")
        ->type_name("NAME");
    return v;
  }
  std::string check(const family::OptionValues* values, const family::RunContext&) const override {
    const auto& v = dynamic_cast<const Values&>(*values);
    if (v.pwm != "unbiased" && v.pwm != "plotting")
      return "--pwm: found \"" + v.pwm + "\", expected unbiased or plotting";
    return "";
  }
  bool wanted(const family::OptionValues* values) const override {
    return dynamic_cast<const Values&>(*values).on;
  }
  std::unique_ptr<analysis::DataSetAnalysis> make(const family::OptionValues* values,
                                                  const analysis::Settings& s) const override {
    Options lo;
    if (dynamic_cast<const Values&>(*values).pwm == "plotting") lo.pwm = Pwm::plotting_position;
    return make_analysis(lo, s);
  }
  bool draws_curves() const override { return true; }
  family::LineStyle style(std::string_view law) const override {
    return {family::law_colour(law), "7 2 2 2", 1.4, family::Marker::Square};
  }
};

}  // namespace

const family::Descriptor& descriptor() {
  static const Descriptor d;
  return d;
}

std::unique_ptr<analysis::DataSetAnalysis> make_analysis(const Options& options,
                                                         const analysis::Settings& settings) {
  return std::make_unique<LMomentFamily>(options, settings);
}

}  // namespace freqan::lmoments
