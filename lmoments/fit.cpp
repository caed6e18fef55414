// Fits by the method of L-moments: each law of the table that answers the
// L-moment question, fitted by its own row (laws/hosking_fits.cpp).
#include <vector>

#include "lmoments/lmoments.h"

namespace freqan::lmoments {
namespace {

std::vector<const laws::Law*> fitted_rows() {
  std::vector<const laws::Law*> rows;
  for (const laws::Law& l : laws::table())
    if (l.lmoment_fit != nullptr) rows.push_back(&l);
  return rows;
}

}  // namespace

std::span<const laws::Law* const> laws() {
  static const std::vector<const laws::Law*> kRows = fitted_rows();
  return kRows;
}

Fit fit(const laws::Law& law, const SampleLMoments& s) {
  return laws::fit_lmoments(law, {s.l1, s.l2, s.t3, s.t4, s.t5});
}

// A three-parameter law whose fit needs t3 alone has one L-kurtosis for each
// t3: its row's closed form, else that of the law fitted to
// (l1, l2, t3) = (0, 1, t3).
std::optional<double> tau4_of(const laws::Law& law, double t3) {
  if (law.nparams != 3 || law.lmoment_fit == nullptr || law.lmoment_ratios != 1)
    return std::nullopt;
  if (law.tau4 != nullptr) return law.tau4(t3);
  const Fit f = laws::fit_lmoments(law, {0.0, 1.0, t3, std::nullopt, std::nullopt});
  if (!f.fitted) return std::nullopt;
  const auto m = law.lmoments(f.params());
  if (!m) return std::nullopt;
  return m->t4;
}

}  // namespace freqan::lmoments
