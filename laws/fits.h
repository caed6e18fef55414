// The L-moment fits of the laws of L-moment practice, one per row of
// laws/hosking.cpp (internal to the laws library; defined in
// laws/hosking_fits.cpp).  Each is called through laws::fit_lmoments, which
// has checked l1, l2 and the ratios the row says it needs.
#pragma once

#include "laws/laws.h"

namespace freqan::laws::hosking {

Fit fit_nor(const Law& law, const LMomentEstimates& s);
Fit fit_location_scale(const Law& law, const LMomentEstimates& s);  // GUM, EXP
Fit fit_gam(const Law& law, const LMomentEstimates& s);
Fit fit_gev(const Law& law, const LMomentEstimates& s);
Fit fit_glo(const Law& law, const LMomentEstimates& s);
Fit fit_gno(const Law& law, const LMomentEstimates& s);
Fit fit_pe3(const Law& law, const LMomentEstimates& s);
Fit fit_gpa(const Law& law, const LMomentEstimates& s);
Fit fit_kap(const Law& law, const LMomentEstimates& s);
Fit fit_wak(const Law& law, const LMomentEstimates& s);

}  // namespace freqan::laws::hosking
