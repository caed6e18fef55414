// Distribution fitting: the normal frequency factors, the nine methods and
// the distribution report.
#pragma once

#include <string>

#include "format/format.h"
#include "run/workspace.h"

namespace freqan {

// KZ1 for every return period.
void normal_factors(Workspace& ws);

// The nine methods in their fixed order, each gated by its switch.
void fit_distributions(Workspace& ws, int n);

// The "PROBABILITY  DISTRIBUTION  ANALYSIS" section.
void print_distribution_report(const Workspace& ws, Report& rep);

// ---------------------------------------------------------------------------
// Steps of single methods that the sample statistics run for every data set,
// whatever the switches say, because the data-analysis table prints their
// columns.  They read the sorted X and the moments already computed.

// CSXOUT: 1.0 when CSX lies outside the range in which ET3 is computed.
void et3_range_flag(Workspace& ws);

// LN3 lower bound AOR from SM1, SD2 and CSX, and A after the correction.
void ln3_lower_bound(Workspace& ws, int n);
// XA, LXA, LXA2 with their totals and means, DLAM1 and SDA2 for the A in use.
void ln3_log_moments(Workspace& ws, int n);

// Iwai constant BOR from the extreme pairs and the geometric mean, and B
// after the corrections and the IWAIB2 option.
void iwai_constant(Workspace& ws, int n);
// XB, LXB, LXB2 with their totals and means, LOG(XO+B) and RAIW for the B in use.
void iwai_log_moments(Workspace& ws, int n);

// Number of extreme pairs the Iwai constant is averaged over.
int iwai_npair(int n, int iwaib1);

// ---------------------------------------------------------------------------
// Shared formulas.

// Gamma function for x >= 1 (polynomial approximation on [1, 2) after the
// recurrence), single precision.
float Gamma(float x);

// Pearson type 3 frequency factor of the normal variate z for k = Cs/6
// (Kite's series), rounded once.
float pearson_factor(float z, float k);

// (num/den)^0.5 by the real power: the small-sample factor of the standard
// deviations.  SD2 rounds the quotient to single precision first; the others
// hand the extended quotient to the power.
float ratio_root(int num, int den, bool round_quotient);

// ---------------------------------------------------------------------------
// The nine fitting methods and the checks they share.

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

// The shifted columns of LN3 (X - A) and Iwai (X + B): values, their log10
// and its square, the three column totals and means.
struct ShiftedColumns {
  Table<float, kMaxData>&x, &lx, &lx2;
  float &total, &ltotal, &ltotal2;
  float &mean, &lmean, &lmean2;
};
// Fills `c` from the sorted sample shifted by `offset`, largest first, each
// addition rounded.  A data fault naming `what`, `name` and `value` when a
// shifted value has no logarithm.
void shifted_log_columns(const Workspace& ws, int n, float offset, const ShiftedColumns& c,
                         const char* what, const char* name, float value);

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
