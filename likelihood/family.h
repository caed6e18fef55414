// Maximum likelihood as a method family of the run: the "likelihood"
// section of every data set (--likelihood).
#pragma once

#include <memory>

#include "analysis/analysis.h"

namespace freqan::likelihood {

// Adds the "likelihood" section: the GEV, Gumbel and GLO fits, started from
// their L-moment fits, with profile-likelihood limits at `level`, and the
// deviance test of the Gumbel against the GEV.
std::unique_ptr<analysis::DataSetAnalysis> make_analysis(double level);

}  // namespace freqan::likelihood
