// The method families of the program (internal to the run library): one row
// per family in families.cpp, in the order of their sections in the record
// and the JSON document.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/family.h"
#include "run/run.h"

namespace freqan {

// What every family shares: the fits are made when an output shows them.
analysis::Settings settings_of(const Options& opt);

struct Families {
  std::vector<std::unique_ptr<analysis::DataSetAnalysis>> data_set;
  std::vector<std::unique_ptr<analysis::RunAnalysis>> run;
};
// Throws UsageError when a family cannot read what its options name.
Families families_of(const Options& opt);

}  // namespace freqan
