// Plane geometry of the plot (internal to the plots library): axes that map
// data to pixels, clipping to the frame, tick choice and label placement.
#pragma once

#include <string>
#include <vector>

namespace freqan::plots::geometry {

struct Point {
  double x = 0.0, y = 0.0;
};

struct Rect {
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
  bool contains(Point p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
};

// Maps axis units (a paper coordinate, a value or a decimal logarithm) to
// pixels linearly: lo lands on p0 and hi on p1.
struct Axis {
  double lo = 0.0, hi = 1.0;
  double p0 = 0.0, p1 = 1.0;
  double px(double u) const { return p0 + (u - lo) / (hi - lo) * (p1 - p0); }
};

// Runs of a polyline inside `r`, clipped exactly at its edges (each segment
// by Liang-Barsky); a polyline leaving and re-entering gives several runs.
std::vector<std::vector<Point>> clip_polyline(const std::vector<Point>& line, const Rect& r);

// A polygon clipped to `r` (Sutherland-Hodgman); empty when nothing is inside.
std::vector<Point> clip_polygon(const std::vector<Point>& polygon, const Rect& r);

// Linear ticks: a step of 1, 2 or 5 times a power of ten giving at most
// `max_intervals` intervals over [lo, hi], and the range widened outwards to
// whole steps.
struct LinearTicks {
  double lo = 0.0, hi = 1.0, step = 1.0;
  int decimals = 0;  // of the labels
};
LinearTicks linear_ticks(double lo, double hi, int max_intervals);

// Logarithmic range: the largest m * 10^k (m = 1..9) at or below lo and the
// smallest at or above hi; the candidates m * 10^k inside, in the order they
// deserve a label (powers of ten, then 2 and 5, then 3, then the rest).
struct LogTicks {
  double lo = 1.0, hi = 10.0;
  std::vector<double> by_priority;
};
LogTicks log_ticks(double lo, double hi);

// Decimals that print the tick value m * 10^k exactly.
int decimals_of(double tick);

// Greedy label placement: horizontal extents [a, b] taken in priority order,
// each accepted when it keeps `gap` pixels from every accepted one; returns
// the accepted indices.
std::vector<size_t> place_labels(const std::vector<std::pair<double, double>>& extents, double gap);

}  // namespace freqan::plots::geometry
