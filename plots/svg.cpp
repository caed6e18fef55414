// The probability plot of one data set as an SVG document.
//
// The plot is built in two steps: first what it shows, in data units (the
// observations at their plotting positions, one curve per fitted
// distribution through its quantiles, the band), then the drawing: ranges,
// ticks, layout and the elements.  Every element carries what a check needs
// to find it (group ids, the tick values as data attributes).
#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "plots/geometry.h"
#include "plots/markup.h"
#include "plots/plots.h"

namespace freqan::plots {
namespace {

using geometry::Axis;
using geometry::Point;
using geometry::Rect;

// Page geometry in pixels (a figure printed about 16 cm wide keeps every
// text at 10 px or more legible).
constexpr double kWidth = 800.0;
constexpr double kFrameRight = 596.0;
constexpr double kFrameHeight = 380.0;
constexpr double kPad = 6.0;  // between the frame and the data range
constexpr double kTickLength = 5.0;
// Text sizes: title 14 px bold, axis titles 12, ticks, legend and notes 11,
// the legend's second lines 10.
constexpr double kTitleFont = 14.0, kTickFont = 11.0;
constexpr double kBold = 1.12;  // bold glyphs are wider by about this much
constexpr double kLegendLeft = kFrameRight + 16.0;
constexpr const char* kFontFamily = "DejaVu Sans, Verdana, Arial, sans-serif";

// Colour and dash pattern of distributions 1..9: colours that stay apart for
// the common colour-vision deficiencies, and dashes that tell the curves
// apart in print.
struct Style {
  const char* colour;
  const char* dash;  // empty: solid
};
constexpr std::array<Style, laws::kMethods> kStyles = {{
    {"#0072B2", ""},              // NORMAL
    {"#E69F00", "9 4"},           // LN2
    {"#009E73", "2 3"},           // LN3
    {"#CC79A7", "9 3 2 3"},       // IWAI
    {"#D55E00", "14 4"},          // GUMBEL
    {"#56B4E9", "5 3"},           // G-CHOW
    {"#882255", "12 3 2 3 2 3"},  // PT3
    {"#332288", "4 2 1 2"},       // LPT3
    {"#555555", "2 2"},           // ET3
}};

// ---------------------------------------------------------------------------
// What the plot shows, in data units.

struct Observation {
  double f;  // plotting position (non-exceedance probability)
  float value;
  std::string label;
};

struct Curve {
  int k;
  std::vector<std::pair<double, double>> points;  // (F, value), F ascending
};

struct BandPoint {
  double f, lower, upper;
};

struct Band {
  int k;
  double level;  // 0 when unknown
  std::vector<BandPoint> points;
};

struct Content {
  std::vector<Observation> observations;
  int unplottable = 0;  // observations at F = 1 (formula 1)
  std::vector<Curve> curves;
  std::vector<int> not_fitted;  // analysed, no curve
  std::optional<Band> band;
  std::vector<std::string> notes;
};

// The non-exceedance probability of a quantile: 1 - 1/T for distributions of
// maxima; ET3 describes minima, its quantile is not exceeded with 1/T.
double quantile_probability(int k, int32_t t) {
  return laws::probability(laws::method_law(k), t).p;
}

// The companion's fit of method k, or nullptr.
const results::Fit* companion_fit(const results::DataSet& ds, int k) {
  const results::Section* sec = ds.section("companion");
  return sec != nullptr ? results::find(sec->fits, std::string(laws::method_law(k).name)) : nullptr;
}

// The sample in ascending order at its plotting positions (ties keep the
// input order).  A value that is not a number has no place and is left out.
std::vector<Observation> observations(const results::DataSet& ds, int formula, int& unplottable) {
  std::vector<size_t> order;
  for (size_t j = 0; j < ds.values.size(); ++j)
    if (std::isfinite(ds.values[j])) order.push_back(j);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ds.values[a] < ds.values[b]; });
  const int n = static_cast<int>(order.size());
  std::vector<Observation> obs;
  for (int i = 1; i <= n; ++i) {
    const size_t j = order[i - 1];
    const double f = plotting_position(formula, i, n);
    if (!(f > 0.0 && f < 1.0)) {
      ++unplottable;
      continue;
    }
    std::string label = j < ds.labels.size() ? std::string(markup::trim_right(ds.labels[j])) : "";
    label.erase(0, std::min(label.size(), label.find_first_not_of(' ')));
    obs.push_back({f, ds.values[j], std::move(label)});
  }
  return obs;
}

