// Maximum likelihood as a method family of the run: the "likelihood"
// section of every data set (--likelihood).
#pragma once

#include <memory>

#include "analysis/analysis.h"
#include "analysis/family.h"
#include "likelihood/likelihood.h"

namespace freqan::likelihood {

// Adds the "likelihood" section: the GEV, Gumbel and GLO fits, started from
// their L-moment fits, with profile-likelihood limits at `level`, and the
// deviance test of the Gumbel against the GEV.
// Settings: the goodness of fit's (--gof) and the seed of its streams.
std::unique_ptr<analysis::DataSetAnalysis> make_analysis(double level,
                                                         const analysis::Settings& settings = {});

// The confidence level of the profile limits when the run gives none.
inline constexpr double kDefaultLevel = 0.95;

// What the family's section carries for its own writers: the fits with
// their log-likelihoods and criteria, and the deviance test.
struct Payload : results::Payload {
  Result result;
};

// The page's line on the deviance test of the Gumbel against the GEV (none
// when it was not formed).
void deviance_line(const Result& r, std::string& html);

// The family's descriptor (its row of the run's family table).
const family::Descriptor& descriptor();

}  // namespace freqan::likelihood
