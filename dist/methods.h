// The nine fitting methods and the checks they share (internal to the
// distribution and statistics code).
#pragma once

#include <string>

#include "run/workspace.h"

namespace freqan {

using FreqTable = Table<float, kMaxFreq>;

void fit_normal(Workspace& ws);
void fit_ln2(Workspace& ws);
void fit_ln3(Workspace& ws);
void fit_iwai(Workspace& ws);
void fit_gumbel(Workspace& ws, int n);
void fit_gumbel_chow(Workspace& ws);
void fit_pearson3(Workspace& ws);
void fit_log_pearson3(Workspace& ws);
void fit_et3(Workspace& ws);

// A value for a message: "-1.2E-07".
std::string sci(float v);
// A value for a message with all its significant digits: "12.5".
std::string num(float v);

// The square root (real power 0.5) of a spread that must be positive; a data
// fault naming `what` (e.g. "log10(x - A)") and `expr` (e.g. "LXAM2 -
// DLAM1**2") when rounding has left it zero or negative.
float spread_root(const Workspace& ws, float diff, const char* what, const char* expr);

// 10**xl rounded to single precision, then `offset` added (rounded again): the
// quantile of a logarithmic method for return period i.  A data fault naming
// the method when the quantile is too large for single precision.
float power_of_ten_quantile(const Workspace& ws, float xl, float offset, const char* method,
                            const char* log_name, int i);

}  // namespace freqan
