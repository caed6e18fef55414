// Non-stationary extremes as a method family of the run: the
// "nonstationary" section of every data set (--nonstationary), its time the
// years of the data set's labels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/family.h"
#include "nonstationary/nonstationary.h"

namespace freqan::nonstationary {

// The confidence level of the limits when the run gives none.
inline constexpr double kDefaultLevel = 0.95;

// What the family's section carries for its own writers: the result and the
// years it was fitted on.
struct Payload : results::Payload {
  Result result;
  std::vector<double> years;
  std::vector<double> times;     // of the fit: the covariate, or the years
  double level = kDefaultLevel;  // of the limits
};

// The years of a data set's labels (DNAME): each a whole number of 1 to 4
// digits (an optional sign before it); nullopt, with the reason, otherwise.
std::optional<std::vector<double>> years_of_labels(const std::vector<std::string>& labels, size_t n,
                                                   std::string& why);

// The years of a data set's values: the times of its sample (a year, a water
// year or the decimal year of a date), or without a sample its labels;
// nullopt, with the reason, when it has none.
std::optional<std::vector<double>> years_of(const results::DataSet& ds, std::string& why);
// The covariate `name` of the sample, one per value, NaN where not given
// (with a notice in `notices` naming them); nullopt, with the reason, when the
// sample has no such covariate.
std::optional<std::vector<double>> covariate_of(const results::DataSet& ds, const std::string& name,
                                                std::string& why,
                                                std::vector<std::string>& notices);

// The options' texts parsed: --at-years Y1,Y2,... and --design-life
// START:END (nullopt with the reason when malformed).
std::optional<std::vector<double>> parse_years(std::string_view text, std::string& why);
std::optional<DesignLife> parse_design_life(std::string_view text, std::string& why);
// "1500@2050,1800@2050": the levels and years of --exceedance.
std::optional<std::vector<ExceedanceQuery>> parse_exceedances(std::string_view text,
                                                              std::string& why);

// The family's descriptor (its row of the run's family table).
const family::Descriptor& descriptor();

}  // namespace freqan::nonstationary
