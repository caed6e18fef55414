// Shape functions of the laws of L-moment practice: the L-moment ratios as
// functions of the shape parameters alone, shared by the law rows (the
// L-moments of a law) and the fits by L-moments (which solve these functions
// for the shape); defined in laws/hosking_shapes.cpp.
#pragma once

#include <optional>
#include <utility>

#include "laws/laws.h"

namespace freqan::laws::hosking {

struct Ratios {
  double t3, t4, t5;
};

// Kappa family, x(F) = xi + alpha/k [1 - ((1 - F^h)/h)^k] (Hosking 1994), which
// holds the GEV (h = 0), the generalized Pareto (h = 1) and the generalized
// logistic (h = -1): all five L-moments, nullopt where they do not exist
// (k <= -1, or h < 0 and k >= -1/h) or alpha <= 0.
std::optional<LMoments> kappa_lmoments(double xi, double alpha, double k, double h);
// t3 and t4 of the kappa law (both nullopt where the L-moments do not exist).
struct Tau34 {
  double t3, t4;
};
std::optional<Tau34> kappa_tau34(double k, double h);
// t3 of the GEV of shape k > -1 (h = 0 above).
double gev_tau3(double k);

// Gamma law of shape a > 0 (scale 1): t3 = 6 I_{1/3}(a, 2a) - 3 (Hosking and
// Wallis 1997, appendix A), and all three ratios.
double gamma_tau3(double a);
Ratios gamma_ratios(double a);
// gamma_tau3 to about 1e-14 relative instead of 3e-15, some ten times faster
// below a = 10 (the incomplete beta in double arithmetic): for root finding.
double gamma_tau3_quick(double a);

// Generalized normal of shape k (any real k up to kGnoMaxShape in magnitude):
// t3 alone, and all three ratios.
inline constexpr double kGnoMaxShape = 12.0;
double gno_tau3(double k);
Ratios gno_ratios(double k);
// t3 and its derivative in k (for Newton's method).
std::pair<double, double> gno_tau3_slope(double k);

// L-kurtosis of the normal law, 30/pi atan(sqrt 2) - 9 (Hosking 1990, table 1).
inline constexpr double kNormalTau4 = 0.122601719540890947437;

}  // namespace freqan::laws::hosking
