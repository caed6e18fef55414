#include "plots/region.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace freqan::plots::region {
namespace {

using Json = nlohmann::ordered_json;

const Json* member(const Json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

std::optional<double> number(const Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double x = v->get<double>();
  return std::isfinite(x) ? std::optional(x) : std::nullopt;
}

std::optional<double> number(const Json& o, const char* key) { return number(member(o, key)); }

std::string string(const Json& o, const char* key) {
  const Json* v = member(o, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

std::vector<std::string> strings(const Json* a) {
  std::vector<std::string> out;
  if (a != nullptr && a->is_array())
    for (const Json& s : *a)
      if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

Site site_of(const Json& o) {
  Site s;
  s.index = static_cast<int>(number(o, "index").value_or(0));
  s.title = string(o, "title");
  s.n = number(o, "n"), s.mean = number(o, "mean");
  s.t = number(o, "t"), s.t3 = number(o, "t3"), s.t4 = number(o, "t4");
  s.d = number(o, "D");
  if (const Json* v = member(o, "discordant"); v != nullptr && v->is_boolean())
    s.discordant = v->get<bool>();
  return s;
}

std::vector<Estimate> estimates(const Json* a) {
  std::vector<Estimate> out;
  if (a == nullptr || !a->is_array()) return out;
  for (const Json& e : *a) {
    const std::optional<double> t = number(e, "return_period");
    if (!t) continue;
    out.push_back({static_cast<int>(*t), number(e, "value"), number(e, "rmse"), number(e, "lower"),
                   number(e, "upper")});
  }
  return out;
}

Region region_of(const Json& o) {
  Region r;
  r.name = string(o, "name");
  if (const Json* a = member(o, "sites"); a != nullptr && a->is_array())
    for (const Json& s : *a) r.sites.push_back(site_of(s));
  if (const Json* m = member(o, "regional"))
    r.t = number(*m, "t"), r.t3 = number(*m, "t3"), r.t4 = number(*m, "t4");
  r.critical = number(o, "discordancy_critical");
  if (const Json* h = member(o, "H"); h != nullptr && h->is_array())
    for (size_t i = 0; i < r.h.size() && i < h->size(); ++i) r.h[i] = number(&(*h)[i]);
  r.heterogeneity = string(o, "heterogeneity");
  if (const Json* z = member(o, "Z"); z != nullptr && z->is_object())
    for (const auto& [name, v] : z->items()) r.z.emplace_back(name, number(&v));
  r.distribution = string(o, "distribution");
  if (const Json* p = member(o, "parameters"); p != nullptr && p->is_object())
    for (const auto& [name, v] : p->items())
      if (const std::optional<double> x = number(&v)) r.parameters.emplace_back(name, *x);
  r.growth_curve = estimates(member(o, "growth_curve"));
  if (const Json* s = member(o, "simulation")) {
    r.nsim = number(*s, "nsim");
    const Json* a = member(*s, "accuracy");
    r.accuracy = a != nullptr && a->is_boolean() && a->get<bool>();
  }
  r.notices = strings(member(o, "notices"));
  return r;
}

const results::Section* section(const results::Run& run) {
  for (const results::Section& s : run.sections)
    if (s.family == "regions") return &s;
  return nullptr;
}

}  // namespace

std::vector<Region> read(const results::Run& run) {
  std::vector<Region> out;
  const results::Section* s = section(run);
  if (s == nullptr || !s->document || !s->document->is_array()) return out;
  for (const Json& r : *s->document)
    if (r.is_object()) out.push_back(region_of(r));
  return out;
}

std::vector<std::string> notices(const results::Run& run) {
  const results::Section* s = section(run);
  return s != nullptr ? s->notices : std::vector<std::string>{};
}

const char* h_verdict(double h) {
  if (h < 1.0) return "acceptably homogeneous";
  if (h < 2.0) return "possibly heterogeneous";
  return "definitely heterogeneous";
}

bool z_acceptable(double z) { return std::abs(z) <= 1.64; }

std::string ratios_file_name(size_t number) {
  return "region-" + std::to_string(number) + "-ratios.svg";
}

std::string growth_file_name(size_t number) {
  return "region-" + std::to_string(number) + "-growth.svg";
}

}  // namespace freqan::plots::region
