// The fitting step: the nine methods in their fixed order.  Only a switch of
// 1 skips a method; a skipped method leaves its tables as they were.
#include "dist/dist.h"

namespace freqan {

void fit_distributions(Workspace& ws, int n) {
  auto on = [&](int k) { return ws.quant.IOPT1(k) != 1; };
  if (on(1)) fit_normal(ws);
  if (on(2)) fit_ln2(ws);
  if (on(3)) fit_ln3(ws);
  if (on(4)) fit_iwai(ws);
  if (on(5)) fit_gumbel(ws, n);
  if (on(6)) fit_gumbel_chow(ws);
  if (on(7)) fit_pearson3(ws);
  if (on(8)) fit_log_pearson3(ws);
  // ET3 only inside its skewness range; outside, the report prints a notice.
  if (on(9) && ws.param.CSXOUT != 1.0f) fit_et3(ws);
}

}  // namespace freqan
