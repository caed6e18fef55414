// The analysis itself, run in-process on a deck of one data set: where the
// fitted distributions live, and what the analysis will warn about.
#pragma once

#include <string>
#include <vector>

namespace freqan::deckgen {

struct EngineRun {
  bool analysed = false;              // false: the data set stops the analysis (`failure` says why)
  std::string failure;                // without the data-set prefix
  std::string deck_error;             // non-empty: the deck does not read (a fault of ours)
  std::vector<std::string> warnings;  // without the program and data-set prefix
  // Fitted parameters (as the analysis computes them, single precision).
  double mean = 0, sd = 0;  // SM1, SD2
  double iwai_b = 0;        // B
  bool et3_fitted = false;  // the skewness lies in the ET3 range
  double alpha = 0, aalp = 0, balp = 0;
};

// Runs a deck of one data set with the report discarded.
EngineRun run_engine(const std::string& deck_text);

}  // namespace freqan::deckgen
