// The laws of the report's nine methods: frequency factor, quantile and
// distribution function of x = h(mu + sigma K(p)), and their rows in the
// table (parameters as the method's formula uses them).
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>

#include "laws/groups.h"
#include "laws/hosking.h"
#include "laws/special.h"

namespace freqan::laws {
namespace {

const double kSqrt2 = std::sqrt(2.0);
// Standard deviation of the reduced Gumbel variate.
const double kChow = std::sqrt(6.0) / std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

template <int K>
double quantile_of(Params t, double p, double q) {
  return MethodCurve::from(K, t).quantile(p, q);
}
template <int K>
double cdf_of(Params t, double x) {
  return MethodCurve::from(K, t).cdf(x);
}
template <int K>
double density_of(Params t, double x) {
  return MethodCurve::from(K, t).density(x);
}
template <int K>
double log_density_of(Params t, double x) {
  return std::log(density_of<K>(t, x));
}
// End points of the support: the shift of the logarithmic methods; the bound
// of ET3 (where W^c = 0); for the Pearson type 3 laws the end of the gamma
// variate, a factor of -2/g (below for g > 0, above for g < 0), in the
// method's variable; the others are unbounded.
template <int K>
Support support_of(Params t) {
  const MethodCurve m = MethodCurve::from(K, t);
  Support s{-kInf, kInf};
  if (K == kPT3 || K == kLPT3) {
    const double end = m.skew == 0 ? NAN : m.mu - 2 * m.sigma / m.skew;
    if (std::isfinite(end)) (m.skew > 0 ? s.lower : s.upper) = end;
  }
  if (K == kET3) s.lower = m.mu - m.sigma * m.gam1 / m.sdw;
  if (m.log) {  // the ends of the logarithm, through x = 10^v + offset
    s.lower = std::isfinite(s.lower) ? std::pow(10.0, s.lower) + m.offset : m.offset;
    if (std::isfinite(s.upper)) s.upper = std::pow(10.0, s.upper) + m.offset;
  }
  return s;
}

// The theoretical L-moments of a method's law, through the law of L-moment
// practice it is (Hosking and Wallis 1997, appendix A): NORMAL the normal;
// GUMBEL and G-CHOW Gumbel laws of location mu + sigma (0 or -kChow gamma)
// and scale sigma (1 or kChow); PT3 the Pearson type III; LN2, LN3 and IWAI
// the generalized normal of x, since x - A = 10^mu e^(s z), s = ln 10 sigma
// (sigma/sqrt 2 for IWAI), is the GNO of k = -s, alpha = s 10^mu and
// xi = A + 10^mu; ET3, x = e + b W^c with W standard exponential, through
// -W^c, the GEV of xi = -1, alpha = k = c.  LPT3 has none in closed form.
std::optional<LMoments> gumbel_lmoments(double xi, double alpha) {
  return hosking::kappa_lmoments(xi, alpha, 0, 0);
}
template <int K>
std::optional<LMoments> lmoments_of(Params t) {
  for (double v : t)
    if (!std::isfinite(v)) return std::nullopt;
  if (!(t[1] > 0)) return std::nullopt;
  const MethodCurve m = MethodCurve::from(K, t);
  std::optional<LMoments> r;
  if constexpr (K == kNormal) {
    r = LMoments{m.mu, m.sigma / std::sqrt(std::numbers::pi), 0, hosking::kNormalTau4, 0};
  } else if constexpr (K == kGumbel) {
    r = gumbel_lmoments(m.mu, m.sigma);
  } else if constexpr (K == kGumbelChow) {
    r = gumbel_lmoments(m.mu - m.sigma * kChow * kEuler, m.sigma * kChow);
  } else if constexpr (K == kPT3) {
    r = find("PE3")->lmoments(t);
  } else if constexpr (K == kLN2 || K == kLN3 || K == kIwai) {
    const double s = std::numbers::ln10 * m.sigma / (K == kIwai ? kSqrt2 : 1.0);
    const double scale = std::pow(10.0, m.mu);
    const std::array<double, 3> gno{m.offset + scale, s * scale, -s};
    r = find("GNO")->lmoments(gno);
  } else if constexpr (K == kET3) {
    const double b = m.sigma / m.sdw, c = m.c;
    if (const auto w = hosking::kappa_lmoments(-1, c, c, 0))  // -W^c
      r = LMoments{m.mu - b * m.gam1 - b * w->l1, b * w->l2, -w->t3, w->t4, -w->t5};
  }
  if (!r || !std::isfinite(r->l1) || !std::isfinite(r->l2) || !(r->l2 > 0)) return std::nullopt;
  return r;
}

template <int K>
constexpr Law row(std::string_view name, int nparams, Tail tail, bool log) {
  return Law{name,
             nparams,
             {"mu", "sigma",
              K == kLN3 || K == kIwai ? "offset"
              : K == kET3             ? "c"
                                      : "skew"},
             tail,
             log,
             !log,
             &quantile_of<K>,
             &cdf_of<K>,
             &density_of<K>,
             &log_density_of<K>,
             &support_of<K>,
             K == kLPT3 ? nullptr : &lmoments_of<K>,
             nullptr,
             0,
             nullptr};
}

constexpr Law kRows[kMethods] = {
    row<kNormal>("NORMAL", 2, Tail::Upper, false),
    row<kLN2>("LN2", 2, Tail::Upper, true),
    row<kLN3>("LN3", 3, Tail::Upper, true),
    row<kIwai>("IWAI", 3, Tail::Upper, true),
    row<kGumbel>("GUMBEL", 2, Tail::Upper, false),
    row<kGumbelChow>("G-CHOW", 2, Tail::Upper, false),
    row<kPT3>("PT3", 3, Tail::Upper, false),
    row<kLPT3>("LPT3", 3, Tail::Upper, true),
    row<kET3>("ET3", 3, Tail::Lower, false),
};

}  // namespace

std::span<const Law> method_laws() { return kRows; }

const Law& method_law(int k) { return kRows[k - 1]; }

std::optional<int> method_by_name(std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
        return false;
    return true;
  };
  static constexpr std::string_view kShort[kMethods] = {"",     "",   "",    "", "",
                                                        "CHOW", "P3", "LP3", ""};
  for (int k = 1; k <= kMethods; ++k)
    if (same(name, kRows[k - 1].name) || (!kShort[k - 1].empty() && same(name, kShort[k - 1])) ||
        name == std::string_view("123456789").substr(k - 1, 1))
      return k;
  return std::nullopt;
}

