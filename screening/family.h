// Screening as a method family of the run (the analysis of every data set).
#pragma once

#include <memory>

#include "analysis/analysis.h"

namespace freqan::screening {

// Adds the "screening" section to every record (the report's status does not
// matter: the values are screened as read) and a warning line per finding.
std::unique_ptr<analysis::DataSetAnalysis> make_analysis();

}  // namespace freqan::screening
