// The three fits and the model choice between them, and the interface's
// building blocks in the reported parameters.
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>

#include "likelihood/internal.h"

namespace freqan::likelihood {
namespace {

// The reported names (Coles' for the GEV and the Gumbel, the table's for
// the GLO).
constexpr std::string_view kGevNames[] = {"mu", "sigma", "xi"};
constexpr std::string_view kGumNames[] = {"mu", "sigma"};

// Rounding in the two maxima: a deviance this far below zero is taken as 0.
constexpr double kDevianceRounding = 1e-9;

// The internal parameters (c = -k) of reported ones, without
// standardization; nullopt when there are too few.
std::optional<detail::Vec> internal_of(const detail::Model& model, std::span<const double> theta) {
  const size_t p = static_cast<size_t>(model.dims);
  if (theta.size() < p) return std::nullopt;
  const std::vector<double> h = hosking_from_reported(*model.law, theta.first(p));
  detail::Vec v{h[0], h[1], 0};
  if (model.dims > 2) v[2] = -h[2];
  return v;
}

// The deviance test of the Gumbel against the GEV (Coles 2001, section
// 2.6.6): D = 2 (l_GEV - l_GUM) against chi-square(1).
Comparison compare(const Distribution& gev, const Distribution& gum) {
  Comparison c;
  if (!gev.log_likelihood || !gum.log_likelihood) return c;
  double d = 2 * (*gev.log_likelihood - *gum.log_likelihood);
  const double scale = std::max(1.0, std::fabs(*gum.log_likelihood));
  if (d < 0 && d > -kDevianceRounding * scale) d = 0;
  if (!(d >= 0) || !std::isfinite(d)) return c;
  c.deviance = d;
  c.p_value = boost::math::cdf(complement(boost::math::chi_squared_distribution<double>(1), d));
  return c;
}

}  // namespace

std::span<const laws::Law* const> default_laws() {
  static const std::array<const laws::Law*, 3> kLaws = {laws::find("GEV"), laws::find("GUM"),
                                                        laws::find("GLO")};
  return kLaws;
}

bool fits(const laws::Law& law) { return detail::model_of(law) != nullptr; }

std::span<const std::string_view> parameter_names(const laws::Law& law) {
  if (!fits(law)) return {};
  if (law.name == "GEV") return kGevNames;
  if (law.name == "GUM") return kGumNames;
  return {law.parameters.data(), static_cast<size_t>(law.nparams)};
}

Distribution fit(const laws::Law& law, std::span<const double> x,
                 std::span<const int32_t> return_periods, double level,
                 std::span<const double> start) {
  const detail::Model* model = detail::model_of(law);
  if (model == nullptr) {
    Distribution d;
    d.law = &law;
    d.name = law.name;
    for (const int32_t t : return_periods) d.quantiles.push_back(Quantile{t, {}, {}, {}, {}});
    d.notices.push_back("no fit: the likelihood does not fit the " + std::string(law.name));
    return d;
  }
  return detail::fit_law(*model, x, return_periods, level, start, {});
}

Result analyse(std::span<const double> x, std::span<const int32_t> return_periods, double level) {
  // Each law starts from its L-moment fit, the table's.
  const auto fit_from_table = [&](const laws::Law& law, std::span<const detail::Vec> fallbacks) {
    const auto start = detail::table_start(law, x);
    return detail::fit_law(*detail::model_of(law), x, return_periods, level,
                           start ? std::span<const double>(*start) : std::span<const double>(),
                           fallbacks);
  };
  const laws::Law& gev_law = *default_laws()[0];
  const detail::Model& gev_model = *detail::model_of(gev_law);
  Distribution gum = fit_from_table(*default_laws()[1], {});
  // The Gumbel's maximum is the GEV's at xi = 0: a fallback start for the GEV.
  std::vector<detail::Vec> fallbacks;
  if (gum.converged) fallbacks.push_back({gum.parameters[0].value, gum.parameters[1].value, 0});
  Distribution gev = fit_from_table(gev_law, fallbacks);
  Comparison comparison = compare(gev, gum);
  if (gev.converged && gum.converged && !comparison.deviance) {
    // The GEV found a local maximum below the Gumbel's: start again from it.
    const std::array<double, 3> from_gumbel{gum.theta[0], gum.theta[1], 0};
    Distribution again =
        detail::fit_law(gev_model, x, return_periods, level, from_gumbel, fallbacks);
    if (again.log_likelihood && *again.log_likelihood > *gev.log_likelihood) gev = again;
    comparison = compare(gev, gum);
    if (!comparison.deviance) {
      gev.notices.push_back(
          "no deviance test: the GEV's maximum lies below the Gumbel's, which it contains");
    }
  }
  Distribution glo = fit_from_table(*default_laws()[2], {});
  Result r;
  r.distributions.push_back(std::move(gev));
  r.distributions.push_back(std::move(gum));
  r.distributions.push_back(std::move(glo));
  r.gumbel_vs_gev = comparison;
  return r;
}

std::optional<double> quantile(const Distribution& fit, double p, double q) {
  if (!fit.converged || fit.law == nullptr || !(p > 0 && p < 1 && q > 0 && q < 1))
    return std::nullopt;
  const double z = fit.law->quantile(fit.theta, p, q);
  if (!std::isfinite(z)) return std::nullopt;
  return z;
}

std::optional<LogLikelihood> log_likelihood(const laws::Law& law, std::span<const double> x,
                                            std::span<const double> theta) {
  const detail::Model* model = detail::model_of(law);
  if (model == nullptr) return std::nullopt;
  const auto v = internal_of(*model, theta);
  if (!v) return std::nullopt;
  detail::Eval e;
  if (!detail::evaluate(*model, x, *v, e)) return std::nullopt;
  LogLikelihood out;
  out.value = e.value;
  // The reported shape's derivative against c = -k: its row and column.
  const detail::Vec sign{1, 1, model->dims > 2 ? -shape_sign(law) : 1.0};
  for (int a = 0; a < 3; ++a) {
    out.gradient[a] = sign[a] * e.g[a];
    for (int b = 0; b < 3; ++b) out.hessian[a][b] = sign[a] * sign[b] * e.h[a][b];
  }
  return out;
}

std::optional<ProfilePoint> profile(const Distribution& fit, std::span<const double> x,
                                    int32_t return_period, double z) {
  const detail::Model* model = detail::model_of(fit);
  if (!fit.converged || !model || return_period <= 1 || !std::isfinite(z)) return std::nullopt;
  std::string why;
  const auto s = detail::standardize(x, why);
  if (!s) return std::nullopt;
  std::vector<double> reported;
  for (const Parameter& pa : fit.parameters) reported.push_back(pa.value);
  const detail::Vec theta = detail::to_internal(*model, reported, *s);
  detail::Profile prof(*model, s->z, theta, detail::tail_variate(*model, return_period));
  const auto p = prof.at((z - s->centre) / s->spread);
  if (!p) return std::nullopt;
  ProfilePoint out;
  out.log_likelihood = p->value - static_cast<double>(x.size()) * std::log(s->spread);
  out.parameters = detail::to_reported(*model, prof.theta(*p), *s);
  return out;
}

}  // namespace freqan::likelihood
