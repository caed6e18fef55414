// The L-moment ratio diagram: sample L-skewness t3 across, L-kurtosis t4 up,
// over the curves of the three-parameter laws of L-moment practice and the
// bound below which no distribution lies.  Where the points gather tells
// which law suits the data sets (or a region's sites) best.
#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "laws/laws.h"
#include "lmoments/family.h"
#include "lmoments/lmoments.h"
#include "plots/curves.h"
#include "plots/draw.h"
#include "plots/markup.h"
#include "plots/plots.h"

namespace freqan::plots {
namespace {

using draw::Tick;
using geometry::Point;
using geometry::Rect;

constexpr double kWidth = 640.0;
constexpr double kFrameHeight = 400.0;
constexpr double kTickLength = 5.0;
constexpr double kFont = 11.0, kLabelFont = 10.0;
// Steps of t3 each curve is traced in, across the horizontal range.
constexpr int kSteps = 240;

// The laws drawn, in the colours they have in every picture; the dashes
// tell them apart in print.
struct LawCurve {
  const char* name;
  const char* title;
  const char* dash;
};
constexpr LawCurve kLaws[] = {{"GLO", "generalized logistic", ""},
                              {"GEV", "generalized extreme value", "7 3"},
                              {"GNO", "generalized normal", "2 2"},
                              {"PE3", "Pearson type III", "9 3 2 3"},
                              {"GPA", "generalized Pareto", "1 3"}};
constexpr const char* kBoundColour = "#777777";
constexpr const char* kAverageColour = "#D55E00";

// tau4 >= (5 tau3^2 - 1) / 4 holds for every distribution.
double lower_bound(double t3) { return (5.0 * t3 * t3 - 1.0) / 4.0; }

bool finite(const RatioPoint& p) { return std::isfinite(p.t3) && std::isfinite(p.t4); }

// The usual window of the diagram, widened to show every point; never beyond
// where ratios can lie (|t3| < 1, t4 >= -1/4).
struct Window {
  double t3_lo = -0.2, t3_hi = 0.6, t4_lo = -0.1, t4_hi = 0.4;
};

Window window_of(const std::vector<RatioPoint>& points, const std::optional<RatioPoint>& average) {
  Window w;
  auto take = [&w](const RatioPoint& p) {
    if (!finite(p)) return;
    w.t3_lo = std::max(-1.0, std::min(w.t3_lo, p.t3 - 0.02));
    w.t3_hi = std::min(1.0, std::max(w.t3_hi, p.t3 + 0.02));
    w.t4_lo = std::max(-0.25, std::min(w.t4_lo, p.t4 - 0.02));
    w.t4_hi = std::min(1.0, std::max(w.t4_hi, p.t4 + 0.02));
  };
  for (const RatioPoint& p : points) take(p);
  if (average) take(*average);
  return w;
}

std::string stroke(const char* colour, const char* dash, double width) {
  std::string a = " stroke=\"";
  a += colour;
  a += "\" stroke-width=\"";
  draw::coord(a, width);
  a += '"';
  if (*dash) {
    a += " stroke-dasharray=\"";
    a += dash;
    a += '"';
  }
  return a;
}

std::string law_stroke(const LawCurve& c) {
  return stroke(family::law_colour(c.name), c.dash, 1.6);
}

class Diagram {
 public:
  Diagram(const std::vector<RatioPoint>& points, std::string title,
          const std::optional<RatioPoint>& average)
      : average_(average), title_(std::move(title)) {
    for (const RatioPoint& p : points)
      if (finite(p)) points_.push_back(p);
    if (average_ && !finite(*average_)) average_.reset();
  }
  std::string svg();

 private:
  Point at(double t3, double t4) const { return {h_.value_px(t3), v_.value_px(t4)}; }
  void layout();
  std::vector<draw::LegendEntry> legend_entries() const;
  void axes();
  void curve(const std::string& id, const std::string& attributes,
             const std::function<std::optional<double>(double)>& t4_of);
  void curves();
  void points();

