// The method families a run uses, from its options (internal to the run
// library): one row per family in families.cpp.
#pragma once

#include <memory>
#include <vector>

#include "analysis/analysis.h"
#include "run/run.h"

namespace freqan {

// What every family shares: the fits are made when an output shows them.
analysis::Settings settings_of(const Options& opt);

struct Families {
  std::vector<std::unique_ptr<analysis::DataSetAnalysis>> data_set;
  std::vector<std::unique_ptr<analysis::RunAnalysis>> run;
};
Families families_of(const Options& opt);

}  // namespace freqan
