// Screening as a method family of the run (the analysis of every data set).
#pragma once

#include <memory>

#include "analysis/analysis.h"
#include "analysis/family.h"
#include "screening/screening.h"

namespace freqan::screening {

// Adds the "screening" section to every record (the report's status does not
// matter: the values are screened as read) and a warning line per finding.
// Without every_p_value the JSON's multiple Grubbs-Beck p-values are left out
// (for runs that write no JSON).
std::unique_ptr<analysis::DataSetAnalysis> make_analysis(bool every_p_value = true);

// What the family's section carries for its own writers and the series
// picture: every test's result, and the times of the values (years; empty:
// the values had none, and the positions 1..n served).
struct Payload : results::Payload {
  Result result;
  std::vector<double> times;
};

// The family's descriptor (its row of the run's family table).
const family::Descriptor& descriptor();

}  // namespace freqan::screening
