// The companion of one data set: statistics, fits, K-S test, limits, and
// the disagreements of the legacy values, as the record's "companion"
// section.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "companion/internal.h"
#include "fitcheck/fitcheck.h"
#include "kolmogorov/kolmogorov.h"
#include "resample/resample.h"
#include "results/analysed.h"
#include "results/document.h"

namespace freqan::companion {
namespace {

// Entries are paired by name, so a statistic that the legacy record lacks is skipped and never
// counts as a disagreement.
void check_statistics(const results::DataSet& ds, const std::vector<Stat>& stats,
                      std::vector<results::Disagreement>& out) {
  for (const Stat& s : stats) {
    const results::Named* legacy = results::find(ds.statistics, s.name);
    if (legacy == nullptr) continue;
    // The test is strict: a difference equal to the tolerance passes. A NaN on either side makes
    // the comparison false, so it adds no entry.
    if (std::fabs(legacy->value - s.value) > s.tolerance)
      out.push_back({s.name, legacy->value, s.value, s.tolerance});
  }
}

// One line per distribution: the return period whose quantile exceeds its
// tolerance by the largest factor, and how many others exceed theirs.
void check_quantiles(const results::Distribution& legacy, const results::Fit& fit,
                     std::span<const int32_t> periods, std::vector<results::Disagreement>& out) {
  // Legacy quantiles, companion quantiles and return periods are paired by index alone, so a
  // length mismatch ends the check.
  if (!legacy.fitted || legacy.quantiles.size() != periods.size()) return;
  int count = 0;
  double worst = 0;
  results::Disagreement d;
  for (size_t i = 0; i < periods.size(); ++i) {
    // The tolerance is dereferenced untested: run() must fill it for each quantile before calling
    // this.
    const double tol = *fit.quantiles[i].tolerance, value = fit.quantiles[i].value.value_or(NAN);
    const double diff = std::fabs(legacy.quantiles[i].value - value);
    // The negated form also skips a NaN difference, which is what a missing companion value gives.
    if (!(diff > tol)) continue;
    ++count;
    // The ranking is by multiples of the tolerance, not by absolute difference: 2 against a
    // tolerance of 0.5 (factor 4) beats 20 against 10 (factor 2). The first excess always gets in
    // because `worst` starts at 0, and a tie keeps the earlier period.
    if (diff / tol > worst) {
      worst = diff / tol;
      d = {legacy.name + " quantile T=" + std::to_string(periods[i]), legacy.quantiles[i].value,
           value, tol};
    }
  }
  if (count == 0) return;
  // With count 3 the suffix reads "(and 2 more return periods)", with count 2 "(and 1 more return
  // period)". It is appended at the end because run() takes the text before the first blank as the
  // law's name.
  if (count > 1)
    d.quantity +=
        " (and " + std::to_string(count - 1) + " more return period" + (count > 2 ? "s" : "") + ")";
  out.push_back(d);
}

// NaN stands for "not available" throughout: a distance that is not finite never reaches p_value,
// and either failure leaves `ks` empty and adds a notice instead.
void add_ks(const Fit& f, std::span<const double> x, results::Fit& out) {
  const double d = ks_distance(f, x);
  const double p = std::isfinite(d) ? kolmogorov::p_value(static_cast<int>(x.size()), d) : NAN;
  if (std::isfinite(p))
    out.ks = results::KsTest{d, p};
  else
    out.notices.push_back(
        "Kolmogorov-Smirnov test not available: the distribution function "
        "could not be evaluated at every observation");
}

void add_limits(const Fit& f, const results::DataSet& ds, const results::Run& run,
                const analysis::Settings& s, results::Fit& out) {
  // Requires a confidence level; run() calls this only when one is set and the settings pass their
  // check.
  const double level = *s.confidence;
  // The stream depends on the seed, the data set index and the law's name, not on which other laws
  // were fitted before this one.
  const uint64_t stream = resample::stream_seed(s.seed, ds.index, "companion " + out.name);
  const resample::Limits lim = bootstrap(f, static_cast<int>(ds.values.size()), ds.controls,
                                         run.return_periods, level, s.replicates, stream);
  // The user's seed is recorded, not the stream seed derived from it.
  out.bootstrap = results::Bootstrap{lim.replicates, lim.failed, level, s.seed};
  if (!lim.notice.empty()) out.notices.push_back(lim.notice);
  // Bounded by both lengths, so quantiles for which no limits came back keep theirs empty.
  for (size_t i = 0; i < lim.lower.size() && i < out.quantiles.size(); ++i) {
    out.quantiles[i].lower = lim.lower[i];
    out.quantiles[i].upper = lim.upper[i];
  }
}

// The fit as the record holds it; `fitted` false when a quantile is beyond
// double precision.
results::Fit describe(Fit& f, const std::string& name, std::span<const int32_t> periods) {
  // Takes `f` by mutable reference because a quantile that overflows withdraws the fit; the caller
  // has to test f.fitted after this call, not before.
  results::Fit out;
  out.name = name;
  // Set even for a failed fit, since document() reads the tail through this pointer for each fit.
  out.law = &laws::method_law(f.k);
  out.parameters = f.parameters;
  if (f.fitted)
    for (int32_t t : periods) {
      const Prob p = probability(f.k, t);
      const double value = f.quantile(p.p, p.q);
      // One quantile that is not finite voids the whole fit. The quantiles already collected are
      // dropped, so a record holds either one per return period or none; the parameters stay.
      if (!std::isfinite(value)) {
        f.fitted = false;
        f.why = "a quantile is beyond double precision";
        out.quantiles.clear();
        break;
      }
      results::FitQuantile q;
      q.return_period = t;
      q.value = value;
      q.factor = f.factor(p.p, p.q);
      out.quantiles.push_back(q);
    }
  out.fitted = f.fitted;
  if (!f.fitted) {
    out.notices.push_back("not fitted: " + f.why);
    return out;
  }
  const std::array<double, 3> theta = f.theta();
  // theta() returns three slots whatever the law; only the first `nparams` are kept, so a
  // two-parameter law stores two.
  out.theta.assign(theta.begin(), theta.begin() + out.law->nparams);
  return out;
}

// The "companion" object of the JSON document.
nlohmann::ordered_json document(const results::Section& sec) {
  using nlohmann::ordered_json;
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // keys in the output.
  ordered_json doc = ordered_json::object();
  // Every statistic under its name, null where the sample cannot give it.
  static const char* const kNames[] = {"SM1",  "SD1", "SD2", "CSX",  "SM4", "SLD2",
                                       "CSL",  "TX",  "TX2", "TX3",  "TLX", "TLX2",
                                       "TLX3", "XM2", "XM3", "LXM2", "LXM3"};
  ordered_json stats = ordered_json::object();
  // A sample with a zero or negative value has no logarithmic statistics, so SM4, SLD2, CSL, TLX
  // to TLX3, LXM2 and LXM3 come out null while the others keep their numbers.
  for (const char* name : kNames) {
    const results::NamedDouble* v = results::find(sec.statistics, name);
    stats[name] = v != nullptr ? ordered_json(v->value) : ordered_json();
  }
  doc["statistics"] = stats;
  ordered_json fits = ordered_json::array();
  for (const results::Fit& f : sec.fits) {
    ordered_json d = ordered_json::object();
    d["name"] = f.name;
    d["fitted"] = f.fitted;
    d["tail"] = f.law->tail == laws::Tail::Lower ? "lower" : "upper";
    ordered_json p = ordered_json::object();
    for (const results::NamedDouble& v : f.parameters) p[v.name] = v.value;
    d["parameters"] = p;
    ordered_json qs = ordered_json::array();
    qs.get_ref<ordered_json::array_t&>().reserve(f.quantiles.size());
    // The factor is dereferenced untested because describe() sets it on each quantile it stores.
    // `flagged` is null without a tolerance, which keeps "not compared" apart from "compared and
    // within tolerance".
    for (const results::FitQuantile& q : f.quantiles)
      qs.push_back(results::object_of(
          {{"return_period", q.return_period},
           {"factor", *q.factor},
           {"value", results::or_null(q.value)},
           {"lower", results::or_null(q.lower)},
           {"upper", results::or_null(q.upper)},
           {"tolerance", results::or_null(q.tolerance)},
           {"flagged", q.tolerance ? ordered_json(q.flagged) : ordered_json()}}));
    d["quantiles"] = std::move(qs);
    d["ks"] = results::ks_json(f.ks);
    d["gof"] = results::gof_json(f.gof);
    // A braced list made up only of string-and-value pairs becomes a JSON object, not an array.
    d["bootstrap"] = f.bootstrap ? ordered_json{{"level", f.bootstrap->level},
                                                {"replicates", f.bootstrap->replicates},
                                                {"failed", f.bootstrap->failed},
                                                {"seed", f.bootstrap->seed}}
                                 : ordered_json();
    d["notices"] = f.notices;
    fits.push_back(std::move(d));
  }
  doc["distributions"] = std::move(fits);
  return doc;
}

std::string warning_line(const results::DataSet& ds, const results::Disagreement& d) {
  return results::data_set_name(ds.index, ds.title) + ": " + d.quantity + " = " +
         number_text(d.legacy) + " differs from its sound value " + number_text(d.companion) +
         " by more than its tolerance " + number_text(d.tolerance) +
         ": the report's single-precision arithmetic lost digits here";
}

// Adapts run() to the analysis interface. It keeps its own copy of the settings, so it does not
// depend on the lifetime of the caller's object.
class CompanionAnalysis : public analysis::DataSetAnalysis {
 public:
  explicit CompanionAnalysis(const analysis::Settings& s) : settings_(s) {}
  void analyse(const results::Run& run, results::DataSet& ds) const override {
    // The qualification is needed: the parameter `run` hides the function of the same name.
    companion::run(run, ds, settings_);
  }

