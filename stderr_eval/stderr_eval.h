// Standard error of a fitted distribution at the plotting positions of the
// sample, and its table.
#pragma once

#include <stdexcept>
#include <string>

#include "format/format.h"
#include "run/workspace.h"

namespace freqan {

// A goodness-of-fit test or the standard error that cannot be computed on
// the current data set; what() is the cause, in lower case, e.g.
// "class bound 0 is not positive".  The goodness-of-fit section reports it
// and goes on with the next test.
struct TestUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Standard error of distribution IDIST (1..9; any other value is treated as
// 1) over the n observations `data` (descending for 1..8, ascending for 9)
// with plotting positions PP and their normal variates ZPP.  Works in ws.se
// (KPP, YPP, XPC, DPP, DXP2, SSQ, NDFSE), reads the moment parameters of the
// workspace, prints the table when IPRN3 != 0 and returns the standard error
// in SE.  Throws TestUnavailable (SE unchanged, nothing printed) when NDFSE is
// not positive or a quantile or squared deviation leaves the real range.
void SEEVAL(Workspace& ws, Report& rep, int n, const Table<float, kMaxData>& data,
            const Table<float, kMaxData>& PP, const Table<float, kMaxData>& ZPP, float XO,
            float RAGU, float AALP, float BALP, float RALP, int IDIST, int IPRN3, float& SE);

// The table of one standard-error evaluation, rows 1..n.
void SETABL(Report& rep, const Table<float, kMaxData>& data, const Table<float, kMaxData>& PP,
            const Table<float, kMaxData>& factor, const Table<float, kMaxData>& XPC,
            const Table<float, kMaxData>& DXP2, float SSQ, int NDFSE, float SE, int n);

}  // namespace freqan
