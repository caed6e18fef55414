// The table of distribution laws: one row per law, every row answering the
// same questions in functions of one shape, so that the loops over
// distributions of every method family (moments, L-moments, maximum
// likelihood, regions) and the plots are driven by the table.
//
// Adding a law is one row (a `Law` below, in laws/hosking.cpp beside the
// others, built by its constexpr `row` so that the table is constant-
// initialized), which gives:
//  - its name, its number of parameters (at most 5) and their names, its
//    tail, whether it works in decimal logarithms, and whether its first two
//    parameters are a location and a scale (x = theta[0] + theta[1] x(0, 1));
//  - quantile(theta, p, q), cdf(theta, x), density(theta, x),
//    log_density(theta, x) and support(theta), all required, NaN outside
//    the parameters' domain, the density 0 and its logarithm -infinity
//    outside the support;
//  - lmoments(theta), its theoretical L-moments, and lmoment_fit with
//    lmoment_ratios, the solution of its L-moment equations: either both
//    given (the law then enters the method of L-moments, the regions'
//    candidates and the likelihood's starting values) or both nullptr;
//    optionally tau4, the closed form of its curve in the L-moment ratio
//    diagram (else the curve comes from its fit).
// With a location, a scale, at most one shape and an upper tail the
// likelihood fits it too, from its log-density (likelihood::fits).
// tests/laws_test.cpp walks every row through the same identities, given
// example parameters for the new row there; a new row passes it or says
// which question it answers wrongly.
//
// Two groups of rows:
//  - the laws behind the report's nine methods, under the report's names
//    (NORMAL, LN2, LN3, IWAI, GUMBEL, G-CHOW, PT3, LPT3, ET3), each with the
//    parameters the method's formula x = h(mu + sigma K(p)) uses, with
//    their theoretical L-moments (through the law of L-moment practice each
//    is; none for LPT3) but no L-moment fit: the method of L-moments fits
//    Hosking's rows;
//  - the laws of L-moment practice in Hosking's parameterisation and names
//    (Hosking and Wallis 1997, appendix A): NOR, GUM, EXP, GAM, GEV, GLO, GNO,
//    PE3, GPA, KAP, WAK.  A family that reports another convention converts
//    from these in one documented function of its own (the likelihood's GEV
//    in Coles' sign of the shape: likelihood::reported_from_hosking).
//
// Every function is pure and thread-safe; a parameter vector outside the
// law's domain gives NaN (never throws).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace freqan::laws {

using Params = std::span<const double>;

// The tail in which the quantile of a return period T lies: Upper, the value
// exceeded with probability 1/T (maxima, floods); Lower, the value not
// reached with probability 1/T (the report's ET3, a law of minima).
enum class Tail : uint8_t { Upper, Lower };

// End points of the support (infinite when unbounded).
struct Support {
  double lower, upper;
};

// Theoretical L-moments: l1, l2 and the ratios t3, t4, t5.
struct LMoments {
  double l1, l2, t3, t4, t5;
};

// What an L-moment fit reads of a sample: l1, l2 and the ratios t3, t4, t5
// (nullopt where the sample lacks them; filled by hand from regional
// averages as well).
struct LMomentEstimates {
  std::optional<double> l1, l2, t3, t4, t5;
};

// theta[0 .. nparams - 1] in the law's parameterisation when fitted; else a
// notice says why.  A fitted law may carry a notice too (WAK's fall-backs).
struct Fit {
  bool fitted = false;
  int nparams = 0;
  std::array<double, 5> theta{};
  std::string notice;
  std::span<const double> params() const { return {theta.data(), static_cast<size_t>(nparams)}; }
};

