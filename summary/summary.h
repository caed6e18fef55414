// The two summary tables of a data set.
#pragma once

#include "format/format.h"
#include "run/workspace.h"

namespace freqan {

// "SUMMARY PRINT" of the quantiles of every analysed distribution.
void quantile_summary(const Workspace& ws, Report& rep);

// The goodness-of-fit summary table, closed by its rule.
void gof_summary(const Workspace& ws, Report& rep);

}  // namespace freqan
