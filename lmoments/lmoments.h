// The method of L-moments (Hosking 1990; Hosking and Wallis 1997, Regional
// Frequency Analysis, ch. 2 and appendix A): sample L-moments, the fit of
// each law of L-moment practice by its L-moment equations, and the analysis
// of one data set by all eleven laws.  Pure functions, double precision,
// thread-safe; no result is ever NaN or infinite: a value that cannot be
// formed is nullopt (or an unfitted law) with a notice saying why.
//
// Sample L-moments (Hosking and Wallis 1997, sec. 2.5).  From the sorted
// sample x_(1) <= ... <= x_(n), the unbiased probability-weighted moments
//   b_r = n^-1 sum_j [(j-1)...(j-r)] / [(n-1)...(n-r)] x_(j),
// and lambda_(r+1) = sum_k p*_(r,k) b_k (p* the shifted Legendre
// coefficients).  The lambdas are differences of b's, which would cancel
// when the values vary little about a large mean (1e11 +- 1) or for the
// higher orders (lambda_5 is a fifth of b_4's size times coefficients up to
// 140).  So each lambda_(r+1), r >= 1, is formed directly as one weighted sum
//   lambda_(r+1) = sum_j N_r(j) (x_(j) - c) / (n (n-1)...(n-r)),
// with the exact integer weights of the order statistics
//   N_r(j) = sum_k p*_(r,k) (j-1)...(j-k) (n-1-k)...(n-r)
// (exact in double up to n = 2000, in long double up to some 2e4; they sum
// to zero, so the centre c, the sample's median value, drops out exactly),
// the centred values x_(j) - c, each exact to one rounding, and the sums in
// long double.  lambda_1 is c plus the mean of the centred values.  The
// L-moments so keep all but a unit or two of the last digit relative to the
// sample's spread, at any magnitude of its mean.
//
// Plotting-position estimates (Options::pwm = Pwm::plotting_position):
// b_r = n^-1 sum_j p_j^r x_(j), p_j = (j + a)/(n + b), Hosking's default
// a = -0.35, b = 0 (Hosking and Wallis 1997, sec. 2.5); lambda_(r+1) = n^-1 sum_j P*_r(p_j) x_(j),
// the Legendre polynomial evaluated by its three-term recurrence, with the same centring (its
// offset term c n^-1 sum_j P*_r(p_j) added exactly, since these estimates are not shift-invariant).
//
// Ratios: t = l2/l1 (nullopt for l1 = 0), t3 = l3/l2, t4 = l4/l2 (n >= 4),
// t5 = l5/l2 (n >= 5); all ratios nullopt when l2 = 0 (a constant sample).
//
// The laws (Hosking and Wallis 1997, appendix A; parameter names as there),
// each fitted by the exact solution of its L-moment equations, which its
// row of the law table holds (laws/hosking_fits.cpp):
//   NOR  (mu, sigma)        normal                    mu = l1, sigma = sqrt(pi) l2
//   GUM  (xi, alpha)        Gumbel                    alpha = l2/log 2, xi = l1 - 0.5772 alpha
//   EXP  (xi, alpha)        exponential               alpha = 2 l2, xi = l1 - alpha
//   GAM  (alpha, beta)      gamma, shape alpha,       t = l2/l1 = Gamma(alpha + 1/2) /
//                           scale beta                (sqrt(pi) Gamma(alpha + 1)); needs
//                                                     l1 > 0 and 0 < t < 1
//   GEV  (xi, alpha, k)     generalized extreme value t3 = 2(1 - 3^-k)/(1 - 2^-k) - 3
//   GLO  (xi, alpha, k)     generalized logistic      k = -t3
//   GNO  (xi, alpha, k)     generalized normal        t3(k) by quadrature, |k| <= 12
//                           (lognormal with shift)
//   PE3  (mu, sigma, gamma) Pearson type III          t3 = 6 I_{1/3}(a, 2a) - 3,
//                           (mean, sd, skewness)      a = 4/gamma^2
//   GPA  (xi, alpha, k)     generalized Pareto        k = (1 - 3 t3)/(1 + t3)
//   KAP  (xi, alpha, k, h)  kappa (Hosking 1994)      (t3, t4) solved for (k, h)
//   WAK  (xi, alpha, beta,  Wakeby                    closed form from l1..t5 (PELWAK)
//         gamma, delta)
// Domains in (t3, t4) (outside: unfitted with a notice):
//  - GEV, GLO, GPA: every -1 < t3 < 1 (GEV k > -1, GLO |k| < 1, GPA k > -1:
//    the ranges where the L-moments exist).  GNO: |t3| < 1 - 3e-15, the t3
//    of |k| = 12.  PE3: |t3| < 1 - 2.8e-8, the t3 of shape 1e-8 (skewness
//    2e4).  GAM: l1 > 0 and t = l2/l1 < 1.
//  - KAP: (5 t3^2 - 1)/4 < t4 < (1 + 5 t3^2)/6, above the bound of every
//    law and below the GLO curve (h > -1), as in Hosking's PELKAP.  Solved
//    by Newton's method with step halving, and where that fails by nested
//    bracketed solutions (t4 falls as h grows along t3(k, h) = t3).  Near the
//    lower bound k and h grow without limit; from k of some 15 on (the
//    bottom fifth of the band, about) xi + alpha/k cancels so much that the
//    law can no longer hold l1 to 1e-12, and the fit says so.
//  - WAK: Hosking's PELWAK: the five-parameter solution where the quadratic
//    for beta and -delta has real roots, delta < 1, gamma >= 0 and
//    alpha + gamma > 0; else the solution with xi = 0 from l1, l2, t3, t4
//    under the same conditions; else a generalized Pareto from l1, l2, t3
//    (with a notice saying which).
//
// Accuracy, measured against closed forms, 30-digit reference values and an
// independent quadrature of each quantile function (tests/lmoments_test.cpp):
// l1, l2 of every law to a few units of 1e-16 relative; the ratios t3..t5 of
// NOR, GUM, EXP, GLO, GPA, WAK and of the kappa family (GEV, KAP, whose
// alternating sums are formed in long double) to 2e-15; PE3 and GAM t3 to
// 3e-15 relative at every shape, their t4 and t5 to 1e-15 absolute; GNO
// t3..t5 to 1e-15 absolute.  Fitted laws reproduce the sample's L-moments to
// about 1e-15 relative (the tests require 1e-12).
//
// Cost (one core, bench/lmoments_bench.cpp): sample() of 200 values 3 us
// (10 us on fresh resamples, mostly the sort); sample() + fit() 9 to 12 us
// for NOR, GUM, EXP, GAM, GEV, GLO, GPA, WAK, about 30 us for GNO, PE3, KAP.
// analyse() of 200 values with 36 return periods 0.86 ms, of which 0.49 ms
// are the eleven exact K-S p-values (kolmogorov::p_value, some 45 us each at
// n = 200) and 0.37 ms the rest (a shared machine, load about 6).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "laws/laws.h"