struct Law {
  std::string_view name;                       // "GEV", "LN3"
  int nparams;                                 // 2 to 5
  std::array<std::string_view, 5> parameters;  // names of theta[0 .. nparams - 1]
  Tail tail;
  bool log_space;  // the method works in decimal logarithms (LN2, LN3, IWAI, LPT3)
  // theta[0] and theta[1] are a location and a scale:
  // x(p; theta) = theta[0] + theta[1] x(p; 0, 1, theta[2..]).
  bool location_scale;
  // x(p): quantile at non-exceedance probability p, with q = 1 - p given
  // separately so that upper-tail probabilities keep their digits.
  double (*quantile)(Params theta, double p, double q);
  double (*cdf)(Params theta, double x);
  // dF/dx, 0 outside the support; its logarithm (-infinity outside), formed
  // without under- or overflow in the tails where the law allows.
  double (*density)(Params theta, double x);
  double (*log_density)(Params theta, double x);
  Support (*support)(Params theta);
  // nullptr: not given for this law.
  std::optional<LMoments> (*lmoments)(Params theta);
  // The solution of the law's L-moment equations, called through
  // fit_lmoments (which checks that l1 and l2 are finite with l2 > 0 and
  // that the first `lmoment_ratios` of t3, t4, t5 are given); `self` is this
  // row.  nullptr: the law has no L-moment fit.
  Fit (*lmoment_fit)(const Law& self, const LMomentEstimates& s);
  int lmoment_ratios;  // 0 to 3
  // For a law of one shape fixed by t3 (lmoment_ratios 1): the L-kurtosis
  // of L-skewness t3 in closed form, nullopt outside the law's range;
  // nullptr: that of the law fitted to t3 (lmoments::tau4_of).
  std::optional<double> (*tau4)(double t3) = nullptr;
};

// The law fitted by the method of L-moments (unfitted, with a notice, for a
// law without an L-moment fit or a sample without what it needs).
[[nodiscard]] Fit fit_lmoments(const Law& law, const LMomentEstimates& s);

// Every law, the report's nine first (in the report's order), then
// Hosking's.
std::span<const Law> table();
// By name, exactly as in the table; nullptr when there is none.
[[nodiscard]] const Law* find(std::string_view name);

// Non-exceedance probability of return period T for a law: 1 - 1/T in the
// upper tail, 1/T in the lower.  {p, 1 - p}, both exact.
struct Prob {
  double p, q;
};
Prob probability(const Law& law, int32_t return_period);
Prob probability(Tail tail, int32_t return_period);

// ---------------------------------------------------------------------------
// The report's nine methods, numbered as the report numbers them (k = 1..9,
// rows 0..8 of the table).
enum Method : int {
  kNormal = 1,
  kLN2,
  kLN3,
  kIwai,
  kGumbel,
  kGumbelChow,
  kPT3,
  kLPT3,
  kET3,
};
inline constexpr int kMethods = 9;
const Law& method_law(int k);
// Method k by name, in any case: the report's names (NORMAL ... ET3), the
// short names CHOW, P3 and LP3, or the number 1..9; nullopt for anything else.
[[nodiscard]] std::optional<int> method_by_name(std::string_view name);
// The names a user may give, for messages: "NORMAL, LN2, ..., ET3".
std::string_view method_names_text();
// Chi-square group of method k: 1 for the two-parameter methods (NORMAL, LN2,
// GUMBEL, G-CHOW), 2 for the three-parameter ones.
int chi_square_group(int k);

// A fitted method in the form its formula takes,
//   x = h(mu + sigma K(p)),
// K the method's frequency factor at non-exceedance probability p and h the
// identity, or h(v) = 10^v + offset for the logarithmic methods.  The law
// rows of the nine methods evaluate through it, so every formula is written
// once.
struct MethodCurve {
  int k = 0;  // 1..9
  double mu = 0, sigma = 0;
  bool log = false;
  double offset = 0;                // A (LN3), -B (Iwai)
  double skew = 0;                  // PT3, LPT3: skewness of the variable
  double c = 0, gam1 = 0, sdw = 0;  // ET3: exponent, Gamma(1 + c), sd of W^c

  double factor(double p, double q) const;    // K(p), q = 1 - p
  double quantile(double p, double q) const;  // h(mu + sigma K(p))
  double cdf(double x) const;
  double density(double x) const;  // dF/dx
  // The parameters of the method's law row, and back (ET3's constants are
  // computed from its exponent).
  std::array<double, 3> theta() const;
  static MethodCurve from(int k, Params theta);
};

// ET3 (three-parameter Weibull of smallest values x = e + b W^c, W standard
// exponential): Gamma(1 + c) and the standard deviation of W^c.
struct Et3Constants {
  double gam1, sdw;
};
Et3Constants et3_constants(double c);

}  // namespace freqan::laws
