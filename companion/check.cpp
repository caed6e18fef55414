// Quantile tolerances: rounding, a share of the standard error, and the
// legacy approximations measured on the companion fit.
#include <cmath>

#include "companion/internal.h"

namespace freqan::companion {
namespace {

constexpr double kLn10 = 2.30258509299404568402;

// The report's gamma function: recurrence down to [1, 2), then the
// polynomial of Abramowitz and Stegun 6.1.35.
double legacy_gamma(double x) {
  double g = 1;
  while (x >= 2) {
    x -= 1;
    g *= x;
  }
  if (x == 1) return g;
  const double t = x - 1;
  const double p =
      1 + t * (-0.5748646 + t * (0.9512363 + t * (-0.6998588 + t * (0.4245549 + t * -0.1010678))));
  return p * g;
}

// The report's ET3 factor for skewness g: exponent from the skewness
// polynomial, moments from the gamma polynomial.
double legacy_et3_factor(double g, int return_period) {
  const double c =
      0.2777758 + g * (0.31326178 + g * (0.05756709 + g * (-0.0013038566 + g * -0.008152341)));
  const double g2 = legacy_gamma(2 * c + 1), g1 = legacy_gamma(1 + c);
  const double balp = 1 / std::sqrt(g2 - g1 * g1);
  const double w = -std::log(1 - 1.0 / return_period);
  return (std::pow(w, c) - 1) * balp + (1 - g1) * balp;
}

// The factor the report's method gives for the companion's parameters.
double legacy_factor(const Fit& f, int return_period, double exact) {
  switch (f.k) {
    case 1:
    case 2:
    case 3:
      return legacy_normal_factor(return_period);
    case 4:
      return legacy_normal_factor(return_period) / std::sqrt(2.0);
    case 6: {
      const double t = return_period;
      return -((std::log(std::log(t / (t - 1))) + 0.57721) * std::sqrt(6.0)) / double(3.1415927f);
    }
    case 7:
    case 8:
      return kite_factor(legacy_normal_factor(return_period), f.skew / 6);
    case 9:
      // Outside its range the report does not fit ET3: nothing to compare.
      if (f.skew < -1.02 || f.skew > 4.179415) return exact;
      return legacy_et3_factor(f.skew, return_period);
    default:
      return exact;
  }
}

double value_of(const Fit& f, double factor) {
  const double v = f.mu + f.sigma * factor;
  return f.log ? std::pow(10.0, v) + f.offset : v;
}

// Tolerance without the skewness part.
double quantile_tolerance(const Fit& f, int return_period, int n) {
  const Prob pr = probability(f.k, return_period);
  const double k = f.factor(pr.p, pr.q);
  const double v = f.mu + f.sigma * k;
  const double x = f.log ? std::pow(10.0, v) + f.offset : v;
  const double slope = f.log ? kLn10 * std::pow(10.0, v) : 1.0;  // dx/dv
  const double rounding = kQuantileRounding * kUnit *
                          (std::fabs(x) + slope * (std::fabs(f.mu) + f.sigma * std::fabs(k)));
  // Large-sample standard error of mu + K sigma for a normal sample, in the
  // method's own variable.
  const double se = slope * f.sigma * std::sqrt((1 + k * k / 2) / n);
  const double approx = std::fabs(x - value_of(f, legacy_factor(f, return_period, k)));
  return std::max(rounding, kShareOfError * se) + approx;
}

double tolerance_of(const std::vector<Stat>& stats, const char* name) {
  for (const Stat& s : stats)
    if (s.name == name) return s.tolerance;
  return 0;
}

}  // namespace

std::vector<double> quantile_tolerances(const Fit& f, std::span<const double> x,
                                        const results::Controls& controls,
                                        std::span<const int32_t> periods,
                                        const std::vector<Stat>& stats) {
  const int n = static_cast<int>(x.size());
  std::vector<double> tol;
  for (int32_t t : periods) tol.push_back(quantile_tolerance(f, t, n));
  if (f.k != 3 && f.k != 7 && f.k != 8 && f.k != 9) return tol;
  // Central differences in the skewness, over a step well inside the range
  // where the quantiles are smooth in it.  PT3 and LPT3 take the slope of
  // Kite's series (close enough for a tolerance, and free of the gamma
  // inversions); LN3 and ET3 refit.
  const double gtol = tolerance_of(stats, f.k == 8 ? "CSL" : "CSX");
  const double h = 1e-4 * std::max(1.0, std::fabs(f.skew));
  Fit up, down;
  if (f.k == 3 || f.k == 9) {
    up = fit_with(f.k, x, controls, Reduced{}, h);
    down = fit_with(f.k, x, controls, Reduced{}, -h);
    if (!up.fitted || !down.fitted) return tol;
  }
  for (size_t i = 0; i < periods.size(); ++i) {
    const Prob p = probability(f.k, periods[i]);
    double slope;
    if (f.k == 7 || f.k == 8) {
      const double z = normal_quantile(p.p, p.q);
      const double v = f.mu + f.sigma * f.factor(p.p, p.q);
      const double dk =
          (kite_factor(z, (f.skew + h) / 6) - kite_factor(z, (f.skew - h) / 6)) / (2 * h);
      slope = (f.log ? kLn10 * std::pow(10.0, v) : 1.0) * f.sigma * dk;
    } else {
      slope = (up.quantile(p.p, p.q) - down.quantile(p.p, p.q)) / (2 * h);
    }
    if (std::isfinite(slope)) tol[i] += std::fabs(slope) * gtol;
  }
  return tol;
}

}  // namespace freqan::companion
