#include "plots/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace freqan::plots::geometry {
namespace {

// Clips segment a-b to r; false when no part of it is inside.
bool clip_segment(Point& a, Point& b, const Rect& r) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0.0, t1 = 1.0;
  const std::array<double, 4> p = {-dx, dx, -dy, dy};
  const std::array<double, 4> q = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;  // parallel to this edge and outside it
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  }
  if (t0 > t1) return false;
  const Point start{a.x + t0 * dx, a.y + t0 * dy};
  const Point end{a.x + t1 * dx, a.y + t1 * dy};
  a = start, b = end;
  // Rounding may leave an end a hair outside; the frame is the hard limit.
  for (Point* pt : {&a, &b}) {
    pt->x = std::clamp(pt->x, r.left, r.right);
    pt->y = std::clamp(pt->y, r.top, r.bottom);
  }
  return true;
}

bool same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// One Sutherland-Hodgman pass: keeps the side of the edge where inside() holds.
template <class Inside, class Cross>
std::vector<Point> clip_edge(const std::vector<Point>& in, Inside inside, Cross cross) {
  std::vector<Point> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const Point cur = in[i], prev = in[(i + in.size() - 1) % in.size()];
    if (inside(cur)) {
      if (!inside(prev)) out.push_back(cross(prev, cur));
      out.push_back(cur);
    } else if (inside(prev)) {
      out.push_back(cross(prev, cur));
    }
  }
  return out;
}

Point cross_x(Point a, Point b, double x) {
  return {x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
}
Point cross_y(Point a, Point b, double y) {
  return {a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
}

}  // namespace

std::vector<std::vector<Point>> clip_polyline(const std::vector<Point>& line, const Rect& r) {
  std::vector<std::vector<Point>> runs;
  if (line.size() == 1) {
    if (r.contains(line[0])) runs.push_back(line);
    return runs;
  }
  for (size_t i = 1; i < line.size(); ++i) {
    Point a = line[i - 1], b = line[i];
    if (!clip_segment(a, b, r)) continue;
    if (!runs.empty() && same(runs.back().back(), a))
      runs.back().push_back(b);
    else
      runs.push_back({a, b});
  }
  return runs;
}

std::vector<Point> clip_polygon(const std::vector<Point>& polygon, const Rect& r) {
  std::vector<Point> p = polygon;
  p = clip_edge(
      p, [&](Point a) { return a.x >= r.left; },
      [&](Point a, Point b) { return cross_x(a, b, r.left); });
  p = clip_edge(
      p, [&](Point a) { return a.x <= r.right; },
      [&](Point a, Point b) { return cross_x(a, b, r.right); });
  p = clip_edge(
      p, [&](Point a) { return a.y >= r.top; },
      [&](Point a, Point b) { return cross_y(a, b, r.top); });
  p = clip_edge(
      p, [&](Point a) { return a.y <= r.bottom; },
      [&](Point a, Point b) { return cross_y(a, b, r.bottom); });
  if (p.size() < 3) p.clear();
  return p;
}

LinearTicks linear_ticks(double lo, double hi, int max_intervals) {
  if (!(hi > lo)) {
    const double d = std::max(std::abs(hi) * 0.05, 1e-6);
    lo -= d, hi += d;
  }
  const double raw = (hi - lo) / max_intervals;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (;; mag *= 10.0) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double step = m * mag;
      LinearTicks t;
      t.step = step;
      t.lo = std::floor(lo / step + 1e-9) * step;
      t.hi = std::ceil(hi / step - 1e-9) * step;
      if ((t.hi - t.lo) / step > max_intervals + 1e-9) continue;
      t.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
      return t;
    }
  }
}

LogTicks log_ticks(double lo, double hi) {
  LogTicks t;
  const int klo = static_cast<int>(std::floor(std::log10(lo) + 1e-12));
  const int khi = static_cast<int>(std::floor(std::log10(hi) + 1e-12));
  const double plo = std::pow(10.0, klo), phi = std::pow(10.0, khi);
  t.lo = std::clamp(std::floor(lo / plo * (1 + 1e-12)), 1.0, 9.0) * plo;
  t.hi = std::ceil(hi / phi * (1 - 1e-12)) * phi;
  if (!(t.hi > t.lo)) t.hi = t.lo + plo;  // one value: the next candidate above it
  struct Candidate {
    int priority;
    double value;
  };
  std::vector<Candidate> c;
  for (int k = klo; k <= khi + 1; ++k)
    for (int m = 1; m <= 9; ++m) {
      const double v = m * std::pow(10.0, k);
      if (v < t.lo * (1 - 1e-9) || v > t.hi * (1 + 1e-9)) continue;
      const int priority = m == 1 ? 0 : (m == 2 || m == 5) ? 1 : m == 3 ? 2 : 3;
      c.push_back({priority, v});
    }
  std::stable_sort(c.begin(), c.end(),
                   [](const Candidate& a, const Candidate& b) { return a.priority < b.priority; });
  for (const Candidate& x : c) t.by_priority.push_back(x.value);
  return t;
}

int decimals_of(double tick) {
  return std::max(0, -static_cast<int>(std::floor(std::log10(std::abs(tick)) + 1e-9)));
}

std::vector<size_t> place_labels(const std::vector<std::pair<double, double>>& extents,
                                 double gap) {
  std::vector<size_t> accepted;
  for (size_t i = 0; i < extents.size(); ++i) {
    const auto [a, b] = extents[i];
    bool free = true;
    for (size_t j : accepted)
      if (a < extents[j].second + gap && extents[j].first < b + gap) free = false;
    if (free) accepted.push_back(i);
  }
  return accepted;
}

}  // namespace freqan::plots::geometry
