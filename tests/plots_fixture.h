// Results records for the plot tests, built from the
// real samples in tests/data without running the analysis: the quantiles are computed
// here in double precision (normal, Gumbel by the frequency factor of Chow,
// two-parameter lognormal, and a lower-tail curve for ET3 that falls as T
// grows), the test results are made up.  Realistic in shape, not the
// program's numbers: the plot reads only the record.
#pragma once

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/results.h"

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
    std::string year = line.substr(0, comma);
    s.labels.push_back(std::string(8 - std::min<size_t>(8, year.size()), ' ') + year);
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

// A data set with NORMAL, LN2, GUMBEL and ET3 fitted (the others switched
// off), every test computed; `ok` decides the verdicts.
inline results::DataSet make_data_set(const results::Run& run, int index, const std::string& title,
                                      const Sample& s, bool ok = true) {
  results::DataSet ds;
  ds.index = index;
  ds.title = title;
  ds.n = static_cast<int>(s.values.size());
  ds.labels = s.labels;
  ds.values = s.values;
  std::vector<double> x(s.values.begin(), s.values.end()), lx;
  for (double v : x) lx.push_back(std::log10(v));
  const Moments m = moments(x), lm = moments(lx);
  ds.statistics = {{"SM1", float(m.mean)},  {"SD2", float(m.sd)},   {"CSX", float(m.skew)},
                   {"SM4", float(lm.mean)}, {"SLD2", float(lm.sd)}, {"CSL", float(lm.skew)}};
  for (int k = 1; k <= results::kNumDist; ++k) {
    results::Distribution& d = ds.distributions[k - 1];
    d.k = k;
    d.name = laws::method_law(k).name;
    d.analysed = k == 1 || k == 2 || k == 5 || k == 9;
    d.fitted = d.analysed;
    if (!d.analysed) continue;
    for (int32_t t : run.return_periods) {
      const double p = 1.0 - 1.0 / t;
      double factor = 0.0, value = 0.0;
      std::optional<float> log;
      if (k == 1) {
        factor = normal_quantile(p), value = m.mean + m.sd * factor;
      } else if (k == 2) {
        factor = normal_quantile(p);
        const double l = lm.mean + lm.sd * factor;
        log = float(l), value = std::pow(10.0, l);
      } else if (k == 5) {
        factor = -std::sqrt(6.0) / M_PI * (0.5772156649 + std::log(-std::log(p)));
        value = m.mean + m.sd * factor;
      } else {
        factor = normal_quantile(1.0 / t), value = m.mean + m.sd * factor;
      }
      d.quantiles.push_back({t, float(factor), float(value), log});
    }
    d.chi_square = results::ChiSquare{ok ? 6.5f : 21.0f, 7, 14.067f, 18.475f, ok, ok && k != 9};
    d.kolmogorov_smirnov = results::KolmogorovSmirnov{ok ? 0.071f : 0.2f, 0.136f, 0.163f, ok, ok};
    d.standard_error = float(m.sd * 0.1 * k);
  }
  return ds;
}

// Confidence limits for distribution k: the legacy quantile widened by a
// spread that grows with the return period, as a bootstrap's would.
inline void add_limits(const results::Run& run, results::DataSet& ds, int k, double level) {
  const results::Distribution& d = ds.distributions[k - 1];
  results::Fit c;
  c.name = d.name;
  c.law = &laws::method_law(k);
  c.fitted = true;
  for (size_t i = 0; i < run.return_periods.size(); ++i) {
    const double v = d.quantiles[i].value, w = 0.04 * std::log(double(run.return_periods[i]));
    results::FitQuantile q;
    q.return_period = run.return_periods[i];
    q.value = v;
    q.factor = d.quantiles[i].factor;
    q.lower = v * (1.0 - w);
    q.upper = v * (1.0 + 1.5 * w);
    c.quantiles.push_back(q);
  }
  c.bootstrap = results::Bootstrap{1000, 0, level, 42};
  results::Section* sec = ds.section("companion");
  if (sec == nullptr) {
    ds.sections.push_back({});
    sec = &ds.sections.back();
    sec->family = "companion";
    sec->method = "moments";
  }
  sec->fits.push_back(std::move(c));
}

}  // namespace freqan::testing
