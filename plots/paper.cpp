// Probability paper: option names, plotting positions and the axis transform.
#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "laws/laws.h"
#include "plots/plots.h"

namespace freqan::plots {
namespace {

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<Paper> paper_by_name(const std::string& name) {
  const std::string n = lower(name);
  if (n == "gumbel") return Paper::Gumbel;
  if (n == "normal") return Paper::Normal;
  return std::nullopt;
}

constexpr PlottingFormula kFormulas[4] = {
    {"california", "California", "i/n"},
    {"weibull", "Weibull", "i/(n + 1)"},
    {"hazen", "Hazen", "(2i \u2212 1)/(2n)"},
    {"tukey", "Tukey", "(3i \u2212 1)/(3n + 1)"},
};

const PlottingFormula& plotting_formula(int formula) {
  if (formula < 1 || formula > 4)
    throw std::invalid_argument("plotting-position formula " + std::to_string(formula) +
                                " (expected 1 to 4)");
  return kFormulas[formula - 1];
}

std::optional<int> plotting_position_by_name(const std::string& name) {
  const std::string n = lower(name);
  for (int f = 1; f <= 4; ++f)
    if (n == kFormulas[f - 1].option) return f;
  return std::nullopt;
}

namespace {

const family::Descriptor* report_family(Families families) {
  for (const family::Descriptor* d : families)
    if (d->report_methods()) return d;
  return nullptr;
}

}  // namespace

std::string family_curve_names(Families families) {
  std::string s;
  for (const family::Descriptor* d : families)
    if (d->draws_curves() && !d->report_methods())
      s += (s.empty() ? "" : " or ") + std::string(d->key()) + ":NAME";
  return s;
}

std::optional<CurveChoice> curve_by_name(const std::string& name, Families families) {
  const size_t colon = name.find(':');
  if (colon == std::string::npos) {
    const std::optional<int> k = laws::method_by_name(name);
    const family::Descriptor* report = report_family(families);
    if (!k || report == nullptr) return std::nullopt;
    return CurveChoice{std::string(report->key()), std::string(laws::method_law(*k).name), report};
  }
  const std::string key = lower(name.substr(0, colon));
  std::string law = name.substr(colon + 1);
  for (char& c : law) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const family::Descriptor* d : families) {
    if (d->key() != key || !d->draws_curves() || d->report_methods()) continue;
    if (!d->fits_law(law)) return std::nullopt;
    return CurveChoice{key, law, d};
  }
  return std::nullopt;
}

std::optional<std::vector<CurveChoice>> curves_by_names(const std::string& list, Families families,
                                                        std::string& why) {
  std::vector<CurveChoice> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = std::min(list.find(',', start), list.size());
    std::string item = list.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    const std::optional<CurveChoice> c = curve_by_name(item, families);
    if (!c) {
      why = "unknown curve \"" + item + "\" (" + std::string(laws::method_names_text()) + ", or " +
            family_curve_names(families) +
            " with NAME one of the family's distributions, such as lmoments:GEV or ema:LPT3)";
      return std::nullopt;
    }
    if (std::find(out.begin(), out.end(), *c) == out.end()) out.push_back(*c);
    start = end + 1;
  }
  return out;
}

double plotting_position(int formula, int i, int n) {
  const double di = i, dn = n;
  switch (formula) {
    case 1:
      return di / dn;
    case 2:
      return di / (dn + 1.0);
    case 3:
      return (2.0 * di - 1.0) / (2.0 * dn);
    case 4:
      return (3.0 * di - 1.0) / (3.0 * dn + 1.0);
  }
  throw std::invalid_argument("plotting-position formula " + std::to_string(formula) +
                              " (expected 1 to 4)");
}

double paper_coordinate(Paper paper, double f) {
  if (paper == Paper::Gumbel) return -std::log(-std::log(f));
  return boost::math::quantile(boost::math::normal_distribution<double>(), f);
}

}  // namespace freqan::plots
