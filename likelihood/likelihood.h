// Maximum-likelihood fits of laws of the law table to a sample of maxima
// (annual flood peaks, rainfall maxima, sea levels), with likelihood-based
// uncertainty, as in Coles (2001), An Introduction to Statistical Modeling of
// Extreme Values, chapters 3 and 4.  Any law that fits() accepts; by default
// (default_laws(), what `analyse` fits) these three:
//  - GEV, the generalized extreme-value law in Coles' parameters mu, sigma,
//    xi (xi > 0: heavy upper tail; Hosking's shape is k = -xi),
//      F(x) = exp(-[1 + xi (x - mu)/sigma]^(-1/xi)), Gumbel at xi = 0;
//  - GUM, the Gumbel law, mu and sigma, F(x) = exp(-exp(-(x - mu)/sigma));
//  - GLO, the generalized logistic in Hosking's parameters xi, alpha, k,
//      F(x) = 1/(1 + exp(-y)), y = -log(1 - k (x - xi)/alpha)/k
//    (y = (x - xi)/alpha at k = 0; Hosking and Wallis 1997, appendix A.7).
//
// The parameters are reported in these names and signs (the GEV's shape
// xi = -k: see reported_from_hosking, the one place that converts); every
// other interface, and Distribution::theta, uses the law table's
// (Hosking's).
//
// For each law: the maximum of the likelihood by Newton steps on the
// gradient and Hessian, analytic for the three (checked to be a maximum:
// Newton decrement near zero, Hessian negative definite); standard errors
// and the covariance from the observed information; return levels with
// delta-method standard errors and profile-likelihood confidence limits
// (Coles 2001, section 3.3.3); the log-likelihood, AIC and BIC; and the
// deviance test of the Gumbel against the GEV.
//
// Every function is pure and thread-safe, never throws for data and never
// returns NaN or infinity: what cannot be formed is nullopt, or a fit that
// did not converge, with a notice in plain English saying why.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "laws/laws.h"

