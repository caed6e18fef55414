#include "analysis/family.h"

#include "laws/laws.h"
#include "results/csv.h"

namespace freqan::family {

void Descriptor::csv_rows(const results::Run&, const results::DataSet& ds,
                          const results::Section& section, std::string& out) const {
  if (section.method.empty()) return;
  const results::CsvWho who = results::csv::who(ds);
  for (const results::Fit& f : section.fits)
    if (f.fitted)
      for (const results::FitQuantile& q : f.quantiles)
        results::csv::fit_row(out, who, section.method, f, q);
}

bool Descriptor::fits_law(std::string_view name) const {
  return laws::find(name) != nullptr && !laws::method_by_name(name);
}

void Descriptor::csv_run_rows(const results::Run&, const std::map<int, results::CsvWho>& data_sets,
                              const results::Section& section, std::string& out) const {
  if (section.method.empty()) return;
  for (const results::Fit& f : section.fits) {
    const auto ds = data_sets.find(f.data_set);
    if (!f.fitted || ds == data_sets.end()) continue;
    for (const results::FitQuantile& q : f.quantiles)
      results::csv::fit_row(out, ds->second, section.method, f, q);
  }
}

namespace {

struct Colour {
  std::string_view name;
  const char* colour;
};
constexpr Colour kLawColours[] = {
    {"NOR", "#0072B2"}, {"GUM", "#D55E00"}, {"EXP", "#999933"}, {"GAM", "#E69F00"},
    {"GEV", "#AA3377"}, {"GLO", "#009988"}, {"GNO", "#117733"}, {"PE3", "#332288"},
    {"GPA", "#CC79A7"}, {"KAP", "#56B4E9"}, {"WAK", "#555555"},
};

}  // namespace

const char* law_colour(std::string_view law) {
  for (const Colour& c : kLawColours)
    if (c.name == law) return c.colour;
  return "#444444";
}

LineStyle Descriptor::style(std::string_view law) const {
  return {law_colour(law), "1 2", 1.4, Marker::Square};
}

}  // namespace freqan::family