std::optional<Curve> curve(const results::Distribution& d) {
  Curve c{d.k, {}};
  for (const results::Quantile& q : d.quantiles)
    if (q.return_period > 1 && std::isfinite(q.value))
      c.points.emplace_back(quantile_probability(d.k, q.return_period), q.value);
  std::stable_sort(c.points.begin(), c.points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  c.points.erase(std::unique(c.points.begin(), c.points.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 c.points.end());
  if (c.points.empty()) return std::nullopt;
  return c;
}

std::optional<Band> band(const results::Run& run, const results::DataSet& ds, int k,
                         std::vector<std::string>& notes) {
  const std::string name(laws::method_law(k).name);
  Band b{k, 0.0, {}};
  const results::Fit* f = companion_fit(ds, k);
  if (f != nullptr) {
    if (f->bootstrap) b.level = f->bootstrap->level;
    const auto& q = f->quantiles;
    for (size_t i = 0; i < q.size() && i < run.return_periods.size(); ++i) {
      const int32_t t = run.return_periods[i];
      if (t > 1 && q[i].lower && q[i].upper && std::isfinite(*q[i].lower) &&
          std::isfinite(*q[i].upper))
        b.points.push_back({quantile_probability(k, t), *q[i].lower, *q[i].upper});
    }
  }
  if (b.points.empty()) {
    notes.push_back("No confidence band: no confidence limits of " + name + " in this run.");
    return std::nullopt;
  }
  std::stable_sort(b.points.begin(), b.points.end(),
                   [](const BandPoint& a, const BandPoint& c) { return a.f < c.f; });
  return b;
}

Content content(const results::Run& run, const results::DataSet& ds, const Options& o) {
  if (o.plotting_position < 1 || o.plotting_position > 4)
    throw std::invalid_argument("plotting-position formula " + std::to_string(o.plotting_position) +
                                " (expected 1 to 4)");
  Content c;
  if (ds.status == results::Status::Skipped)
    c.notes.push_back("Not analysed: " + (ds.reason.empty() ? std::string("skipped") : ds.reason));
  c.observations = observations(ds, o.plotting_position, c.unplottable);
  for (const results::Distribution& d : ds.distributions) {
    if (!d.analysed || d.k < 1 || d.k > laws::kMethods) continue;
    std::optional<Curve> cv = d.fitted ? curve(d) : std::nullopt;
    if (cv)
      c.curves.push_back(std::move(*cv));
    else
      c.not_fitted.push_back(d.k);
  }
  if (o.band && o.band->family == "companion") {
    const std::optional<int> k = laws::method_by_name(o.band->name);
    if (!k) throw std::invalid_argument("no distribution named " + o.band->name + " for the band");
    c.band = band(run, ds, *k, c.notes);
  }
  if (c.unplottable > 0)
    c.notes.push_back(std::to_string(c.unplottable) +
                      (c.unplottable == 1 ? " observation lies" : " observations lie") +
                      " at F = 1, which probability paper cannot show; not drawn.");
  return c;
}

// ---------------------------------------------------------------------------
// Ranges and ticks.

// Return periods labelled on the horizontal axis, and where the axis ends.
std::vector<double> return_period_series() {
  std::vector<double> s;
  for (double p = 1.0; p <= 1e7; p *= 10.0)
    for (double m : {2.0, 5.0, 10.0}) s.push_back(m * p);
  return s;
}

// Probabilities a label may show on the upper axis, in order of priority.
std::vector<double> probability_labels() {
  std::vector<double> s = {0.5};
  for (int k = 1; k <= 7; ++k) {
    const double p = std::pow(10.0, -k);
    s.push_back(p), s.push_back(1.0 - p);
  }
  for (int k = 1; k <= 7; ++k) {
    const double p = std::pow(10.0, -k);
    for (double m : {2.0, 0.5}) s.push_back(m * p), s.push_back(1.0 - m * p);
  }
  for (double f : {0.3, 0.7, 0.4, 0.6}) s.push_back(f);
  return s;
}

int probability_decimals(double f) { return geometry::decimals_of(f < 0.5 ? f : 1.0 - f); }

struct Horizontal {
  double f_left = 0.01;  // probability at the left end of the data range
  double t_right = 10;   // return period at the right end
  Axis axis;
};

Horizontal horizontal(const results::Run& run, const Content& c, Paper paper) {
  double lo = 1.0, hi = 0.0;
  auto take = [&](double f) { lo = std::min(lo, f), hi = std::max(hi, f); };
  for (const Observation& ob : c.observations) take(ob.f);
  for (const Curve& cv : c.curves)
    for (const auto& p : cv.points) take(p.first);
  if (c.band)
    for (const BandPoint& p : c.band->points) take(p.f);
  for (int32_t t : run.return_periods)
    if (t > 1) take(1.0 - 1.0 / t);
  if (lo > hi) lo = 0.01, hi = 0.99;
  Horizontal h;
  for (double t : return_period_series()) {
    h.t_right = t;
    if (1.0 - 1.0 / t >= hi - 1e-12) break;
  }
  std::vector<double> lefts = {0.5, 0.4, 0.3, 0.2};
  for (int k = 1; k <= 8; ++k)
    for (double m : {1.0, 0.5, 0.2}) lefts.push_back(m * std::pow(10.0, -k));
  h.f_left = lefts.back();
  for (double f : lefts)
    if (f <= lo + 1e-12) {
      h.f_left = f;
      break;
    }
  h.axis.lo = paper_coordinate(paper, h.f_left);
  h.axis.hi = paper_coordinate(paper, 1.0 - 1.0 / h.t_right);
  return h;
}

struct Vertical {
  bool log = false;
  Axis axis;                  // in values, or in decimal logarithms of them
  std::vector<double> ticks;  // candidates, in order of label priority
  int decimals = 0;           // of linear labels
  int exponent = 0;           // labels show value / 10^exponent (a multiple of 3)
  double step = 0.0;          // of linear ticks
  // The label of a tick, in units of 10^exponent.
  std::string label(double tick) const {
    const double scaled = tick / std::pow(10.0, exponent);
    const int d = log ? geometry::decimals_of(scaled)
                      : std::max(0, -static_cast<int>(std::floor(
                                        std::log10(step / std::pow(10.0, exponent)) + 1e-9)));
    return markup::fixed(scaled, d);
  }
  double value_px(double v) const { return axis.px(log ? std::log10(v) : v); }
  bool drawable(double v) const { return std::isfinite(v) && (!log || v > 0.0); }
};

bool wants_log(const Content& c, Scale scale, std::vector<std::string>& notes) {
  if (c.observations.empty() || scale == Scale::Linear) return false;
  float lo = c.observations.front().value, hi = lo;
  for (const Observation& ob : c.observations)
    lo = std::min(lo, ob.value), hi = std::max(hi, ob.value);
  if (lo <= 0.0f) {
    if (scale == Scale::Log)
      notes.push_back("Linear value axis: the sample has values of 0 or less.");
    return false;
  }
  return scale == Scale::Log || hi >= 10.0f * lo;
}

Vertical vertical(const Content& c, Scale scale, const Rect& frame,
                  std::vector<std::string>& notes) {
  Vertical v;
  v.log = wants_log(c, scale, notes);
  // The range holds the sample and the curves, but a curve far off the
  // sample (a poor fit extrapolated) may not squeeze the sample into a strip:
  // beyond one sample span below and two above it is cut at the frame.
  auto unit = [&](double x) { return v.log ? std::log10(x) : x; };
  double olo = INFINITY, ohi = -INFINITY;
  for (const Observation& ob : c.observations)
    olo = std::min(olo, unit(ob.value)), ohi = std::max(ohi, unit(ob.value));
  double clo = INFINITY, chi = -INFINITY;
  auto take = [&](double x) {
    if (v.drawable(x)) clo = std::min(clo, unit(x)), chi = std::max(chi, unit(x));
  };
  for (const Curve& cv : c.curves)
    for (const auto& p : cv.points) take(p.second);
  if (c.band)
    for (const BandPoint& p : c.band->points) take(p.lower), take(p.upper);
  if (!(olo <= ohi)) {
    olo = std::isfinite(clo) ? clo : 0.0;
    ohi = std::isfinite(chi) ? chi : 1.0;
  }
  double span = ohi - olo;
  if (!(span > 0.0)) span = v.log ? 0.1 : std::max(std::abs(ohi) * 0.1, 1e-6);
  const double lo = std::max(std::min(olo, clo), olo - span);
  const double hi = std::min(std::max(ohi, chi), ohi + 2.0 * span);
  if (v.log) {
    const geometry::LogTicks t = geometry::log_ticks(std::pow(10.0, lo), std::pow(10.0, hi));
    v.axis.lo = std::log10(t.lo), v.axis.hi = std::log10(t.hi);
    v.ticks = t.by_priority;
  } else {
    const geometry::LinearTicks t = geometry::linear_ticks(lo, hi, 10);
    v.axis.lo = t.lo, v.axis.hi = t.hi;
    v.decimals = t.decimals;
    v.step = t.step;
    const int count = static_cast<int>(std::lround((t.hi - t.lo) / t.step));
    for (int i = 0; i <= count; ++i) v.ticks.push_back(t.lo + i * t.step);
  }
  // Values of a million or more, or below a hundredth, are labelled in a
  // power of ten stated on the axis: "180" and "x 10^9", not "180000000000".
  double largest = 0.0;
  for (double t : v.ticks) largest = std::max(largest, std::abs(t));
  if (largest >= 1e6 || (largest > 0.0 && largest < 1e-2))
    v.exponent = 3 * static_cast<int>(std::floor(std::log10(largest) / 3.0 + 1e-9));
  v.axis.p0 = frame.bottom - kPad, v.axis.p1 = frame.top + kPad;
  return v;
}

// ---------------------------------------------------------------------------
// Writing.

// Appends a coordinate with at most two decimals, trailing zeros dropped.
void coord(std::string& out, double v) {
  const size_t start = out.size();
  markup::append_fixed(out, v, 2);
  if (out.find('.', start) == std::string::npos) return;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
}

void attr(std::string& out, const char* name, double v) {
  out += ' ';
  out += name;
  out += "=\"";
  coord(out, v);
  out += '"';
}

void text(std::string& out, double x, double y, std::string_view s, const char* extra = "") {
  out += "<text";
  attr(out, "x", x);
  attr(out, "y", y);
  out += extra;
  out += '>';
  markup::escape(out, s);
  out += "</text>\n";
}

void line(std::string& out, Point a, Point b, const char* extra = "") {
  out += "<line";
  attr(out, "x1", a.x);
  attr(out, "y1", a.y);
  attr(out, "x2", b.x);
  attr(out, "y2", b.y);
  out += extra;
  out += "/>\n";
}

void path_data(std::string& out, const std::vector<Point>& pts, bool closed) {
  out += " d=\"";
  for (size_t i = 0; i < pts.size(); ++i) {
    out += i == 0 ? 'M' : 'L';
    coord(out, pts[i].x);
    out += ' ';
    coord(out, pts[i].y);
  }
  if (closed) out += 'Z';
  out += '"';
}

// Splits `s` at blanks into at most `max_lines` lines no wider than `width`;
// what does not fit ends the last line with an ellipsis.
std::vector<std::string> wrap(std::string_view s, double size, double width, size_t max_lines) {
  std::vector<std::string> words;
  for (size_t i = 0; i < s.size();) {
    const size_t j = std::min(s.find(' ', i), s.size());
    if (j > i) words.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  std::vector<std::string> lines;
  size_t w = 0;
  while (w < words.size() && lines.size() < max_lines) {
    std::string line = words[w++];
    while (w < words.size() && markup::text_width(line + " " + words[w], size) <= width)
      line += " " + words[w++];
    lines.push_back(std::move(line));
  }
  // A word wider than the line, or the rest that found no line: cut with an
  // ellipsis, at whole code points.
  const bool rest = w < words.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string& l = lines[i];
    if (!(rest && i + 1 == lines.size()) && markup::text_width(l, size) <= width) continue;
    while (!l.empty() && markup::text_width(l + "\u2026", size) > width) {
      while (!l.empty() && (static_cast<unsigned char>(l.back()) & 0xC0) == 0x80) l.pop_back();
      if (!l.empty()) l.pop_back();
    }
    l += "\u2026";
  }
  return lines;
}

// A tick of an axis, and its label when there is room for it.
struct Tick {
  double px;          // position along the axis
  std::string value;  // exact, for the data attribute
  std::string label;  // as printed
  bool labelled = false;
};

// Ticks come in order of priority: each gets its label when that keeps `gap`
// pixels from the labels already placed.
void choose_labels(std::vector<Tick>& ticks, double gap, bool horizontal) {
  std::vector<std::pair<double, double>> extents;
  for (const Tick& t : ticks) {
    const double half = horizontal ? markup::text_width(t.label, kTickFont) / 2 : kTickFont * 0.6;
    extents.emplace_back(t.px - half, t.px + half);
  }
  for (size_t i : geometry::place_labels(extents, gap)) ticks[i].labelled = true;
  // Left to right; bottom to top for values.
  std::stable_sort(ticks.begin(), ticks.end(), [&](const Tick& a, const Tick& b) {
    return horizontal ? a.px < b.px : a.px > b.px;
  });
}

std::string superscript(int n) {
  static const char* const kDigits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                        "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string s = n < 0 ? "\u207b" : "";
  for (char c : std::to_string(std::abs(n))) s += kDigits[c - '0'];
  return s;
}

class Drawing {
 public:
  Drawing(const results::Run& run, const results::DataSet& ds, const Options& o)
      : run_(run), ds_(ds), o_(o), c_(content(run, ds, o)) {}

  std::string svg();

 private:
  double x_of(double f) const { return h_.axis.px(paper_coordinate(o_.paper, f)); }
  Point at(double f, double value) const { return {x_of(f), v_.value_px(value)}; }

  void layout();
  void note_cut_curves();
  void header();
  std::vector<Tick> return_period_ticks() const;
  std::vector<Tick> probability_ticks() const;
  std::vector<Tick> value_ticks() const;
  void grid_and_axes();
  void band();
  void curves();
  void observations();
  void legend();
  void notes();

  const results::Run& run_;
  const results::DataSet& ds_;
  const Options& o_;
  Content c_;
  std::vector<std::string> title_lines_;
  Rect frame_;
  Horizontal h_;
  Vertical v_;
  std::vector<Tick> value_ticks_;
  std::vector<std::pair<double, std::string>> note_lines_;  // baseline, text
  double height_ = 0.0;
  std::string out_;
};

void Drawing::layout() {
  const std::string title(markup::trim_right(ds_.title));
  title_lines_ = wrap(title.empty() ? "Data set " + std::to_string(ds_.index) : title,
                      kTitleFont * kBold, kWidth - 32.0, 2);
  const double title_bottom = 24.0 + 18.0 * (title_lines_.size() - 1);
  frame_.top = title_bottom + 18.0 + 22.0 + 26.0;
  frame_.bottom = frame_.top + kFrameHeight;
  frame_.right = kFrameRight;
  v_ = vertical(c_, o_.scale, frame_, c_.notes);
  // The frame starts right of the widest value label that is shown.
  value_ticks_ = value_ticks();
  double widest = 0.0;
  for (const Tick& t : value_ticks_)
    if (t.labelled) widest = std::max(widest, markup::text_width(t.label, kTickFont));
  frame_.left = std::max(64.0, 28.0 + widest + kTickLength + 3.0);
  note_cut_curves();
  h_ = horizontal(run_, c_, o_.paper);
  h_.axis.p0 = frame_.left + kPad, h_.axis.p1 = frame_.right - kPad;
  double y = frame_.bottom + 38.0;
  for (const std::string& n : c_.notes) {
    y += 4.0;
    for (std::string& l : wrap(n, kTickFont, kWidth - 16.0 - frame_.left, 3))
      note_lines_.push_back({y += 14.0, std::move(l)});
  }
  height_ = y + 14.0;
}

// Says which curves leave the value range, so that a cut curve is not taken
// for one that ends.
void Drawing::note_cut_curves() {
  std::string names;
  const double lo = std::min(v_.axis.lo, v_.axis.hi), hi = std::max(v_.axis.lo, v_.axis.hi);
  for (const Curve& cv : c_.curves) {
    bool cut = false;
    for (const auto& p : cv.points) {
      const double u = v_.log ? (p.second > 0.0 ? std::log10(p.second) : -INFINITY) : p.second;
      cut = cut || u < lo || u > hi;
    }
    if (!cut) continue;
    names += names.empty() ? "" : ", ";
    names += laws::method_law(cv.k).name;
  }
  if (!names.empty())
    c_.notes.push_back("Cut at the frame, beyond the values shown: " + names + ".");
}

void Drawing::header() {
  out_ += "<g id=\"title\">\n";
  double y = 24.0;
  for (const std::string& l : title_lines_) {
    text(out_, kWidth / 2, y, l, " text-anchor=\"middle\" font-size=\"14\" font-weight=\"bold\"");
    y += 18.0;
  }
  std::string sub = "Data set " + std::to_string(ds_.index) +
                    " \u00b7 n = " + std::to_string(c_.observations.size() + c_.unplottable) +
                    " \u00b7 " + (o_.paper == Paper::Gumbel ? "Gumbel" : "normal") +
                    " probability paper \u00b7 " + plotting_formula(o_.plotting_position).title +
                    " plotting positions F = " + plotting_formula(o_.plotting_position).formula;
  text(out_, kWidth / 2, y, sub, " text-anchor=\"middle\" font-size=\"11\"");
  out_ += "</g>\n";
}

std::vector<Tick> Drawing::return_period_ticks() const {
  std::vector<double> ts;
  for (double t : return_period_series())
    if (t <= h_.t_right * (1 + 1e-12) && 1.0 - 1.0 / t >= h_.f_left) ts.push_back(t);
  std::vector<Tick> ticks;  // powers of ten and 2 first, then 5 times, then 2 times
  for (int pass = 0; pass < 3; ++pass)
    for (double t : ts) {
      const double m = t / std::pow(10.0, std::floor(std::log10(t) + 1e-9));
      const int p = (std::abs(m - 1.0) < 1e-9 || t == 2.0) ? 0 : std::abs(m - 5.0) < 1e-9 ? 1 : 2;
      if (p != pass) continue;
      const std::string label = markup::fixed(t, 0);
      ticks.push_back({x_of(1.0 - 1.0 / t), label, label});
    }
  choose_labels(ticks, 8.0, true);
  return ticks;
}

std::vector<Tick> Drawing::probability_ticks() const {
  std::vector<Tick> ticks;
  for (double f : probability_labels())
    if (f >= h_.f_left * (1 - 1e-12) && f <= (1.0 - 1.0 / h_.t_right) + 1e-12) {
      const std::string label = markup::fixed(f, probability_decimals(f));
      ticks.push_back({x_of(f), label, label});
    }
  choose_labels(ticks, 8.0, true);
  return ticks;
}

std::vector<Tick> Drawing::value_ticks() const {
  std::vector<Tick> ticks;
  for (double t : v_.ticks)
    ticks.push_back({v_.value_px(t),
                     markup::fixed(t, v_.log ? geometry::decimals_of(t) : v_.decimals),
                     v_.label(t)});
  choose_labels(ticks, 4.0, false);
  return ticks;
}

void Drawing::grid_and_axes() {
  const double mid = (frame_.left + frame_.right) / 2;
  std::string grid, ticks_t, ticks_f, ticks_v;
  std::vector<double> grid_x;
  auto grid_at = [&](double x) {
    for (double g : grid_x)
      if (std::abs(g - x) < 0.5) return;
    grid_x.push_back(x);
    line(grid, {x, frame_.top}, {x, frame_.bottom});
  };
  // Return periods below the frame, probabilities above it, values left of it.
  for (const Tick& t : return_period_ticks()) {
    line(ticks_t, {t.px, frame_.bottom}, {t.px, frame_.bottom + kTickLength},
         (" data-t=\"" + t.value + "\" stroke=\"#000\"").c_str());
    if (!t.labelled) continue;
    text(ticks_t, t.px, frame_.bottom + kTickLength + 13.0, t.label);
    grid_at(t.px);
  }
  for (const Tick& t : probability_ticks()) {
    line(ticks_f, {t.px, frame_.top - kTickLength}, {t.px, frame_.top},
         (" data-f=\"" + t.value + "\" stroke=\"#000\"").c_str());
    if (!t.labelled) continue;
    text(ticks_f, t.px, frame_.top - kTickLength - 4.0, t.label);
    grid_at(t.px);
  }
  for (const Tick& t : value_ticks_) {
    const double len = t.labelled ? kTickLength : kTickLength - 2.0;
    line(ticks_v, {frame_.left - len, t.px}, {frame_.left, t.px},
         (" data-v=\"" + t.value + "\" stroke=\"#000\"").c_str());
    if (!t.labelled) continue;
    text(ticks_v, frame_.left - kTickLength - 3.0, t.px + 4.0, t.label);
    line(grid, {frame_.left, t.px}, {frame_.right, t.px});
  }
  out_ += "<g id=\"grid\" stroke=\"#d9d9d9\" stroke-width=\"0.8\">\n" + grid + "</g>\n";
  // Tick marks stroked, labels not (an inherited stroke would thicken the glyphs).
  auto axis = [&](const char* id, const char* anchor, const std::string& ticks) {
    out_ += "<g id=\"";
    out_ += id;
    out_ += "\" text-anchor=\"";
    out_ += anchor;
    out_ += "\" font-size=\"11\">\n" + ticks;
  };
  axis("axis-t", "middle", ticks_t);
  text(out_, mid, frame_.bottom + 38.0,
       o_.paper == Paper::Gumbel
           ? "Return period T (years) \u00b7 Gumbel reduced variate y = \u2212ln(\u2212ln F)"
           : "Return period T (years) \u00b7 normal probability scale",
       " font-size=\"12\"");
  out_ += "</g>\n";
  axis("axis-f", "middle", ticks_f);
  text(out_, mid, frame_.top - 26.0, "Non-exceedance probability F", " font-size=\"12\"");
  out_ += "</g>\n";
  axis("axis-value", "end", ticks_v);
  const double ymid = (frame_.top + frame_.bottom) / 2;
  out_ += "<text x=\"18\"";
  attr(out_, "y", ymid);
  out_ += " transform=\"rotate(-90 18 ";
  coord(out_, ymid);
  out_ += ")\" text-anchor=\"middle\" font-size=\"12\">";
  std::string title = v_.log ? "Value (logarithmic scale" : "Value";
  if (v_.exponent != 0)
    title += std::string(v_.log ? ", " : " (") + "\u00d7 10" + superscript(v_.exponent);
  if (v_.log || v_.exponent != 0) title += ')';
  markup::escape(out_, title);
  out_ += "</text>\n</g>\n";
}

void Drawing::band() {
  if (!c_.band) return;
  const Band& b = *c_.band;
  const Style& s = kStyles[b.k - 1];
  std::vector<Point> lower, upper;
  for (const BandPoint& p : b.points)
    if (v_.drawable(p.lower) && v_.drawable(p.upper))
      lower.push_back(at(p.f, p.lower)), upper.push_back(at(p.f, p.upper));
  out_ += "<g id=\"band\" data-k=\"" + std::to_string(b.k) + "\">\n";
  std::vector<Point> polygon = upper;
  polygon.insert(polygon.end(), lower.rbegin(), lower.rend());
  const std::vector<Point> clipped = geometry::clip_polygon(polygon, frame_);
  if (!clipped.empty()) {
    out_ += "<path";
    path_data(out_, clipped, true);
    out_ += " fill=\"";
    out_ += s.colour;
    out_ += "\" fill-opacity=\"0.16\" stroke=\"none\"/>\n";
  }
  for (const auto* limit : {&lower, &upper})
    for (const auto& run : geometry::clip_polyline(*limit, frame_)) {
      if (run.size() < 2) continue;
      out_ += "<path";
      path_data(out_, run, false);
      out_ += " fill=\"none\" stroke=\"";
      out_ += s.colour;
      out_ += "\" stroke-width=\"0.8\"/>\n";
    }
  out_ += "</g>\n";
}

void Drawing::curves() {
  out_ += "<g id=\"curves\" fill=\"none\" stroke-width=\"1.8\">\n";
  for (const Curve& cv : c_.curves) {
    const Style& s = kStyles[cv.k - 1];
    // A value the scale cannot show (0 or less on a log axis) breaks the curve.
    std::vector<std::vector<Point>> parts(1);
    for (const auto& [f, value] : cv.points) {
      if (v_.drawable(value))
        parts.back().push_back(at(f, value));
      else if (!parts.back().empty())
        parts.emplace_back();
    }
    for (const auto& part : parts)
      for (const auto& run : geometry::clip_polyline(part, frame_)) {
        if (run.size() == 1) {  // one return period: a mark instead of a line
          out_ += "<circle data-k=\"" + std::to_string(cv.k) + "\"";
          attr(out_, "cx", run[0].x);
          attr(out_, "cy", run[0].y);
          out_ += " r=\"2.5\" fill=\"";
          out_ += s.colour;
          out_ += "\" stroke=\"none\"/>\n";
          continue;
        }
        out_ += "<path data-k=\"" + std::to_string(cv.k) + "\"";
        path_data(out_, run, false);
        out_ += " stroke=\"";
        out_ += s.colour;
        out_ += '"';
        if (*s.dash) {
          out_ += " stroke-dasharray=\"";
          out_ += s.dash;
          out_ += '"';
        }
        out_ += "><title>";
        out_ += laws::method_law(cv.k).name;
        out_ += "</title></path>\n";
      }
  }
  out_ += "</g>\n";
}

void Drawing::observations() {
  out_ +=
      "<g id=\"observations\" fill=\"#fff\" fill-opacity=\"0.6\" stroke=\"#000\" "
      "stroke-width=\"1.1\">\n";
  for (const Observation& ob : c_.observations) {
    const Point p = at(ob.f, ob.value);
    out_ += "<circle";
    attr(out_, "cx", p.x);
    attr(out_, "cy", p.y);
    out_ += " r=\"3\"><title>";
    if (!ob.label.empty()) {
      markup::escape(out_, ob.label);
      out_ += ": ";
    }
    out_ += markup::shortest(ob.value);
    out_ += ", F = ";
    markup::append_fixed(out_, ob.f, 4);
    out_ += "</title></circle>\n";
  }
  out_ += "</g>\n";
}

void Drawing::legend() {
  out_ += "<g id=\"legend\" font-size=\"11\">\n";
  const double x = kLegendLeft, tx = kLegendLeft + 40.0;
  double y = frame_.top + 8.0;
  auto small = [&](const std::string& s) {
    text(out_, tx, y, s, " font-size=\"10\" fill=\"#444\"");
    y += 14.0;
  };
  // The sample.
  out_ += "<circle";
  attr(out_, "cx", x + 17.0);
  attr(out_, "cy", y - 4.0);
  out_ += " r=\"3\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"1.1\"/>\n";
  text(out_, tx, y, "Observations");
  y += 13.0;
  small("n = " + std::to_string(c_.observations.size() + c_.unplottable));
  y -= 2.0;
  small(std::string("F = ") + plotting_formula(o_.plotting_position).formula);
  y += 4.0;
  for (const Curve& cv : c_.curves) {
    const Style& s = kStyles[cv.k - 1];
    std::string extra = " stroke=\"";
    extra += s.colour;
    extra += "\" stroke-width=\"1.8\"";
    if (*s.dash) extra += std::string(" stroke-dasharray=\"") + s.dash + "\"";
    line(out_, {x, y - 4.0}, {x + 34.0, y - 4.0}, extra.c_str());
    text(out_, tx, y, laws::method_law(cv.k).name);
    y += 16.0;
    if (cv.k == 9) {
      y -= 3.0;
      small("minima: at F = 1/T");
    }
  }
  if (c_.band) {
    const Style& s = kStyles[c_.band->k - 1];
    out_ += "<rect";
    attr(out_, "x", x);
    attr(out_, "y", y - 10.0);
    out_ += " width=\"34\" height=\"12\" fill=\"";
    out_ += s.colour;
    out_ += "\" fill-opacity=\"0.16\" stroke=\"";
    out_ += s.colour;
    out_ += "\" stroke-width=\"0.8\"/>\n";
    std::string name(laws::method_law(c_.band->k).name);
    const double percent = c_.band->level * 100.0;
    if (percent > 0.0 && percent < 100.0)
      name += " " + markup::fixed(percent, std::abs(percent - std::round(percent)) < 1e-9 ? 0 : 1) +
              "%";
    text(out_, tx, y, name + " limits");
    y += 13.0;
    const results::Fit* comp = companion_fit(ds_, c_.band->k);
    if (comp != nullptr && comp->bootstrap)
      small(std::to_string(comp->bootstrap->replicates) + " bootstrap samples");
    y += 3.0;
  }
  for (int k : c_.not_fitted) {
    text(out_, x, y, std::string(laws::method_law(k).name) + ": not fitted", " fill=\"#444\"");
    y += 16.0;
  }
  out_ += "</g>\n";
}

void Drawing::notes() {
  if (c_.notes.empty()) return;
  out_ += "<g id=\"notes\" font-size=\"11\" fill=\"#444\">\n";
  for (const auto& [y, l] : note_lines_) text(out_, frame_.left, y, l);
  out_ += "</g>\n";
}

std::string Drawing::svg() {
  layout();
  out_.reserve(16384 + 160 * c_.observations.size());
  out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
  attr(out_, "width", kWidth);
  attr(out_, "height", height_);
  out_ += " viewBox=\"0 0 ";
  coord(out_, kWidth);
  out_ += ' ';
  coord(out_, height_);
  out_ += "\" font-family=\"";
  out_ += kFontFamily;
  out_ += "\" font-size=\"11\">\n<title>";
  markup::escape(out_, title_lines_.empty() ? "" : std::string(markup::trim_right(ds_.title)));
  out_ +=
      " \u2014 probability plot</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  header();
  grid_and_axes();
  band();
  curves();
  observations();
  out_ += "<rect id=\"frame\"";
  attr(out_, "x", frame_.left);
  attr(out_, "y", frame_.top);
  attr(out_, "width", frame_.right - frame_.left);
  attr(out_, "height", frame_.bottom - frame_.top);
  out_ += " fill=\"none\" stroke=\"#000\" stroke-width=\"1\"/>\n";
  legend();
  notes();
  out_ += "</svg>\n";
  return std::move(out_);
}

}  // namespace

std::string svg(const results::Run& run, const results::DataSet& ds, const Options& o) {
  return Drawing(run, ds, o).svg();
}

}  // namespace freqan::plots
