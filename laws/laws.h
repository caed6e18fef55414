// The table of distribution laws: one row per law, every row answering the
// same questions in functions of one shape (quantile, distribution function,
// support, theoretical L-moments), so that the loops over distributions of
// every method family (moments, L-moments, maximum likelihood, regions) and
// the plots are driven by the table and adding a law is one row.
//
// Two groups of rows:
//  - the laws behind the report's nine methods, under the report's names
//    (NORMAL, LN2, LN3, IWAI, GUMBEL, G-CHOW, PT3, LPT3, ET3), each with the
//    parameters the method's formula x = h(mu + sigma K(p)) uses;
//  - the laws of L-moment practice in Hosking's parameterisation and names
//    (Hosking and Wallis 1997, appendix A): NOR, GUM, EXP, GAM, GEV, GLO, GNO,
//    PE3, GPA, KAP, WAK.
//
// Every function is pure and thread-safe; a parameter vector outside the
// law's domain gives NaN (never throws).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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

struct Law {
  std::string_view name;                       // "GEV", "LN3"
  int nparams;                                 // 2 to 5
  std::array<std::string_view, 5> parameters;  // names of theta[0 .. nparams - 1]
  Tail tail;
  bool log_space;  // the method works in decimal logarithms (LN2, LN3, IWAI, LPT3)
  // x(p): quantile at non-exceedance probability p, with q = 1 - p given
  // separately so that upper-tail probabilities keep their digits.
  double (*quantile)(Params theta, double p, double q);
  double (*cdf)(Params theta, double x);
  Support (*support)(Params theta);
  // nullptr: not given for this law.
  std::optional<LMoments> (*lmoments)(Params theta);
};

// Every law, the report's nine first (in the report's order), then
// Hosking's.
std::span<const Law> table();
// By name, exactly as in the table; nullptr when there is none.
const Law* find(std::string_view name);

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
std::optional<int> method_by_name(std::string_view name);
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
