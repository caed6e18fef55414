// The program's outputs beside the report, as sinks of the results records
// (internal to the run library).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "plots/plots.h"
#include "results/results.h"

namespace freqan {

// The warning lines of every record, on standard error, in deck order.
std::unique_ptr<results::Sink> warning_sink(std::FILE* err);

// The plain-text table of legacy against companion values.
std::unique_ptr<results::Sink> companion_table_sink(std::FILE* f);

// The plots: one SVG per analysed data set, written as soon as the data set
// is delivered, and the page at the end.  `json` and `csv` name the other
// outputs of the run (for links), empty when not written.
std::unique_ptr<results::Sink> plots_sink(std::string dir, plots::Options options,
                                          const std::string& json, const std::string& csv);

}  // namespace freqan