namespace freqan::lmoments {

// ---------------------------------------------------------------------------
// Sample L-moments.

enum class Pwm : uint8_t { unbiased, plotting_position };

struct Options {
  Pwm pwm = Pwm::unbiased;
  // Plotting position p_j = (j + a)/(n + b), j = 1..n (Pwm::plotting_position).
  double a = -0.35, b = 0.0;
};

// l1, l2 and the ratios of a sample.  A set filled by hand (for instance
// l1 = 1, l2 = t, t3, t4 from regional averages) is a valid input of fit().
struct SampleLMoments {
  int n = 0;
  std::optional<double> l1, l2, t, t3, t4, t5;
  std::vector<std::string> notices;
};

// The sample L-moments of x (any order; at least one value).  Non-finite
// values leave every L-moment nullopt, with a notice.
[[nodiscard]] SampleLMoments sample(std::span<const double> x, const Options& options = {});

// Sorts finite values in ascending order into the very array std::sort
// gives (values that compare equal have the same bits once zeros, +0 and -0,
// are left to std::sort): by merges without branches on the values for up to
// 256 values, the sites of simulated regions, about twice as fast.
void sort_finite(std::span<double> y);

// ---------------------------------------------------------------------------
// Fits.

// A fit in the law's parameterisation (laws::Fit).
using Fit = laws::Fit;

// The rows of laws::table() that have an L-moment fit, in the table's
// order: NOR GUM EXP GAM GEV GLO GNO PE3 GPA KAP WAK.
std::span<const laws::Law* const> laws();

// The law fitted to the sample's L-moments by the method of L-moments
// (laws::fit_lmoments); any law of laws() (another law gives an unfitted
// result).  Uses l1 and l2, and t3, t4, t5 as the law needs them.  A few
// microseconds; some 20 for GNO, PE3 and KAP (see the cost above).
[[nodiscard]] Fit fit(const laws::Law& law, const SampleLMoments& s);

// The L-kurtosis of a three-parameter law fitted from t3 alone (GEV, GLO,
// GNO, PE3, GPA) with L-skewness t3 (the curves of the L-moment ratio
// diagram); nullopt for another law or a t3 outside the law's domain.
[[nodiscard]] std::optional<double> tau4_of(const laws::Law& law, double t3);

// ---------------------------------------------------------------------------
// Analysis of one data set.

struct LawResult {
  std::string_view name;
  bool fitted = false;
  std::vector<std::pair<std::string_view, double>> parameters;
  // L-moment ratios of the fitted law.
  std::optional<double> t, t3, t4, t5;
  // Quantile at non-exceedance probability 1 - 1/T, one per return period.
  std::vector<std::optional<double>> quantiles;
  // Two-sided Kolmogorov-Smirnov statistic D = sup |F_n - F| of the fitted
  // law against the sample, and its p-value for a law given in advance
  // (kolmogorov::p_value; with parameters fitted to the same sample it is
  // conservative).
  std::optional<double> ks_d, ks_p;
  std::vector<std::string> notices;
};

struct Result {
  SampleLMoments sample;
  std::vector<LawResult> laws;  // in the order of laws()
};

// The sample L-moments of x and, for each of the eleven laws, the fit, the
// fitted law's ratios, its quantiles at 1 - 1/T (nullopt, with a notice,
// for T < 1 and at an infinite end of the law) and its K-S test.
[[nodiscard]] Result analyse(std::span<const double> x, std::span<const int32_t> return_periods,
                             const Options& options = {});

}  // namespace freqan::lmoments
