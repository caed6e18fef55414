// A law whose parameters follow a covariate (time, or a climate index): each
// parameter linear in the covariate on its own link scale,
//   g_j(theta_j(t)) = g_j(theta_j) + beta_j (t - origin),
// g_j the identity (a location) or the natural logarithm (a scale, so that
// it stays positive: Coles 2001, sec. 6.2).  theta holds the parameters at
// the origin (the centre of the record's covariate, which keeps the fit well
// conditioned), beta the slopes per unit of the covariate; a parameter that
// does not vary has slope 0.  The law's row answers every question at a
// given t through the parameters at t.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "laws/laws.h"

namespace freqan::laws {

enum class Link : uint8_t { Identity, Log };

struct Varying {
  const Law* law = nullptr;
  std::vector<double> theta;  // at the origin
  std::vector<double> beta;   // slope of each parameter on its link scale
  std::vector<Link> link;     // one per parameter
  double origin = 0;

  // The law's parameters at covariate value t.
  std::vector<double> at(double t) const {
    std::vector<double> out(theta.size());
    for (size_t j = 0; j < theta.size(); ++j) {
      const double b = j < beta.size() ? beta[j] : 0.0;
      const bool log = j < link.size() && link[j] == Link::Log;
      out[j] = log ? theta[j] * std::exp(b * (t - origin)) : theta[j] + b * (t - origin);
    }
    return out;
  }
  double quantile(double t, double p, double q) const { return law->quantile(at(t), p, q); }
  double cdf(double t, double x) const { return law->cdf(at(t), x); }
};

}  // namespace freqan::laws
