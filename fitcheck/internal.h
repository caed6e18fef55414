// The statistics in the form the bootstrap replicates compute them: no
// messages, buffers reused.
#pragma once

#include <vector>

#include "fitcheck/fitcheck.h"

namespace freqan::fitcheck::detail {

struct Workspace {
  std::vector<double> f, q, x, theta;
};

struct Raw {
  double ks = 0, ad = 0, ppcc = 0;
  bool ks_ok = false, ad_ok = false, ppcc_ok = false;
  // ad is +infinity where some F_i is 0 or 1 (ad_ok false).
  void compute(const Model& m, laws::Params theta, std::span<const double> sorted, Workspace& w);
  static double correlation(const Model& m, laws::Params theta, std::span<const double> sorted,
                            Workspace& w, bool& ok);
};

}  // namespace freqan::fitcheck::detail
