// The analysis itself, run in-process on a deck of one data set: where the
// fitted distributions live, and what the analysis will warn about.
#pragma once

#include <string>
#include <vector>

namespace freqan::deckgen {

struct EngineRun {
  bool analysed = false;   // false: the data set stops the analysis (`failure` says why)
  std::string failure;     // the cause, as freqan gives it
  std::string deck_error;  // non-empty: the deck does not read (a fault of ours)
  // The tests freqan reports as not available: "ET3: Kolmogorov-Smirnov test
  // not available: observation 456.00 lies below ...".
  std::vector<std::string> warnings;
  // Fitted parameters (as the analysis computes them, single precision).
  double mean = 0, sd = 0;  // SM1, SD2
  double iwai_b = 0;        // B
  bool et3_fitted = false;  // the skewness lies in the ET3 range
  double alpha = 0, aalp = 0, balp = 0;
};

// Runs a deck of one data set with the report discarded; what it found is
// taken from freqan's results record of the data set.
EngineRun run_engine(const std::string& deck_text);

}  // namespace freqan::deckgen
