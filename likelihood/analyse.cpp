// The three fits and the model choice between them, and the interface's
// building blocks in the reported parameters.
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>

#include "likelihood/internal.h"

namespace freqan::likelihood {
namespace {

constexpr std::string_view kGevNames[] = {"mu", "sigma", "xi"};
constexpr std::string_view kGumNames[] = {"mu", "sigma"};
constexpr std::string_view kGloNames[] = {"xi", "alpha", "k"};

// Rounding in the two maxima: a deviance this far below zero is taken as 0.
constexpr double kDevianceRounding = 1e-9;

// The internal parameters (c = -k for the GLO) of reported ones, without
// standardization; nullopt when there are too few.
std::optional<detail::Vec> internal_of(Family family, std::span<const double> theta) {
  const size_t p = static_cast<size_t>(detail::dims(family));
  if (theta.size() < p) return std::nullopt;
  detail::Vec v{theta[0], theta[1], 0};
  if (family == Family::GEV) v[2] = theta[2];
  if (family == Family::GLO) v[2] = -theta[2];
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

std::string_view name(Family family) {
  switch (family) {
    case Family::GEV:
      return "GEV";
    case Family::GUM:
      return "GUM";
    case Family::GLO:
      return "GLO";
  }
  return "";
}

std::optional<Family> family_of(std::string_view n) {
  for (const Family f : {Family::GEV, Family::GUM, Family::GLO})
    if (name(f) == n) return f;
  return std::nullopt;
}

std::span<const std::string_view> parameter_names(Family family) {
  switch (family) {
    case Family::GEV:
      return kGevNames;
    case Family::GUM:
      return kGumNames;
    case Family::GLO:
      return kGloNames;
  }
  return {};
}

Distribution fit(Family family, std::span<const double> x, std::span<const int32_t> return_periods,
                 double level, std::span<const double> start) {
  return detail::fit_law(family, x, return_periods, level, start, {});
}

Result analyse(std::span<const double> x, std::span<const int32_t> return_periods, double level,
               const Starts& starts) {
  const auto given = [](const auto& start) {
    return start ? std::span<const double>(*start) : std::span<const double>();
  };
  Distribution gum = detail::fit_law(Family::GUM, x, return_periods, level, given(starts.gum), {});
  // The Gumbel's maximum is the GEV's at xi = 0: a fallback start for the GEV.
  std::vector<detail::Vec> fallbacks;
  if (gum.converged) fallbacks.push_back({gum.parameters[0].value, gum.parameters[1].value, 0});
  Distribution gev =
      detail::fit_law(Family::GEV, x, return_periods, level, given(starts.gev), fallbacks);
  Comparison comparison = compare(gev, gum);
  if (gev.converged && gum.converged && !comparison.deviance) {
    // The GEV found a local maximum below the Gumbel's: start again from it.
    const std::array<double, 3> from_gumbel{gum.parameters[0].value, gum.parameters[1].value, 0};
    Distribution again =
        detail::fit_law(Family::GEV, x, return_periods, level, from_gumbel, fallbacks);
    if (again.log_likelihood && *again.log_likelihood > *gev.log_likelihood) gev = again;
    comparison = compare(gev, gum);
    if (!comparison.deviance) {
      gev.notices.push_back(
          "no deviance test: the GEV's maximum lies below the Gumbel's, which it contains");
    }
  }
  Distribution glo = detail::fit_law(Family::GLO, x, return_periods, level, given(starts.glo), {});
  Result r;
  r.distributions.push_back(std::move(gev));
  r.distributions.push_back(std::move(gum));
  r.distributions.push_back(std::move(glo));
  r.gumbel_vs_gev = comparison;
  return r;
}

std::optional<double> quantile(Family family, std::span<const double> theta, double p, double q) {
  const auto v = internal_of(family, theta);
  if (!v || !(p > 0 && p < 1 && q > 0 && q < 1)) return std::nullopt;
  if (!(theta[1] > 0) || !std::isfinite((*v)[0]) || !std::isfinite((*v)[2])) return std::nullopt;
  const double z = detail::return_level(family, *v, detail::tail_variate(family, p, q));
  if (!std::isfinite(z)) return std::nullopt;
  return z;
}

std::optional<double> quantile(const Distribution& fit, double p, double q) {
  const auto family = family_of(fit.name);
  if (!fit.converged || !family) return std::nullopt;
  std::vector<double> theta;
  for (const Parameter& pa : fit.parameters) theta.push_back(pa.value);
  return quantile(*family, theta, p, q);
}

std::optional<LogLikelihood> log_likelihood(Family family, std::span<const double> x,
                                            std::span<const double> theta) {
  const auto v = internal_of(family, theta);
  if (!v) return std::nullopt;
  detail::Eval e;
  if (!detail::evaluate(family, x, *v, e)) return std::nullopt;
  LogLikelihood out;
  out.value = e.value;
  // The GLO's k = -c flips the sign of its row and column.
  const detail::Vec sign{1, 1, family == Family::GLO ? -1.0 : 1.0};
  for (int a = 0; a < 3; ++a) {
    out.gradient[a] = sign[a] * e.g[a];
    for (int b = 0; b < 3; ++b) out.hessian[a][b] = sign[a] * sign[b] * e.h[a][b];
  }
  return out;
}

std::optional<ProfilePoint> profile(const Distribution& fit, std::span<const double> x,
                                    int32_t return_period, double z) {
  const auto family = family_of(fit.name);
  if (!fit.converged || !family || return_period <= 1 || !std::isfinite(z)) return std::nullopt;
  std::string why;
  const auto s = detail::standardize(x, why);
  if (!s) return std::nullopt;
  std::vector<double> reported;
  for (const Parameter& pa : fit.parameters) reported.push_back(pa.value);
  const detail::Vec theta = detail::to_internal(*family, reported, *s);
  detail::Profile prof(*family, s->z, theta, detail::tail_variate(*family, return_period));
  const auto p = prof.at((z - s->centre) / s->spread);
  if (!p) return std::nullopt;
  ProfilePoint out;
  out.log_likelihood = p->value - static_cast<double>(x.size()) * std::log(s->spread);
  out.parameters = detail::to_reported(*family, prof.theta(*p), *s);
  return out;
}

}  // namespace freqan::likelihood
