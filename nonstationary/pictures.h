// The non-stationary family's pictures of a data set (SVG, deterministic):
// the values through time with the location and the effective 10- and
// 100-year levels of the model chosen and their limits
// ("007-nonstationary.svg"), and the residual probability plot of that fit
// ("007-residuals.svg").  None without a converged model chosen.
#pragma once

#include <string>
#include <vector>

#include "analysis/family.h"

namespace freqan::nonstationary {

struct Payload;

std::string levels_file_name(int index);
std::string residuals_file_name(int index);

std::vector<family::Figure> pictures(const results::DataSet& ds, const Payload& p);

}  // namespace freqan::nonstationary
