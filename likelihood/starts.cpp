// The standardized sample, the parameter transformations (the reported
// convention in one place), and the starting values from the law table's
// L-moment fits.
#include <cmath>

#include "likelihood/internal.h"
#include "lmoments/lmoments.h"

namespace freqan::likelihood::detail {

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
  const auto start = lmoment_start(*model.law, x);
  if (!start) return std::nullopt;
  return from_hosking(model, *start, s);
}

}  // namespace freqan::likelihood::detail

namespace freqan::likelihood {

std::optional<std::vector<double>> lmoment_start(const laws::Law& law, std::span<const double> x) {
  if (x.size() < 3) return std::nullopt;
  const lmoments::SampleLMoments m = lmoments::sample(x);
  const laws::Fit f = lmoments::fit(law, m);
  if (!f.fitted) return std::nullopt;
  return std::vector<double>(f.params().begin(), f.params().end());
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
