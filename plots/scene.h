// What a probability plot of one data set shows, in data units (internal to
// the plots library): the observations at their plotting positions, the
// chosen curves traced over the probability range of the plot, the band, the
// ranges of both axes and the notes.  The full plot and the overview's panel
// draw the same scene at two sizes.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "plots/curves.h"
#include "plots/plots.h"

namespace freqan::plots::scene {

struct Observation {
  double f;  // plotting position (non-exceedance probability)
  float value;
  std::string label;
};

// A chosen curve with its traces.
struct Drawn {
  curves::Curve curve;
  std::vector<curves::Vertex> sound;  // from the fit's quantile function
  std::vector<curves::Mark> sound_marks;
  std::vector<curves::Vertex> report;  // through the report's quantiles
  std::vector<curves::Mark> report_marks;
  laws::Support support{-INFINITY, INFINITY};  // of the sound fit
};

struct Scene {
  std::vector<Observation> observations;
  int unplottable = 0;  // observations at F = 1 (formula 1)
  std::vector<Drawn> curves;
  std::vector<curves::Curve> absent;  // chosen, nothing to draw
  std::optional<curves::Band> band;
  std::vector<std::string> notes;
  // Horizontal data range: from F = f_left to the return period t_right.
  double f_left = 0.01, t_right = 10;
  // Vertical data range, in values; logarithmic axis or not.
  bool log = false;
  double lo = 0, hi = 1;
};

// The scene with every curve traced in `intervals` steps (and through its
// return periods, `through_marks`).  Throws
// std::invalid_argument for a plotting-position formula outside 1..4 or a
// band that names no method of the report.
Scene build(const results::Run& run, const results::DataSet& ds, const Options& o, int intervals,
            bool through_marks = true);

// Return periods that may end the horizontal axis, ascending: 2, 5, 10, 20, 50 ...
std::vector<double> return_period_series();

// Whether values are shown on a logarithmic axis (Auto: the largest at least
// ten times the smallest); a note says why a log axis asked for is not used.
bool log_axis(const std::vector<float>& values, Scale scale, std::vector<std::string>* notes);

}  // namespace freqan::plots::scene