  std::vector<RatioPoint> points_;
  std::optional<RatioPoint> average_;
  std::string title_;
  std::vector<std::string> title_lines_;
  Rect frame_;
  draw::ValueAxis h_, v_;
  std::string legend_, out_;
  double height_ = 0.0;
};

void Diagram::layout() {
  title_lines_ = draw::wrap(title_, 14.0 * draw::kBold, kWidth - 32.0, 2);
  const Window w = window_of(points_, average_);
  frame_.top = 22.0 + 18.0 * title_lines_.size() + 8.0;
  frame_.bottom = frame_.top + kFrameHeight;
  frame_.left = 64.0, frame_.right = kWidth - 16.0;
  h_ = draw::value_axis(false, w.t3_lo, w.t3_hi, frame_.left, frame_.right);
  v_ = draw::value_axis(false, w.t4_lo, w.t4_hi, frame_.bottom, frame_.top);
  height_ =
      draw::legend(legend_, legend_entries(), 16.0, frame_.bottom + 44.0, kWidth - 32.0, 2) + 10.0;
}

std::vector<draw::LegendEntry> Diagram::legend_entries() const {
  std::vector<draw::LegendEntry> e;
  e.push_back(draw::item(draw::open_circle_swatch,
                         average_ ? "Sites (" + std::to_string(points_.size()) + ")"
                                  : "Data sets (" + std::to_string(points_.size()) + ")",
                         "sample t3 and t4, labelled by data-set index where there is room"));
  if (average_)
    e.push_back(draw::item(
        [](std::string& out, double x, double y) {
          out += "<path";
          const double cx = x + draw::kSwatch / 2, cy = y - 4.0;
          draw::path_data(out, {{cx, cy - 5}, {cx + 5, cy}, {cx, cy + 5}, {cx - 5, cy}}, true);
          out += " fill=\"";
          out += kAverageColour;
          out += "\"/>\n";
        },
        "Regional average", "weighted by record length"));
  for (const LawCurve& c : kLaws) {
    const std::string st = law_stroke(c);
    e.push_back(draw::item(
        [st](std::string& out, double x, double y) {
          draw::line(out, {x, y - 4.0}, {x + draw::kSwatch, y - 4.0}, st);
        },
        c.name, c.title));
  }
  const std::string bound = stroke(kBoundColour, "4 2", 1.2);
  e.push_back(draw::item(
      [bound](std::string& out, double x, double y) {
        draw::line(out, {x, y - 4.0}, {x + draw::kSwatch, y - 4.0}, bound);
      },
      "Lower bound of all distributions", "t4 = (5 t3\u00b2 \u2212 1) / 4"));
  return e;
}

void Diagram::axes() {
  std::string grid, ticks_h, ticks_v;
  std::vector<Tick> across = h_.tick_marks(kFont);
  for (Tick& t : across) t.labelled = false;
  draw::choose_labels(across, 8.0, true, kFont);
  for (const Tick& t : across) {
    draw::line(ticks_h, {t.px, frame_.bottom}, {t.px, frame_.bottom + kTickLength},
               " data-t3=\"" + t.value + "\" stroke=\"#000\"");
    if (!t.labelled) continue;
    draw::text(ticks_h, t.px, frame_.bottom + kTickLength + 13.0, t.label);
    draw::line(grid, {t.px, frame_.top}, {t.px, frame_.bottom});
  }
  for (const Tick& t : v_.tick_marks(kFont)) {
    draw::line(ticks_v, {frame_.left - kTickLength, t.px}, {frame_.left, t.px},
               " data-t4=\"" + t.value + "\" stroke=\"#000\"");
    if (!t.labelled) continue;
    draw::text(ticks_v, frame_.left - kTickLength - 3.0, t.px + 4.0, t.label);
    draw::line(grid, {frame_.left, t.px}, {frame_.right, t.px});
  }
  out_ += "<g id=\"grid\" stroke=\"#d9d9d9\" stroke-width=\"0.8\">\n" + grid + "</g>\n";
  out_ += "<g id=\"axis-t3\" text-anchor=\"middle\" font-size=\"11\">\n" + ticks_h;
  draw::text(out_, (frame_.left + frame_.right) / 2, frame_.bottom + 34.0, "L-skewness t3",
             " font-size=\"12\"");
  out_ += "</g>\n<g id=\"axis-t4\" text-anchor=\"end\" font-size=\"11\">\n" + ticks_v;
  draw::axis_title(out_, 18.0, (frame_.top + frame_.bottom) / 2, "L-kurtosis t4");
  out_ += "</g>\n";
}

// A curve t4(t3) across the horizontal range, broken where it is not defined
// and clipped at the frame.
void Diagram::curve(const std::string& id, const std::string& attributes,
                    const std::function<std::optional<double>(double)>& t4_of) {
  std::vector<std::vector<Point>> parts(1);
  for (int i = 0; i <= kSteps; ++i) {
    const double t3 = h_.axis.lo + (h_.axis.hi - h_.axis.lo) * i / kSteps;
    const std::optional<double> t4 = t4_of(t3);
    if (t4 && std::isfinite(*t4))
      parts.back().push_back(at(t3, *t4));
    else if (!parts.back().empty())
      parts.emplace_back();
  }
  for (const auto& part : parts)
    for (const auto& run : geometry::clip_polyline(part, frame_)) {
      if (run.size() < 2) continue;
      out_ += "<path data-curve=\"" + id + "\"";
      draw::path_data(out_, run, false);
      out_ += attributes + "/>\n";
    }
}

void Diagram::curves() {
  out_ += "<g id=\"curves\" fill=\"none\">\n";
  curve("bound", stroke(kBoundColour, "4 2", 1.2), [](double t3) { return lower_bound(t3); });
  for (const LawCurve& c : kLaws)
    if (const laws::Law* law = laws::find(c.name))
      curve(c.name, law_stroke(c), [law](double t3) { return lmoments::tau4_of(*law, t3); });
  out_ += "</g>\n";
}

// The index beside its point, on the first side where it keeps off the other
// labels and points and stays in the frame; none when no side is free.
class LabelPlacer {
 public:
  LabelPlacer(const Rect& frame, std::vector<Point> points)
      : frame_(frame), points_(std::move(points)) {}

