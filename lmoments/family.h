// L-moments as a method family of the run: the "lmoments" section of every
// data set (--lmoments).
#pragma once

#include <memory>

#include "analysis/analysis.h"
#include "analysis/family.h"
#include "lmoments/lmoments.h"

namespace freqan::lmoments {

// Adds the "lmoments" section to every record: the sample L-moments, the
// eleven fits with their quantiles, L-moment ratios and K-S tests, and with a
// confidence level bootstrap limits, each refit by L-moments (the streams of
// the companion's engine, keyed by seed, data set and law).
std::unique_ptr<analysis::DataSetAnalysis> make_analysis(const Options& options,
                                                         const analysis::Settings& settings);

// What the family's section carries for its own writers and the run's
// L-moment ratio diagram: the sample L-moments.
struct Payload : results::Payload {
  SampleLMoments sample;
};

// The family's descriptor (its row of the run's family table).
const family::Descriptor& descriptor();

}  // namespace freqan::lmoments
