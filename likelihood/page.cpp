// The likelihood's part of a data set's page section: the deviance test of
// the Gumbel against the GEV, below the table of the fits.
#include <cmath>

#include "likelihood/family.h"
#include "plots/markup.h"
#include "plots/screen.h"

namespace freqan::likelihood {
namespace {

std::optional<double> finite(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? v : std::nullopt;
}

}  // namespace

void deviance_line(const Result& r, std::string& out) {
  const std::optional<double> d = finite(r.gumbel_vs_gev.deviance),
                              p = finite(r.gumbel_vs_gev.p_value);
  if (!d || !p) return;
  out += "<p class=\"note\">Gumbel against GEV (likelihood ratio): deviance " +
         plots::markup::fixed(*d, 3) + ", " + plots::screen::p_text(*p) +
         (*p < 0.05 ? ": the Gumbel is rejected at the 5% level, the GEV\u2019s shape is needed."
                    : ": the Gumbel is not rejected at the 5% level.") +
         "</p>\n";
}

}  // namespace freqan::likelihood