 private:
  analysis::Settings settings_;
};

}  // namespace

// The single source of the sample for both run() and the text table, so the two work from the same
// values.
std::vector<double> sample_of(const results::DataSet& ds) { return results::deck_values(ds); }

void run(const results::Run& run, results::DataSet& ds, const analysis::Settings& s) {
  // Removes this analysis's own earlier section, recognised by the address of its descriptor, so a
  // repeated run replaces the section and does not add a second.
  std::erase_if(ds.sections,
                [](const results::Section& sec) { return sec.owner == &descriptor(); });
  // A data set the legacy analysis rejected still gets its companion section; only the comparisons
  // are left out.
  const bool legacy_ok = ds.status == results::Status::Ok;
  const std::vector<double> x = sample_of(ds);
  const int n = static_cast<int>(x.size());
  // Empty for fewer than three values, in which case no statistic is stored or compared.
  const std::vector<Stat> stats = statistics_with_tolerances(x);
  results::Section sec;
  sec.owner = &descriptor();
  sec.family = std::string(descriptor().key());
  sec.method = "moments";
  sec.report_methods = true;
  for (const Stat& st : stats) sec.statistics.push_back({st.name, st.value});
  std::vector<results::Disagreement> disagreements;
  if (legacy_ok) check_statistics(ds, stats, disagreements);
  const bool limits = s.confidence.has_value() && analysis::check(s).empty();
  if (s.confidence && !limits)
    sec.notices.push_back("confidence limits not computed: " + analysis::check(s));
  // Without a request for the companion the run pays only for the
  // statistics (some microseconds); the fits behind the quantile check cost
  // a few hundred, which a run of thousands of data sets would feel.
  if (s.fits || s.confidence) {
    // Depends on the sample size only, so it is computed once and shared by the methods and the
    // refits below.
    const Reduced reduced = reduced_variates(n);
    // Methods are numbered from 1 but stored from 0, hence the k - 1.
    for (int k = 1; k <= laws::kMethods; ++k) {
      const results::Distribution& legacy = ds.distributions[k - 1];
      if (!legacy.analysed) continue;
      Fit f = fit_with(k, x, ds.controls, reduced);
      results::Fit out = describe(f, legacy.name, run.return_periods);
      if (f.fitted) {
        if (legacy_ok && legacy.fitted) {
          // Tolerances come first: check_quantiles() dereferences them.
          const std::vector<double> tol =
              quantile_tolerances(f, x, ds.controls, run.return_periods, stats);
          for (size_t i = 0; i < tol.size(); ++i) {
            out.quantiles[i].tolerance = tol[i];
            out.quantiles[i].flagged = std::fabs(legacy.quantiles[i].value -
                                                 out.quantiles[i].value.value_or(NAN)) > tol[i];
          }
          check_quantiles(legacy, out, run.return_periods, disagreements);
        }
        add_ks(f, x, out);
        if (limits) add_limits(f, ds, run, s, out);
        // The same method on another sample (the goodness of fit's refits).
        const fitcheck::Refit refit = [&](std::span<const double> y, std::span<double> theta,
                                          std::string& why) {
          // The lambda captures by reference and is valid only within this loop pass.
          const Fit r = fit_with(k, y, ds.controls, reduced);
          if (!r.fitted) {
            why = r.why;
            return false;
          }
          // theta.size() decides how many parameters are copied, so the receiving span may hold at
          // most three.
          const std::array<double, 3> t = r.theta();
          std::copy_n(t.begin(), theta.size(), theta.begin());
          return true;
        };
        fitcheck::assess(out, x, refit, s, ds.index, "companion");
      }
      // A failed fit is stored too, with the notice that explains it; only methods that were not
      // analysed are absent.
      sec.fits.push_back(std::move(out));
    }
  }
  // Built once the section is complete, because the JSON is a snapshot that later changes to `sec`
  // would not reach.
  sec.document = std::make_shared<const nlohmann::ordered_json>(document(sec));
  ds.sections.push_back(std::move(sec));
  // "LN3 quantile T=100" is about LN3: the condensed line names each
  // statistic and law once.
  for (const results::Disagreement& d : disagreements)
    ds.warnings.push_back({results::Message::Level::Warning, "warning: " + warning_line(ds, d),
                           d.quantity.substr(0, d.quantity.find(' ')), "lost digits (report)"});
  // `sec` has been moved from, so the section is reached through the list, where it must still be
  // last. The disagreements are moved only now because the warning loop reads them first.
  ds.sections.back().disagreements = std::move(disagreements);
}

std::unique_ptr<analysis::DataSetAnalysis> make_analysis(const analysis::Settings& s) {
  return std::make_unique<CompanionAnalysis>(s);
}

}  // namespace freqan::companion
