// Results records for the plot tests, built from the real samples in
// tests/data without running the analysis.  The sound fits of NORMAL, LN2,
// GUMBEL and ET3 (the other methods switched off) are made here from the
// sample's moments through the table of laws (ET3 with a fixed shape, a law
// of minima whose quantile falls as T grows); the report's quantiles are
// their single-precision values, its test results are made up, and the
// screening is the program's own.  Realistic in shape, not the program's
// numbers: the plots read only the record.
#pragma once

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/results.h"
#include "run/run.h"
#include "screening/family.h"

namespace freqan::testing {

inline const std::string kSampleDir = std::string(FREQAN_SOURCE_DIR) + "/tests/data";

struct Sample {
  std::vector<std::string> labels;
  std::vector<float> values;
};

inline Sample read_sample(const std::string& name, double scale = 1.0) {
  const std::string path = kSampleDir + "/" + name + ".csv";
  std::ifstream f(path);
  if (!f) throw std::runtime_error("cannot open " + path);
  Sample s;
  std::string line;
  std::getline(f, line);  // year,value
  while (std::getline(f, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    s.labels.push_back(line.substr(0, comma));
    s.values.push_back(static_cast<float>(std::stod(line.substr(comma + 1)) * scale));
  }
  return s;
}

inline double normal_quantile(double p) {
  return boost::math::quantile(boost::math::normal_distribution<double>(), p);
}

inline results::Run make_run(std::vector<int32_t> periods = {2, 5, 10, 20, 50, 100, 200, 500}) {
  results::Run run;
  run.version = "1.0.0";
  run.deck = "samples.deck";
  run.title = "FREQUENCY ANALYSIS OF THREE REAL SAMPLES";
  run.return_periods = std::move(periods);
  run.npoint = 3;
  run.iplot = 2;
  return run;
}

struct Moments {
  double mean = 0.0, sd = 0.0, skew = 0.0;
};

inline Moments moments(const std::vector<double>& x) {
  Moments m;
  const double n = static_cast<double>(x.size());
  for (double v : x) m.mean += v / n;
  double s2 = 0.0, s3 = 0.0;
  for (double v : x) s2 += (v - m.mean) * (v - m.mean), s3 += std::pow(v - m.mean, 3);
  m.sd = std::sqrt(s2 / (n - 1.0));
  m.skew = n * s3 / ((n - 1.0) * (n - 2.0) * std::pow(m.sd, 3));
  return m;
}

// The fixture's methods and the shape of its ET3.
inline constexpr int kFixtureMethods[] = {laws::kNormal, laws::kLN2, laws::kGumbel, laws::kET3};
inline constexpr double kEt3Shape = 0.35;

// The section of `family` with its descriptor (from the program's family
// table), as the family's analysis makes it.
inline results::Section& section(results::DataSet& ds, const std::string& family) {
  if (results::Section* s = ds.section(family)) return *s;
  ds.sections.push_back({});
  results::Section& s = ds.sections.back();
  s.family = family;
  for (const family::Descriptor* d : family_table())
    if (d->key() == family) s.owner = d;
  s.report_methods = s.owner != nullptr && s.owner->report_methods();
  return s;
}

// A fit of `law` with parameters `theta`, its quantiles at the run's return
// periods from the law itself.
inline results::Fit law_fit(const results::Run& run, const std::string& name, const laws::Law* law,
                            std::vector<double> theta) {
  results::Fit f;
  f.name = name;
  f.law = law;
  f.theta = std::move(theta);
  f.fitted = true;
  for (size_t i = 0; law != nullptr && i < f.theta.size() && i < size_t(law->nparams); ++i)
    f.parameters.push_back({std::string(law->parameters[i]), f.theta[i]});
  for (int32_t t : run.return_periods) {
    results::FitQuantile q;
    q.return_period = t;
    const laws::Prob p = laws::probability(law != nullptr ? law->tail : laws::Tail::Upper, t);
    q.value = law != nullptr ? law->quantile(f.theta, p.p, p.q) : 0.0;
    q.tolerance = 1e-3 * std::abs(*q.value);
    f.quantiles.push_back(q);
  }
  f.ks = results::KsTest{0.07, 0.61};
  f.gof = results::Gof{{0.07, 0.21}, {0.42, 0.31},           {0.991, 0.27},
                       "Cunnane",    "parametric bootstrap", 1000};
  return f;
}

// The fit's quantiles again from its law, after its parameters changed.
inline void refit(results::Fit& f) {
  for (results::FitQuantile& q : f.quantiles) {
    const laws::Prob p = laws::probability(*f.law, q.return_period);
    q.value = f.law->quantile(f.theta, p.p, p.q);
  }
}

// The sound fit of method k to the sample's moments.
inline results::Fit method_fit(const results::Run& run, int k, const Moments& m,
                               const Moments& lm) {
  laws::MethodCurve c;
  c.k = k;
  if (k == laws::kLN2) {
    c.mu = lm.mean, c.sigma = lm.sd, c.log = true;
  } else if (k == laws::kGumbel) {
    c.sigma = m.sd * std::sqrt(6.0) / M_PI;
    c.mu = m.mean - 0.5772156649 * c.sigma;
  } else {
    c.mu = m.mean, c.sigma = m.sd, c.c = kEt3Shape;
  }
  const std::array<double, 3> t = c.theta();
  const laws::Law& law = laws::method_law(k);
  results::Fit f = law_fit(run, std::string(law.name), &law, {t.begin(), t.end()});
  const laws::MethodCurve curve = laws::MethodCurve::from(k, f.theta);
  for (results::FitQuantile& q : f.quantiles) {
    const laws::Prob p = laws::probability(law, q.return_period);
    q.factor = curve.factor(p.p, p.q);
  }
  return f;
}

// The sample's record without the report's analysis: its sound fits and
// its screening.
// The sample of a deck's data set: times the years of the labels when every
// label is a year, else steps.
inline sample::Sample deck_sample_of(const results::DataSet& ds) {
  sample::Sample s;
  const bool years = !ds.labels.empty() &&
                     std::all_of(ds.labels.begin(), ds.labels.end(), [](const std::string& l) {
                       return l.size() == 4 && std::all_of(l.begin(), l.end(), [](char c) {
                                return c >= '0' && c <= '9';
                              });
                     });
  s.time_unit = years ? sample::TimeUnit::Year : sample::TimeUnit::Steps;
  // In source units, as the collector records it: the title's scale undone.
  s.scale = ds.units.scale;
  for (size_t i = 0; i < ds.values.size(); ++i) {
    sample::Observation o;
    o.label = i < ds.labels.size() ? ds.labels[i] : "";
    o.time = years ? std::stod(o.label) : static_cast<double>(i + 1);
    o.value = ds.values[i] / ds.units.scale;
    s.observations.push_back(o);
  }
  return s;
}

inline results::DataSet sound_data_set(const results::Run& run, int index, const std::string& title,
                                       const Sample& s) {
  results::DataSet ds;
  ds.index = index;
  ds.title = title;
  ds.n = static_cast<int>(s.values.size());
  ds.units = results::units_of_title(title);
  ds.labels = s.labels;
  ds.values = s.values;
  std::vector<double> x(s.values.begin(), s.values.end()), lx;
  for (double v : x) lx.push_back(std::log10(v));
  const Moments m = moments(x), lm = moments(lx);
  results::Section& c = section(ds, "companion");
  c.method = "moments";
  c.statistics = {{"SM1", m.mean}, {"SD2", m.sd}, {"CSX", m.skew}};
  for (int k = 1; k <= laws::kMethods; ++k) {
    ds.controls.iopt1[k - 1] = 1;
    for (int f : kFixtureMethods)
      if (f == k) {
        ds.controls.iopt1[k - 1] = 0;
        c.fits.push_back(method_fit(run, k, m, lm));
      }
  }
  ds.sample = deck_sample_of(ds);
  screening::make_analysis()->analyse(run, ds);
  return ds;
}

// The same with the report's analysis: its statistics, its quantiles (the
// sound values in single precision) and made-up tests; `ok` decides the
// verdicts.
inline results::DataSet make_data_set(const results::Run& run, int index, const std::string& title,
                                      const Sample& s, bool ok = true) {
  results::DataSet ds = sound_data_set(run, index, title, s);
  std::vector<double> x(s.values.begin(), s.values.end()), lx;
  for (double v : x) lx.push_back(std::log10(v));
  const Moments m = moments(x), lm = moments(lx);
  ds.statistics = {{"SM1", float(m.mean)},  {"SD2", float(m.sd)},   {"CSX", float(m.skew)},
                   {"SM4", float(lm.mean)}, {"SLD2", float(lm.sd)}, {"CSL", float(lm.skew)}};
  const results::Section* c = ds.section("companion");
  for (int k = 1; k <= results::kNumDist; ++k) {
    results::Distribution& d = ds.distributions[k - 1];
    d.k = k;
    d.name = laws::method_law(k).name;
    const results::Fit* f = results::find(c->fits, d.name);
    d.analysed = d.fitted = f != nullptr;
    if (!d.analysed) continue;
    for (const results::FitQuantile& q : f->quantiles) {
      std::optional<float> log;
      if (k == laws::kLN2) log = float(std::log10(*q.value));
      d.quantiles.push_back({q.return_period, float(*q.factor), float(*q.value), log});
    }
    d.chi_square = results::ChiSquare{ok ? 6.5f : 21.0f, 7, 14.067f, 18.475f, ok, ok && k != 9};
    d.kolmogorov_smirnov = results::KolmogorovSmirnov{ok ? 0.071f : 0.2f, 0.136f, 0.163f, ok, ok};
    d.standard_error = float(m.sd * 0.1 * k);
  }
  return ds;
}

inline results::Fit& fit_of(results::DataSet& ds, const std::string& family,
                            const std::string& name) {
  for (results::Fit& f : section(ds, family).fits)
    if (f.name == name) return f;
  throw std::runtime_error("no fit " + family + ":" + name);
}

// Confidence limits for method k's sound fit: its quantile widened by a
// spread that grows with the return period, as a bootstrap's would.
inline void add_limits(const results::Run& run, results::DataSet& ds, int k, double level,
                       const std::string& family = "companion", const std::string& name = "") {
  results::Fit& f = fit_of(ds, family, name.empty() ? std::string(laws::method_law(k).name) : name);
  for (size_t i = 0; i < f.quantiles.size() && i < run.return_periods.size(); ++i) {
    results::FitQuantile& q = f.quantiles[i];
    const double w = 0.04 * std::log(double(run.return_periods[i]));
    q.lower = *q.value * (1.0 - w);
    q.upper = *q.value * (1.0 + 1.5 * w);
  }
  f.bootstrap = results::Bootstrap{1000, 0, level, 42};
}

// Method k's report value at return period index i lost digits: it is
// `report` and the sound quantile is flagged.
inline void flag(results::DataSet& ds, int k, size_t i, float report) {
  ds.distributions[k - 1].quantiles[i].value = report;
  fit_of(ds, "companion", std::string(laws::method_law(k).name)).quantiles[i].flagged = true;
}

}  // namespace freqan::testing
