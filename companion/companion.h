// The companion: the nine methods of the report recomputed in double
// precision with numerically sound formulas, the check of the legacy values
// against them, percentile bootstrap confidence limits of the quantiles, and
// the plain-text table of legacy against companion values.
//
// It reads only the results record (sample, controls, legacy values) and the
// run header; the legacy report never sees it.
//
// What the companion computes, method by method (same estimators as the
// report, sound arithmetic):
//  - moments by two passes over the sample (mean, then compensated sums of
//    centred powers), never from sums of powers;
//  - frequency factors from the exact normal quantile (instead of the
//    rational approximation), the exact Euler constant and pi, the exact
//    Pearson type 3 quantile (gamma distribution) for PT3 and LPT3 (instead
//    of Kite's series), and for ET3 the exponent that solves the moment
//    equation of the skewness exactly (instead of the skewness polynomial)
//    with the exact gamma function;
//  - the LN3 and Iwai correction rules and the Iwai options as the report
//    applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/family.h"
#include "laws/laws.h"
#include "laws/special.h"
#include "resample/resample.h"
#include "results/results.h"

namespace freqan::companion {

// Adds the "companion" section to the record of a data set whose status is
// Ok: the statistics always, and the disagreements of the legacy statistics
// (some ten microseconds); with `settings.fits` (or a confidence level) the
// nine fits of the analysed distributions with their quantiles (and the
// tolerances of the legacy quantiles), the K-S test and, with a confidence
// level, bootstrap limits, and the disagreements of the legacy quantiles (a
// few hundred microseconds for a 200-value data set with 36 return periods,
// without the K-S test and the bootstrap).  A warning line per disagreement.
// Reads only `ds` (sample, controls, legacy values) and `run` (return
// periods).
void run(const results::Run& run, results::DataSet& ds, const analysis::Settings& settings);
std::unique_ptr<analysis::DataSetAnalysis> make_analysis(const analysis::Settings& settings);
// The family's descriptor (its row of the run's family table).
const family::Descriptor& descriptor();

// The plain-text table of legacy against companion values (statistics,
// parameters, quantiles, and the limits when computed) for one data set, and
// the file's heading.
std::string table_heading(const results::Run& run);
std::string table(const results::Run& run, const results::DataSet& ds);

// ---------------------------------------------------------------------------
// Building blocks (used by `run` and by the tests).

// Mean, standard deviations with divisors N and N - 1, and the skewness
// coefficient N * sum(d^3) / ((N - 1)(N - 2)) / SD2^3 of a sample, by two
// passes with compensated sums.  `ok` is false for fewer than three values
// or no spread.
struct Moments {
  double mean = 0, sd1 = 0, sd2 = 0, skew = 0;
  bool ok = false;
};
Moments moments(std::span<const double> v);

// ET3 (three-parameter Weibull of smallest values x = e + b W^c, W standard
// exponential): the skewness of W^c, and the c > 0 that gives skewness g
// (nullopt when no c in [kEt3MinC, kEt3MaxC] does).
inline constexpr double kEt3MinC = 1e-3, kEt3MaxC = 20.0;
double et3_skewness(double c);
std::optional<double> et3_exponent(double g);

// One companion fit: the method's curve (laws::MethodCurve) with its
// parameters under the report's names.
struct Fit : laws::MethodCurve {
  bool fitted = false;  // false: see `why`
  std::string why;
  std::vector<results::NamedDouble> parameters;  // the report's names
};

using laws::Prob;
// The non-exceedance probability of return period T for method k: 1 - 1/T
// (exceeded once in T), but 1/T for ET3, whose quantiles lie in the lower
// tail.
Prob probability(int k, int return_period);

// Fits method k to the sample (any order) with the Iwai options.
Fit fit(int k, std::span<const double> x, const results::Controls& controls);

// The standard two-sided Kolmogorov-Smirnov distance of the fit from the
// empirical distribution function of the sample.
double ks_distance(const Fit& f, std::span<const double> x);

// Percentile bootstrap of the quantiles of one fit: `replicates` samples of
// size n from the fitted distribution drawn from the stream seeded `stream`,
// each refitted by the same method.
resample::Limits bootstrap(const Fit& f, int n, const results::Controls& controls,
                           std::span<const int32_t> return_periods, double level, int replicates,
                           uint64_t stream);

// Reference values of the legacy methods' approximations, evaluated in
// double precision (the rational normal quantile, Kite's series, the ET3
// skewness polynomial and gamma polynomial): the part of a quantile
// difference that they, and not lost digits, explain.
double legacy_normal_factor(int return_period);
double kite_factor(double z, double k);

}  // namespace freqan::companion
