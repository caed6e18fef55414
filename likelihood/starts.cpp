// The standardized sample, the parameter transformations, and the
// closed-form starting values.
#include <algorithm>
#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <numbers>

#include "likelihood/internal.h"

namespace freqan::likelihood::detail {
namespace {

// Shapes beyond this are no use as starting values (and the closed forms
// need Gamma(1 + k) with k > -1).
constexpr double kStartShapeLimit = 0.9;

struct SampleLMoments {
  double l1, l2, t3, b0, b1, b2;
};

// Unbiased probability-weighted moments b_r of the ordered sample
// (Landwehr, Matalas and Wallis 1979; Hosking and Wallis 1997, eq. 2.18) and
// the L-moments l1 = b0, l2 = 2 b1 - b0, l3 = 6 b2 - 6 b1 + b0.
std::optional<SampleLMoments> sample_lmoments(std::span<const double> x) {
  const size_t n = x.size();
  if (n < 3) return std::nullopt;
  std::vector<double> v(x.begin(), x.end());
  std::sort(v.begin(), v.end());
  double b0 = 0, b1 = 0, b2 = 0;
  const double nn = static_cast<double>(n);
  for (size_t j = 0; j < n; ++j) {
    const double i = static_cast<double>(j);  // i = j - 1 of the 1-based formula
    b0 += v[j];
    b1 += v[j] * i / (nn - 1);
    b2 += v[j] * i * (i - 1) / ((nn - 1) * (nn - 2));
  }
  b0 /= nn;
  b1 /= nn;
  b2 /= nn;
  const double l2 = 2 * b1 - b0;
  if (!(l2 > 0) || !std::isfinite(l2)) return std::nullopt;
  const double l3 = 6 * b2 - 6 * b1 + b0;
  return SampleLMoments{b0, l2, l3 / l2, b0, b1, b2};
}

// GEV by probability-weighted moments (Hosking, Wallis and Wood 1985,
// eqs. 14-15): k from the rational approximation in c, then alpha and xi.
std::vector<double> gev_start(const SampleLMoments& m) {
  using std::numbers::ln2;
  const double c = (2 * m.b1 - m.b0) / (3 * m.b2 - m.b0) - ln2 / std::log(3.0);
  double k = 7.8590 * c + 2.9554 * c * c;
  k = std::clamp(k, -kStartShapeLimit, kStartShapeLimit);
  const double gamma = std::tgamma(1 + k);
  // k / (1 - 2^-k) and (Gamma(1 + k) - 1)/k, both with their k = 0 limits.
  const double ratio = (k == 0) ? 1 / ln2 : -k / std::expm1(-k * ln2);
  const double excess = (std::fabs(k) < 1e-12) ? -boost::math::constants::euler<double>()
                                               : boost::math::tgamma1pm1(k) / k;
  const double alpha = m.l2 * ratio / gamma;
  return {m.b0 + alpha * excess, alpha, k};
}

// Gumbel from the L-moments (Hosking and Wallis 1997, A.6).
std::vector<double> gum_start(const SampleLMoments& m) {
  const double alpha = m.l2 / std::numbers::ln2;
  return {m.l1 - boost::math::constants::euler<double>() * alpha, alpha};
}

// GLO from the L-moments (Hosking and Wallis 1997, A.7): k = -t3,
// alpha = l2 sin(k pi)/(k pi), xi = l1 - alpha (1/k - pi/sin(k pi)).
std::vector<double> glo_start(const SampleLMoments& m) {
  using std::numbers::pi;
  const double k = std::clamp(-m.t3, -kStartShapeLimit, kStartShapeLimit);
  if (std::fabs(k) < 1e-4) {
    // 1/k - pi/sin(k pi) = -pi^2 k/6 + O(k^3).
    return {m.l1 + m.l2 * pi * pi * k / 6, m.l2, k};
  }
  const double sine = std::sin(k * pi);
  const double alpha = m.l2 * sine / (k * pi);
  return {m.l1 - alpha * (1 / k - pi / sine), alpha, k};
}

}  // namespace

std::optional<Standardized> standardize(std::span<const double> x, std::string& why) {
  if (x.size() < 3) {
    why = "a fit needs at least 3 values, the sample has " + std::to_string(x.size());
    return std::nullopt;
  }
  for (const double v : x) {
    if (!std::isfinite(v)) {
      why = "the sample holds a value that is not a finite number";
      return std::nullopt;
    }
  }
  // Two passes: the mean, then the centred sum of squares.
  const double n = static_cast<double>(x.size());
  double sum = 0;
  for (const double v : x) sum += v / n;  // divided first: no overflow near the largest doubles
  double ss = 0;
  for (const double v : x) ss += ((v - sum) / n) * (v - sum);
  const double sd = std::sqrt(ss);
  if (!(sd > 0) || !std::isfinite(sd) || !(sd > std::fabs(sum) * 1e-14)) {
    why = "the sample has no spread (all values equal within rounding)";
    return std::nullopt;
  }
  Standardized s;
  s.centre = sum;
  s.spread = sd;
  s.z.reserve(x.size());
  for (const double v : x) s.z.push_back((v - sum) / sd);
  return s;
}

Vec to_internal(Family family, std::span<const double> reported, const Standardized& s) {
  Vec theta{(reported[0] - s.centre) / s.spread, reported[1] / s.spread, 0};
  if (family == Family::GEV) theta[2] = reported[2];
  if (family == Family::GLO) theta[2] = -reported[2];
  return theta;
}

std::vector<double> to_reported(Family family, const Vec& theta, const Standardized& s) {
  std::vector<double> out{s.centre + s.spread * theta[0], s.spread * theta[1]};
  if (family == Family::GEV) out.push_back(theta[2]);
  if (family == Family::GLO) out.push_back(-theta[2]);
  return out;
}

Vec from_hosking(Family family, std::span<const double> hosking, const Standardized& s) {
  // Hosking's GEV (xi, alpha, k) is Coles' (mu, sigma, -xi); the GLO's are
  // reported in Hosking's own.
  Vec theta{(hosking[0] - s.centre) / s.spread, hosking[1] / s.spread, 0};
  if (family != Family::GUM) theta[2] = -hosking[2];
  return theta;
}

std::optional<Vec> own_start(Family family, std::span<const double> z) {
  const auto start = lmoment_start(family, z);
  if (!start) return std::nullopt;
  Vec theta{(*start)[0], (*start)[1], 0};
  if (family != Family::GUM) theta[2] = -(*start)[2];
  return theta;
}

}  // namespace freqan::likelihood::detail

namespace freqan::likelihood {

std::optional<std::vector<double>> lmoment_start(Family family, std::span<const double> x) {
  for (const double v : x)
    if (!std::isfinite(v)) return std::nullopt;
  const auto m = detail::sample_lmoments(x);
  if (!m) return std::nullopt;
  std::vector<double> start;
  switch (family) {
    case Family::GEV:
      start = detail::gev_start(*m);
      break;
    case Family::GUM:
      start = detail::gum_start(*m);
      break;
    case Family::GLO:
      start = detail::glo_start(*m);
      break;
  }
  for (const double v : start)
    if (!std::isfinite(v)) return std::nullopt;
  return start;
}

}  // namespace freqan::likelihood
