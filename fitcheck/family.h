// The ranking of a data set's fits across the method families, as a family
// of the run: its section (key "ranking") is the list of every fitted law of
// the families before it, best supported first, and its page part says which
// is best supported, with ties and "none fits at 5%" said plainly.
#pragma once

#include <memory>

#include "analysis/analysis.h"
#include "analysis/family.h"
#include "fitcheck/fitcheck.h"

namespace freqan::fitcheck {

// The candidates of a data set: every fitted law with a goodness of fit in
// its sections, under its section's method ("moments", "lmoments",
// "likelihood"), with its AIC where its family gives one (a fit column named
// "AIC").
std::vector<Candidate> candidates(const results::DataSet& ds);

// What the section carries for its page part.
struct Payload : results::Payload {
  Ranking ranking;
};

// Adds the "ranking" section to a data set with candidates.
std::unique_ptr<analysis::DataSetAnalysis> make_ranking();

const family::Descriptor& ranking_descriptor();

}  // namespace freqan::fitcheck
