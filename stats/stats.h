// Sample statistics: the sort, powers and logarithms of the sample with their
// totals and means, standard deviations and skewness coefficients, and the
// data listings and data-analysis tables.
#pragma once

#include "format/format.h"
#include "run/workspace.h"

namespace freqan {

// Sorts X into descending order and computes every statistic of the data
// set; also runs the steps the data-analysis table needs from single methods
// (the ET3 range flag, the LN3 lower bound, the Iwai constant).  Throws
// DataError when the sample cannot be analysed.
void compute_statistics(Workspace& ws, int n);

// "ORIGINAL DATA  ORDER", "RESULT OF SORTING" and both "DATA ANALYSIS" tables.
void print_data_listings(const Workspace& ws, Report& rep);

}  // namespace freqan
