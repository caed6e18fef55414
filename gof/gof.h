// Goodness-of-fit tests: the per-distribution transformations, the normal
// probability routines, the chi-square and Kolmogorov-Smirnov tests and the
// Pearson type 3 variate solver.
#pragma once

#include <string>

#include "format/format.h"
#include "run/workspace.h"
#include "stderr_eval/stderr_eval.h"

namespace freqan {

// The goodness-of-fit section of one data set: set-up, banner and the three
// tests of every analysed distribution, collected in the summary table.
// A test that cannot be computed on the data set (a bound or an observation
// outside the support of the distribution, a zero scale, an empty class)
// leaves its summary slots at their reset values, stands in the report as a
// one-line notice (when IPRN3 != 0), is named on the warning stream, and the
// section goes on with the next test.
void goodness_of_fit(Workspace& ws, Report& rep);

// ---------------------------------------------------------------------------
// Normal probability routines.

// Standard normal distribution function of Z: with KTEST = 2 the NDATA
// values of Z (descending sample order) are reversed into ZS, otherwise the
// NCB values are copied; PZ(i) := PHI(ZS(i)).
void PNORM(Workspace& ws);

// X(i) := the standard normal variate exceeded with probability P(i),
// i = 1..n; P is not changed.  Needs 0 < P(i) < 1.
void ZNORM(int n, const Table<float, kMaxData>& P, Table<float, kMaxData>& X);

// ---------------------------------------------------------------------------
// The two tests.

// Chi-square test over the m class bounds CBND(1..m): CHISQ, CHIR95, CHIR99
// from NCNT, Z, PZ, NDATA, NDFC, CHIL95, CHIL99; prints its table when
// IPRN3 != 0.  Throws TestUnavailable (nothing printed, CHISQ 0.0, verdicts
// unavailable) when a class has the expected count zero or a class term
// leaves the real range.
void CHITST(Workspace& ws, Report& rep, int m);

// Kolmogorov-Smirnov test over the ascending sample: DNX, DNMAX, KSR05,
// KSR01 from SN and PZ; prints its table when IPRN3 != 0.
void KSTST(Workspace& ws, Report& rep);

// ---------------------------------------------------------------------------
// Pearson type 3 variate solver.

// Solves, for each ZP3(i) (NDATA values when KTEST = 2, NCB otherwise), the
// frequency-factor series of skewness 6*CS6 for the standard normal variate
// Z(i) by Newton's iteration from 0.0.  A value that does not converge within
// 200 steps, or meets a zero derivative, sets KFAIL3 := 1.0 and leaves Z(i).
void P3SOLV(Workspace& ws);

// ---------------------------------------------------------------------------
// Helpers shared by the driver and its tests.

// Transformations of the chi-square and Kolmogorov-Smirnov stages of
// distribution k (1..9): class bounds into Z (and PZ for 5, 6, 9, or ZP3 for
// 7, 8), observations into Z (ZS and PZ for 5, 6, 9; ZP3 for 7, 8).  Throw
// TestUnavailable when a divisor is zero, a value lies outside the support
// or a result leaves the real range.
void transform_bounds(Workspace& ws, int k);
void transform_sample(Workspace& ws, int k);

// Set-up of the section: reset summary, IPLOT, classes and their counts,
// ascending sample, SN and PP.
void gof_setup(Workspace& ws);

// Short name of distribution k for messages ("NORMAL", "LN2", ... "ET3").
const char* dist_name(int k);

// `v` as the report writes it with d decimals (".50", "-12.25"), without the
// leading blanks of the field.
std::string report_number(float v, int d);

}  // namespace freqan
