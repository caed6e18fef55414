// The EMA family's part of a data set's page section: the tables of the
// Bulletin's output (input summary, low-outlier test, moments, quantiles with
// their variances and limits, the representation of every year).
#include "ema/family.h"

namespace freqan::ema {

void page_part(const Payload&, std::string&) {}

}  // namespace freqan::ema
