// The pieces of the EMA fit shared by its files and the tests: the
// observations and perception thresholds in base-10 logarithms, the expected
// moments iteration, the mean square error of the at-site skew and the EMA
// variance of the quantiles.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "ema/pearson3.h"

namespace freqan::ema {

// A year in logarithms: the flood lies in [ql, qu] (ql == qu: known
// exactly); a flood outside [tl, tu] would have been censored.  -inf and
// +inf stand for 0 and no bound.
struct Observation {
  double ql = 0, qu = 0, tl = 0, tu = 0;
};

// Years that share one perception threshold (tl, tu).
struct ThresholdGroup {
  double tl = 0, tu = 0;
  double count = 0;
};
std::vector<ThresholdGroup> threshold_groups(std::span<const Observation> obs);

// How a regional skew enters the fit.
struct SkewRule {
  enum Mode : unsigned char { station, weighted, fixed } mode = station;
  double skew = 0, mse = 0;  // regional skew and its MSE
};

// Which formula gives the at-site skew's MSE: Bulletin 17B's of the record
// length, or the EMA variance adjusted to Bulletin 17B's for a complete
// record ("ADJE" of PeakFQ).
enum class MseFormula : unsigned char { bulletin17b, adjusted_ema };

struct Fit {
  P3 moments;
  int iterations = 0;
  bool converged = false;
};

// The expected moments iteration (Cohn, Lane and Baier 1997) with the
// Bulletin's bias corrections; `at_site_mse` weighs the regional skew.
// Needs at least three exact observations.
Fit expected_moments(std::span<const Observation> obs, double at_site_mse, const SkewRule& rule);

// Bulletin 17B's MSE of a station skew g from n years (IACWD 1982, p. 13).
double bulletin17b_skew_mse(double n, double g);

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The asymptotic covariance of the EMA estimates (mean, variance, skew) for
// the censoring pattern `groups` under P3 `m` (Cohn, Lane and Stedinger
// 2001; the mean is taken as 0 and the skew bounded as PeakFQ does).
Matrix3 moments_covariance(std::span<const ThresholdGroup> groups, const P3& m);

// The MSE of the at-site skew by `formula` (PeakFQ's mseg_all).
double at_site_skew_mse(std::span<const ThresholdGroup> groups, const P3& m, MseFormula formula);

// The variance of the log quantile and its confidence interval, for each
// non-exceedance probability p (ascending), by the inverse Gaussian
// quadrature of PeakFQ's EMA variance.
struct QuantileVariance {
  double estimate = 0, variance = 0, lower = 0, upper = 0;
};
std::vector<QuantileVariance> quantile_variances(std::span<const ThresholdGroup> groups,
                                                 const P3& m, std::span<const double> p,
                                                 const SkewRule& rule, MseFormula formula,
                                                 double confidence);

}  // namespace freqan::ema
