// The JSON object of the non-stationary fits.
#include "nonstationary/json.h"

#include <cmath>

namespace freqan::nonstationary {
namespace {

using nlohmann::ordered_json;

constexpr const char* kShapeConvention =
    "coles: xi > 0 heavy upper tail (Hosking's k = -xi); the Gumbel's xi is 0";

ordered_json number(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }
ordered_json number(const std::optional<double>& v) {
  return v ? number(*v) : ordered_json(nullptr);
}

ordered_json parameters(const Parameters& p) {
  return {{"mu0", number(p.mu0)},
          {"mu1", number(p.mu1)},
          {"sigma0", number(p.sigma0)},
          {"sigma1", number(p.sigma1)},
          {"xi", number(p.xi)}};
}

ordered_json model(const Model& m) {
  ordered_json o;
  const bool stationary = m.trend == Trend::Stationary;
  o["name"] = m.name;
  o["law"] = std::string(name(m.law));
  ordered_json v = ordered_json::array();
  for (const auto s : varying(m.trend)) v.push_back(std::string(s));
  o["varying"] = std::move(v);
  o["covariate"] = nullptr;  // set by the caller, which knows the name
  o["time_origin"] = stationary || !m.converged ? ordered_json(nullptr) : number(m.time_origin);
  o["parameters"] = m.converged ? parameters(m.parameters) : ordered_json(nullptr);
  o["user_scale_parameters"] =
      m.converged && !stationary ? parameters(m.user_scale) : ordered_json(nullptr);
  o["shape_convention"] = kShapeConvention;
  ordered_json se = ordered_json::object();
  for (size_t k = 0; k < kParameterNames.size(); ++k)
    se[std::string(kParameterNames[k])] = number(m.standard_errors[k]);
  o["standard_errors"] = std::move(se);
  o["log_likelihood"] = number(m.log_likelihood);
  o["aic"] = number(m.aic);
  o["bic"] = number(m.bic);
  o["converged"] = m.converged;
  if (m.deviance_test) {
    const DevianceTest& t = *m.deviance_test;
    o["deviance_test"] = {{"against", t.against},
                          {"deviance", number(t.deviance)},
                          {"df", t.df},
                          {"p_value", number(t.p_value)}};
  } else {
    o["deviance_test"] = nullptr;
  }
  o["notices"] = m.notices;
  return o;
}

ordered_json return_levels(const std::vector<ReturnLevel>& levels) {
  ordered_json a = ordered_json::array();
  for (const ReturnLevel& r : levels)
    a.push_back({{"year", number(r.year)},
                 {"return_period", r.return_period},
                 {"value", number(r.value)},
                 {"se", number(r.se)},
                 {"lower", number(r.lower)},
                 {"upper", number(r.upper)},
                 {"limits", r.lower || r.upper ? ordered_json(r.profile ? "profile" : "delta")
                                               : ordered_json(nullptr)}});
  return a;
}

}  // namespace

ordered_json to_json(const Result& r) {
  ordered_json o;
  o["covariate"] = r.covariate;
  o["time_origin"] = number(r.time_origin);
  ordered_json models = ordered_json::array();
  for (const Model& m : r.models) {
    ordered_json j = model(m);
    if (m.trend != Trend::Stationary) j["covariate"] = r.covariate;
    models.push_back(std::move(j));
  }
  o["models"] = std::move(models);
  o["chosen"] = r.chosen ? ordered_json(r.models[*r.chosen].name) : ordered_json(nullptr);
  o["chosen_reason"] = r.chosen_reason;
  o["return_levels"] = return_levels(r.return_levels);
  ordered_json ex = ordered_json::array();
  for (const Exceedance& e : r.exceedances)
    ex.push_back({{"year", number(e.year)},
                  {"level", number(e.level)},
                  {"probability", number(e.probability)}});
  o["exceedances"] = std::move(ex);
  if (r.design_life) {
    const DesignLifeResult& d = *r.design_life;
    ordered_json levels = ordered_json::array();
    for (const DesignLifeLevel& l : d.levels)
      levels.push_back({{"return_period", l.return_period},
                        {"design_level", number(l.design_level)},
                        {"expected_exceedances", number(l.expected_exceedances)},
                        {"stationary_expectation", number(l.stationary_expectation)},
                        {"probability_of_exceedance", number(l.probability_of_exceedance)}});
    o["design_life"] = {{"start", d.start},
                        {"end", d.end},
                        {"reference_year", number(d.reference_year)},
                        {"levels", std::move(levels)}};
  } else {
    o["design_life"] = nullptr;
  }
  o["notices"] = r.notices;
  return o;
}

}  // namespace freqan::nonstationary