  // The text's anchor point and its anchor, or nothing.
  std::optional<std::pair<Point, const char*>> place(Point p, const std::string& label) {
    const double w = markup::text_width(label, kLabelFont), h = kLabelFont;
    const struct {
      double dx, dy;
      const char* anchor;
      double left;  // of the box, from the anchor point
    } sides[] = {{5.0, 3.5, "start", 0.0},
                 {-5.0, 3.5, "end", -w},
                 {0.0, -6.0, "middle", -w / 2},
                 {0.0, 13.0, "middle", -w / 2}};
    for (const auto& s : sides) {
      const Point a{p.x + s.dx, p.y + s.dy};
      const Rect box{a.x + s.left, a.y - h + 1.0, a.x + s.left + w, a.y + 2.0};
      if (!free(box)) continue;
      taken_.push_back(box);
      return std::pair{a, s.anchor};
    }
    return std::nullopt;
  }

 private:
  static bool overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  }
  bool free(const Rect& box) const {
    if (box.left < frame_.left + 2 || box.right > frame_.right - 2 || box.top < frame_.top + 2 ||
        box.bottom > frame_.bottom - 2)
      return false;
    for (const Point& q : points_)
      if (overlap(box, {q.x - 3.5, q.y - 3.5, q.x + 3.5, q.y + 3.5})) return false;
    return std::none_of(taken_.begin(), taken_.end(),
                        [&](const Rect& t) { return overlap(box, t); });
  }
  Rect frame_;
  std::vector<Point> points_;
  std::vector<Rect> taken_;
};

std::string point_title(const RatioPoint& p) {
  std::string s = (p.index > 0 ? std::to_string(p.index) + ". " : "") + p.title + ": t3 = ";
  markup::append_fixed(s, p.t3, 4);
  s += ", t4 = ";
  markup::append_fixed(s, p.t4, 4);
  return s;
}

void Diagram::points() {
  std::vector<Point> at_px;
  for (const RatioPoint& p : points_) at_px.push_back(at(p.t3, p.t4));
  if (average_) at_px.push_back(at(average_->t3, average_->t4));
  out_ +=
      "<g id=\"points\" fill=\"#fff\" fill-opacity=\"0.6\" stroke=\"#000\" "
      "stroke-width=\"1.1\">\n";
  for (size_t i = 0; i < points_.size(); ++i) {
    out_ += "<circle data-index=\"" + std::to_string(points_[i].index) + "\"";
    draw::attr(out_, "cx", at_px[i].x);
    draw::attr(out_, "cy", at_px[i].y);
    out_ += " r=\"3\"><title>";
    markup::escape(out_, point_title(points_[i]));
    out_ += "</title></circle>\n";
  }
  out_ += "</g>\n";
  if (average_) {
    const Point c = at_px.back();
    out_ += "<g id=\"average\">\n<path";
    draw::path_data(out_, {{c.x, c.y - 5}, {c.x + 5, c.y}, {c.x, c.y + 5}, {c.x - 5, c.y}}, true);
    out_ += " fill=\"";
    out_ += kAverageColour;
    out_ += "\"><title>";
    markup::escape(out_, point_title(*average_));
    out_ += "</title></path>\n</g>\n";
  }
  LabelPlacer placer(frame_, at_px);
  // A white halo keeps a label legible where a curve passes under it.
  out_ +=
      "<g id=\"point-labels\" font-size=\"10\" fill=\"#333\" stroke=\"#fff\" "
      "stroke-width=\"3\" paint-order=\"stroke\">\n";
  for (size_t i = 0; i < points_.size(); ++i) {
    const std::string label = std::to_string(points_[i].index);
    if (const auto spot = placer.place(at_px[i], label))
      draw::text(out_, spot->first.x, spot->first.y, label,
                 std::string(" text-anchor=\"") + spot->second + "\"");
  }
  out_ += "</g>\n";
}

std::string Diagram::svg() {
  layout();
  out_.reserve(16384 + 200 * points_.size());
  draw::open_svg(out_, kWidth, height_, title_);
  draw::title_block(out_, kWidth, title_lines_);
  axes();
  curves();
  points();
  draw::frame_rect(out_, frame_);
  out_ += "<g id=\"legend\" font-size=\"11\">\n" + legend_ + "</g>\n</svg>\n";
  return std::move(out_);
}

}  // namespace

std::string ratio_svg(const std::vector<RatioPoint>& points, const std::string& title,
                      const std::optional<RatioPoint>& average) {
  return Diagram(points, title, average).svg();
}

std::optional<RatioPoint> sample_ratios(const results::DataSet& ds) {
  for (const results::Section& s : ds.sections) {
    const lmoments::Payload* l = s.payload_as<lmoments::Payload>();
    if (l == nullptr) continue;
    RatioPoint p{ds.index, std::string(markup::trim_right(ds.title)), l->sample.t3.value_or(NAN),
                 l->sample.t4.value_or(NAN)};
    return finite(p) ? std::optional(p) : std::nullopt;
  }
  return std::nullopt;
}

std::string ratios_file_name() { return "ratios.svg"; }

}  // namespace freqan::plots
