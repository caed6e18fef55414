#include "analysis/analysis.h"

namespace freqan::analysis {

std::string check(const Settings& s) {
  if (s.confidence && !(*s.confidence > 0 && *s.confidence < 1))
    return "the confidence level must lie strictly between 0 and 1";
  if (s.replicates < 1) return "the number of replicates must be 1 or more";
  // Memory: one double per replicate and return period of a distribution.
  if (s.replicates > 100000) return "the number of replicates must be 100000 or fewer";
  if (s.gof_replicates < 1 || s.gof_replicates > 100000)
    return "the number of goodness-of-fit replicates must be 1 to 100000";
  return "";
}

}  // namespace freqan::analysis