namespace freqan::likelihood {

// The laws `analyse` fits: GEV, GUM, GLO (rows of laws::table()).
std::span<const laws::Law* const> default_laws();
// Whether `fit` can fit this law: the GEV, the Gumbel and the GLO with
// their analytic derivatives, and every other law of the table with a
// location, a scale, at most one shape and an upper tail (NOR, EXP, GNO,
// PE3, GPA, NORMAL, GUMBEL, G-CHOW, PT3) from its row's log-density and
// quantile, with derivatives by central differences (estimates to some
// 1e-7 relative).  A law whose support starts at its location (EXP, GPA)
// has its maximum on that boundary, which Newton's method does not reach:
// its fit says that no maximum was found.
[[nodiscard]] bool fits(const laws::Law& law);

// The reported parameters of a law in the order of every vector and matrix
// below: GEV mu, sigma, xi (Coles' sign); GUM mu, sigma; every other law
// the table's names; empty for a law the likelihood does not fit.
std::span<const std::string_view> parameter_names(const laws::Law& law);

// The one conversion between the law table's parameters (Hosking's) and the
// reported ones: the GEV in Coles' (2001, eq. 3.2) location mu = xi, scale
// sigma = alpha and shape xi = -k (Hosking and Wallis 1997, A.4), as users
// of likelihood fits read it; every other law as in the table.  Its own
// inverse.  `shape_sign` is d(reported shape)/d(table's shape): -1 for the
// GEV, else 1.
std::vector<double> reported_from_hosking(const laws::Law& law, std::span<const double> theta);
std::vector<double> hosking_from_reported(const laws::Law& law, std::span<const double> theta);
double shape_sign(const laws::Law& law);

// A named value; the names point to static storage.
struct Parameter {
  std::string_view name;
  double value = 0;
};

// The return level of return period T (non-exceedance probability 1 - 1/T),
// its delta-method standard error and its profile-likelihood limits.
struct Quantile {
  int32_t return_period = 0;
  std::optional<double> value, se, lower, upper;
};

// One fitted law.  When `converged` is false, parameters, standard errors and
// covariance are empty, the log-likelihood, AIC and BIC are nullopt, and each
// quantile holds only its return period; the notices say why.
struct Distribution {
  const laws::Law* law = nullptr;
  std::string_view name;  // "GEV", "GUM", "GLO": the law's
  bool converged = false;
  std::vector<double> theta;               // the table's parameters, for law->quantile
  std::vector<Parameter> parameters;       // reported, in the order of parameter_names
  std::vector<Parameter> standard_errors;  // keyed the same
  std::vector<std::vector<double>> covariance;
  std::optional<double> log_likelihood, aic, bic;  // AIC = 2p - 2l, BIC = p ln n - 2l
  std::vector<Quantile> quantiles;                 // one per return period, in their order
  std::vector<std::string> notices;
};

// The likelihood-ratio test of the Gumbel (xi = 0) against the GEV: the
// deviance D = 2 (l_GEV - l_GUM) and its p-value from the chi-square law with
// one degree of freedom.  xi = 0 lies inside the GEV's parameter space, so
// this is the standard test with Wilks' chi-square(1) reference and no
// boundary correction (Coles 2001, sections 2.6.6 and 3.3).  Nullopt when
// either fit did not converge (its notices say why).
struct Comparison {
  std::optional<double> deviance, p_value;
};

// What the program writes as its `likelihood` object.
struct Result {
  std::vector<Distribution> distributions;  // GEV, GUM, GLO
  Comparison gumbel_vs_gev;
};

// Fits the default laws to the sample x (any order, 3 values or more) with
// return levels for each return period (T > 1) and profile limits at
// confidence level `level` (in (0, 1), e.g. 0.95).  The GEV may also start
// from the Gumbel's maximum (xi = 0), and starts from it again should it find
// a maximum below the Gumbel's.  A limit that the profile likelihood does not
// reach within 1e4 standard deviations of the sample (heavy upper tails), or
// where the profile cannot be maximised, is nullopt with a notice.  Limits
// do not depend on which other return periods are asked (to some 1e-12
// standard errors).  Each law starts from its L-moment fit (the table's).
[[nodiscard]] Result analyse(std::span<const double> x, std::span<const int32_t> return_periods,
                             double level);

// One law (what `analyse` does for each; a law that fits() does not is
// returned unconverged with a notice); `start` in the table's parameters,
// tried before the L-moment fit.
[[nodiscard]] Distribution fit(const laws::Law& law, std::span<const double> x,
                               std::span<const int32_t> return_periods, double level,
                               std::span<const double> start = {});

// The quantile function of a fitted law, for drawing curves: its row's,
// law->quantile(theta, p, q), at non-exceedance probability p with q = 1 - p
// given separately so that upper tail probabilities keep their digits.
// Nullopt when the fit did not converge, p or q is outside (0, 1), or the
// quantile lies outside the doubles.
[[nodiscard]] std::optional<double> quantile(const Distribution& fit, double p, double q);

// ---------------------------------------------------------------------------
// Building blocks (used by the fits and by the tests).

// The log-likelihood of the sample x for reported parameters theta of a law
// (order of parameter_names), with its gradient and Hessian in the same order (only
// the first p entries used, p the number of parameters).  Nullopt when sigma
// (alpha) is not positive or an observation lies outside the support.  The
// GEV's is smooth through xi = 0 (series there).
struct LogLikelihood {
  double value = 0;
  std::array<double, 3> gradient{};
  std::array<std::array<double, 3>, 3> hessian{};
};
[[nodiscard]] std::optional<LogLikelihood> log_likelihood(const laws::Law& law,
                                                          std::span<const double> x,
                                                          std::span<const double> theta);

// The maximum of the log-likelihood over the parameters with the return level
// of return period T held at z, started from the fit's estimates (the
// profile log-likelihood of Coles 2001, section 2.6.6), and the parameters
// that reach it.  Nullopt when the fit did not converge or no maximum is
// found.
struct ProfilePoint {
  double log_likelihood = 0;
  std::vector<double> parameters;
};
[[nodiscard]] std::optional<ProfilePoint> profile(const Distribution& fit,
                                                  std::span<const double> x, int32_t return_period,
                                                  double z);

// The starting values a fit tries after the given one, in the table's
// parameters: for the GEV, the Gumbel and the GLO the closed forms of
// Hosking, Wallis and Wood (1985, by probability-weighted moments) and of
// Hosking and Wallis (1997, A.6 and A.7, by the sample L-moments), shapes
// kept within +-0.9; for every other law its L-moment fit (the table's).
// `analyse` gives every law its L-moment fit as the start.  Nullopt for
// fewer than 3 values, no spread, or a sample the fit cannot use.
[[nodiscard]] std::optional<std::vector<double>> lmoment_start(const laws::Law& law,
                                                               std::span<const double> x);

}  // namespace freqan::likelihood
