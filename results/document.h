// Building the JSON objects of the method families' sections.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "results/results.h"

namespace freqan::results {

// A value, or null where it is not available.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

// A JSON object of these members in this order (the names distinct), its
// storage reserved once: for the many small objects of a record (the
// quantiles), where member after member would grow and search it.
inline nlohmann::ordered_json object_of(
    std::initializer_list<std::pair<const char*, nlohmann::ordered_json>> members) {
  nlohmann::ordered_json::object_t o;
  o.reserve(members.size());
  for (const auto& [k, v] : members) o.emplace_back(k, v);
  return nlohmann::ordered_json(std::move(o));
}

// The K-S statistic and the p-value of the Kolmogorov distribution, which
// takes the parameters as known: {"statistic", "p_value_known_parameters"}.
inline nlohmann::ordered_json ks_json(const std::optional<KsTest>& ks) {
  if (!ks) return nlohmann::ordered_json();
  return {{"statistic", ks->statistic}, {"p_value_known_parameters", ks->p_value}};
}

// A fit's "gof" object: {"ks": {"statistic", "p_value"}, "anderson_darling":
// {"statistic", "p_value"}, "ppcc": {"r", "p_value", "plotting_position"},
// "method", "replicates"}; method and replicates null for the statistics
// alone, replicates null unless bootstrapped.  Null without a fit.
inline nlohmann::ordered_json gof_json(const std::optional<Gof>& g) {
  using nlohmann::ordered_json;
  if (!g) return ordered_json();
  ordered_json j;
  j["ks"] = {{"statistic", or_null(g->ks.statistic)}, {"p_value", or_null(g->ks.p_value)}};
  j["anderson_darling"] = {{"statistic", or_null(g->anderson_darling.statistic)},
                           {"p_value", or_null(g->anderson_darling.p_value)}};
  j["ppcc"] = {{"r", or_null(g->ppcc.statistic)},
               {"p_value", or_null(g->ppcc.p_value)},
               {"plotting_position", g->plotting_position}};
  j["method"] = g->method.empty() ? ordered_json() : ordered_json(g->method);
  j["replicates"] =
      g->method == "parametric bootstrap" ? ordered_json(g->replicates) : ordered_json();
  return j;
}

}  // namespace freqan::results
