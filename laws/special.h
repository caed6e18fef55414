// Special functions the laws are built from, in double precision.
#pragma once

#include <boost/math/policies/policy.hpp>
#include <cmath>

namespace freqan::laws {

// Boost.Math reports a domain, pole or overflow case as a non-finite value
// instead of throwing (every caller checks the result), and works in double
// (not long double: nothing here needs more, and it is several times faster).
using QuietPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_double<false>>;

// Standard normal quantile of the non-exceedance probability p, 0 < p < 1
// (Wichura's algorithm AS 241, relative error about 1e-16).  `q` = 1 - p,
// given separately so that upper-tail probabilities keep their digits.
double normal_quantile(double p, double q);
// Standard normal distribution function.
double normal_cdf(double z);

// Frequency factor of the Pearson type 3 distribution of skewness g at
// non-exceedance probability p (q = 1 - p): the standardized quantile of a
// gamma variate (relative error about 1e-11; for |g| < 3e-4 its
// Cornish-Fisher expansion, exact there to the same accuracy).
double pearson3_factor(double g, double p, double q);
// Its distribution function at the standardized value k.
double pearson3_cdf(double g, double k);
// Its density in k (the derivative of pearson3_cdf).
double pearson3_density(double g, double k);

// log |Gamma(x)|, thread-safe: std::lgamma also writes the global signgam,
// a data race when several threads call it (the same values, by lgamma_r).
inline double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

// Euler's constant.
inline constexpr double kEuler = 0.57721566490153286061;

}  // namespace freqan::laws