std::string_view method_names_text() {
  return "NORMAL, LN2, LN3, IWAI, GUMBEL, G-CHOW, PT3, LPT3, ET3";
}

int chi_square_group(int k) { return k == kLN3 || k == kIwai || k >= kPT3 ? 2 : 1; }

Et3Constants et3_constants(double c) {
  // In terms of Gamma(1 + 2c) / Gamma(1 + c)^2 - 1, which keeps small c accurate.
  const double l1 = log_gamma(1 + c);
  const double gam1 = std::exp(l1);
  return {gam1, gam1 * std::sqrt(std::expm1(log_gamma(1 + 2 * c) - 2 * l1))};
}

std::array<double, 3> MethodCurve::theta() const {
  switch (k) {
    case kLN3:
    case kIwai:
      return {mu, sigma, offset};
    case kPT3:
    case kLPT3:
      return {mu, sigma, skew};
    case kET3:
      return {mu, sigma, c};
    default:
      return {mu, sigma, 0};
  }
}

MethodCurve MethodCurve::from(int k, Params t) {
  MethodCurve m;
  m.k = k;
  m.mu = t[0];
  m.sigma = t[1];
  m.log = method_law(k).log_space;
  if (k == kLN3 || k == kIwai) m.offset = t[2];
  if (k == kPT3 || k == kLPT3) m.skew = t[2];
  if (k == kET3) {
    m.c = t[2];
    const Et3Constants e = et3_constants(m.c);
    m.gam1 = e.gam1;
    m.sdw = e.sdw;
  }
  return m;
}

double MethodCurve::factor(double p, double q) const {
  switch (k) {
    case kNormal:
    case kLN2:
    case kLN3:
      return normal_quantile(p, q);
    case kIwai:
      return normal_quantile(p, q) / kSqrt2;
    case kGumbel:
      return -std::log(-std::log1p(-q));
    case kGumbelChow:
      return -kChow * (kEuler + std::log(-std::log1p(-q)));
    case kPT3:
    case kLPT3:
      return pearson3_factor(skew, p, q);
    default:
      return (std::pow(-std::log1p(-p), c) - gam1) / sdw;
  }
}

double MethodCurve::quantile(double p, double q) const {
  const double v = mu + sigma * factor(p, q);
  return log ? std::pow(10.0, v) + offset : v;
}

double MethodCurve::cdf(double x) const {
  double v = x;
  if (log) {
    if (!(x - offset > 0)) return 0.0;
    v = std::log10(x - offset);
  }
  const double z = (v - mu) / sigma;
  switch (k) {
    case kNormal:
    case kLN2:
    case kLN3:
      return normal_cdf(z);
    case kIwai:
      return normal_cdf(z * kSqrt2);
    case kGumbel:
      return std::exp(-std::exp(-z));
    case kGumbelChow:
      return std::exp(-std::exp(-z / kChow - kEuler));
    case kPT3:
    case kLPT3:
      return pearson3_cdf(skew, z);
    default: {
      const double t = z * sdw + gam1;
      return t <= 0 ? 0.0 : -std::expm1(-std::pow(t, 1 / c));
    }
  }
}

// dF/dx: the density of the standardized variable z = (v - mu)/sigma over
// sigma, times dv/dx = 1/((x - offset) ln 10) for the logarithmic methods.
double MethodCurve::density(double x) const {
  double v = x, dv = 1;
  if (log) {
    if (!(x - offset > 0)) return 0.0;
    v = std::log10(x - offset);
    dv = 1 / ((x - offset) * std::numbers::ln10);
  }
  const double z = (v - mu) / sigma, scale = dv / sigma;
  const double inv_sqrt_2pi = 0.5 * std::numbers::inv_sqrtpi * std::numbers::sqrt2;
  switch (k) {
    case kNormal:
    case kLN2:
    case kLN3:
      return scale * inv_sqrt_2pi * std::exp(-z * z / 2);
    case kIwai:
      return scale * kSqrt2 * inv_sqrt_2pi * std::exp(-z * z);
    case kGumbel:
      return scale * std::exp(-z - std::exp(-z));
    case kGumbelChow: {
      const double u = z / kChow + kEuler;
      return scale / kChow * std::exp(-u - std::exp(-u));
    }
    case kPT3:
    case kLPT3:
      return scale * pearson3_density(skew, z);
    default: {
      // F = 1 - exp(-t^(1/c)), t = z sdw + gam1.
      const double t = z * sdw + gam1;
      if (t <= 0) return 0.0;
      const double r = std::pow(t, 1 / c);
      return scale * sdw * std::exp(-r) * r / (c * t);
    }
  }
}

}  // namespace freqan::laws
