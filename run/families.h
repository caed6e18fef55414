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

// The JSON keys of every family, asked for or not (the document's keys do
// not depend on the options).
std::vector<std::string> data_set_family_keys();
std::vector<std::string> run_family_keys();

}  // namespace freqan
