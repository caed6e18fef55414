// The standardized sample, the parameter transformations (the reported
// convention in one place), and the starting values: the law table's
// L-moment fits, and for the GEV, the Gumbel and the GLO the closed forms
// their fits try when given none (the non-stationary family's stationary
// starts are these, digit for digit, so they stay as they were).
#include <algorithm>
#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <numbers>

#include "likelihood/internal.h"
#include "lmoments/lmoments.h"

namespace freqan::likelihood::detail {
namespace {

// Shapes beyond this are no use as starting values (and the closed forms
// need Gamma(1 + k) with k > -1).
constexpr double kStartShapeLimit = 0.9;

struct SampleLMoments {  // and the PWMs b0, b1, b2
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

std::optional<std::vector<double>> closed_start(
    std::span<const double> x, std::vector<double> (*form)(const SampleLMoments&)) {
  for (const double v : x)
    if (!std::isfinite(v)) return std::nullopt;
  const auto m = sample_lmoments(x);
  if (!m) return std::nullopt;
  std::vector<double> start = form(*m);
  for (const double v : start)
    if (!std::isfinite(v)) return std::nullopt;
  return start;
}

std::optional<std::vector<double>> gev_closed_start(std::span<const double> x) {
  return closed_start(x, gev_start);
}
std::optional<std::vector<double>> gum_closed_start(std::span<const double> x) {
  return closed_start(x, gum_start);
}
std::optional<std::vector<double>> glo_closed_start(std::span<const double> x) {
  return closed_start(x, glo_start);
}

std::optional<std::vector<double>> table_start(const laws::Law& law, std::span<const double> x) {
  if (x.size() < 3) return std::nullopt;
  const laws::Fit f = lmoments::fit(law, lmoments::sample(x));
  if (!f.fitted) return std::nullopt;
  return std::vector<double>(f.params().begin(), f.params().end());
}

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

Vec from_hosking(const Model& model, std::span<const double> hosking, const Standardized& s) {
  Vec theta{(hosking[0] - s.centre) / s.spread, hosking[1] / s.spread, 0};
  if (model.dims > 2) theta[2] = -hosking[2];
  return theta;
}

std::vector<double> to_hosking(const Model& model, const Vec& theta, const Standardized& s) {
  std::vector<double> out{s.centre + s.spread * theta[0], s.spread * theta[1]};
  if (model.dims > 2) out.push_back(-theta[2]);
  return out;
}

Vec to_internal(const Model& model, std::span<const double> reported, const Standardized& s) {
  const std::vector<double> h = hosking_from_reported(*model.law, reported);
  return from_hosking(model, h, s);
}

std::vector<double> to_reported(const Model& model, const Vec& theta, const Standardized& s) {
  return reported_from_hosking(*model.law, to_hosking(model, theta, s));
}

std::optional<Vec> own_start(const Model& model, std::span<const double> x, const Standardized& s) {
  if (model.closed_start == nullptr) {
    const auto start = table_start(*model.law, x);
    if (!start) return std::nullopt;
    return from_hosking(model, *start, s);
  }
  // The closed form of the standardized sample.
  const auto start = model.closed_start(s.z);
  if (!start) return std::nullopt;
  Vec theta{(*start)[0], (*start)[1], 0};
  if (model.dims > 2) theta[2] = -(*start)[2];
  return theta;
}

}  // namespace freqan::likelihood::detail

namespace freqan::likelihood {

std::optional<std::vector<double>> lmoment_start(const laws::Law& law, std::span<const double> x) {
  const detail::Model* model = detail::model_of(law);
  if (model != nullptr && model->closed_start != nullptr) return model->closed_start(x);
  return detail::table_start(law, x);
}

// The GEV in Coles' sign of the shape: the one law whose reported
// parameters differ from the table's.
double shape_sign(const laws::Law& law) { return law.name == "GEV" ? -1.0 : 1.0; }

std::vector<double> reported_from_hosking(const laws::Law& law, std::span<const double> theta) {
  std::vector<double> out(theta.begin(), theta.end());
  if (out.size() > 2) out[2] *= shape_sign(law);
  return out;
}

std::vector<double> hosking_from_reported(const laws::Law& law, std::span<const double> theta) {
  return reported_from_hosking(law, theta);  // a sign change is its own inverse
}

}  // namespace freqan::likelihood
