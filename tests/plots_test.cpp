// Probability plots and the HTML page, checked from their output: every
// document goes through a strict XML reader, and the positions of known
// points are computed here from their plotting position and the axis
// transform, with the pixel scale read off the ticks the SVG itself shows.
#include "plots/plots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "plots/markup.h"
#include "tests/plots_fixture.h"
#include "tests/plots_xml.h"

namespace fs = std::filesystem;
using namespace freqan;
namespace ft = freqan::testing;
using ft::XmlNode;
using plots::Paper;
using plots::Scale;

namespace {

const fs::path kGolden = fs::path(FREQAN_SOURCE_DIR) / "tests" / "plots_golden";

// Coordinates are written with two decimals, and so are the two ticks that
// give the scale: 0.03 px covers the three roundings with the lever of a
// point up to twice as far out as the ticks are apart.
constexpr double kPixelTolerance = 0.03;

struct Point {
  double x = 0.0, y = 0.0;
};

double expected_position(int formula, int i, int n) {
  switch (formula) {
    case 1:
      return double(i) / n;
    case 2:
      return double(i) / (n + 1);
    case 3:
      return (2.0 * i - 1) / (2.0 * n);
    default:
      return (3.0 * i - 1) / (3.0 * n + 1);
  }
}

double reduced_variate(Paper paper, double f) {
  return paper == Paper::Gumbel ? -std::log(-std::log(f)) : ft::normal_quantile(f);
}

double num(const XmlNode& n, const char* attr) {
  const std::string* v = n.attribute(attr);
  if (!v) throw std::runtime_error(std::string("no ") + attr + " on <" + n.name + ">");
  return std::stod(*v);
}

std::vector<Point> path_points(const std::string& d) {
  std::vector<Point> pts;
  std::istringstream in(d);
  char op;
  while (in >> op && op != 'Z') {
    Point p;
    in >> p.x >> p.y;
    pts.push_back(p);
  }
  return pts;
}

// A parsed plot and its pixel mapping, read from the plot's own ticks.
class Plot {
 public:
  Plot(std::string svg, Paper paper) : svg_(std::move(svg)), paper_(paper) {
    root_ = ft::parse_xml(svg_);
    const XmlNode* f = root_->by_id("frame");
    frame_ = {num(*f, "x"), num(*f, "y"), num(*f, "x") + num(*f, "width"),
              num(*f, "y") + num(*f, "height")};
    for (const XmlNode* l : group("axis-t")->all("line"))
      if (l->attribute("data-t")) t_ticks_.push_back({num(*l, "data-t"), num(*l, "x1")});
    for (const XmlNode* l : group("axis-value")->all("line"))
      if (l->attribute("data-v")) v_ticks_.push_back({num(*l, "data-v"), num(*l, "y1")});
    log_ = group("axis-value")->all_text().find("logarithmic") != std::string::npos;
  }

  const XmlNode& root() const { return *root_; }
  const std::string& svg() const { return svg_; }
  const XmlNode* group(const std::string& id) const { return root_->by_id(id); }
  struct Frame {
    double left, top, right, bottom;
  };
  const Frame& frame() const { return frame_; }
  bool log() const { return log_; }
  const std::vector<Point>& t_ticks() const { return t_ticks_; }  // (T, x)

  // Pixel position of non-exceedance probability f and of value v, from the
  // smallest and the largest tick of each axis.
  double x(double f) const {
    const auto [lo, hi] = std::minmax_element(t_ticks_.begin(), t_ticks_.end(),
                                              [](Point a, Point b) { return a.x < b.x; });
    const double u0 = reduced_variate(paper_, 1 - 1 / lo->x),
                 u1 = reduced_variate(paper_, 1 - 1 / hi->x);
    return lo->y + (reduced_variate(paper_, f) - u0) / (u1 - u0) * (hi->y - lo->y);
  }
  double y(double v) const {
    auto unit = [&](double a) { return log_ ? std::log10(a) : a; };
    const auto [lo, hi] = std::minmax_element(v_ticks_.begin(), v_ticks_.end(),
                                              [](Point a, Point b) { return a.x < b.x; });
    return lo->y + (unit(v) - unit(lo->x)) / (unit(hi->x) - unit(lo->x)) * (hi->y - lo->y);
  }

  std::vector<Point> circles(const std::string& id) const {
    std::vector<Point> pts;
    if (const XmlNode* g = group(id))
      for (const XmlNode* c : g->all("circle")) pts.push_back({num(*c, "cx"), num(*c, "cy")});
    return pts;
  }
  // The runs of distribution k's curve (or of every path in the group, k = 0).
  std::vector<std::vector<Point>> paths(const std::string& id, int k = 0) const {
    std::vector<std::vector<Point>> runs;
    if (const XmlNode* g = group(id))
      for (const XmlNode* p : g->all("path"))
        if (k == 0 || (p->attribute("data-k") && *p->attribute("data-k") == std::to_string(k)))
          runs.push_back(path_points(*p->attribute("d")));
    return runs;
  }
  std::vector<std::string> texts(const std::string& id) const {
    std::vector<std::string> out;
    if (const XmlNode* g = group(id))
      for (const XmlNode* t : g->all("text")) out.push_back(t->all_text());
    return out;
  }

 private:
  std::string svg_;
  Paper paper_;
  std::unique_ptr<XmlNode> root_;
  Frame frame_{};
  std::vector<Point> t_ticks_, v_ticks_;
  bool log_ = false;
};

Plot plot(const results::Run& run, const results::DataSet& ds, Paper paper = Paper::Gumbel,
          Scale scale = Scale::Auto, int formula = 2, const std::string& band = "") {
  plots::Options o;
  o.paper = paper, o.scale = scale, o.plotting_position = formula;
  if (!band.empty()) o.band = plots::curve_by_name(band);
  return Plot(plots::svg(run, ds, o), paper);
}

const results::Run kRun = ft::make_run();

results::DataSet sample_set(const std::string& name, double scale = 1.0, int index = 1) {
  return ft::make_data_set(kRun, index, name + " SAMPLE", ft::read_sample(name, scale));
}

bool near_point(Point a, Point b, double tol = kPixelTolerance) {
  return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol;
}

std::string str(Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// ---------------------------------------------------------------------------

TEST(PlotsPositions, ObservationsAndCurvesLandWhereTheTransformPutsThem) {
  struct Case {
    const char* sample;
    double scale;
    Paper paper;
    Scale value_scale;
    int formula;
  };
  const Case cases[] = {
      {"nile", 1.0, Paper::Gumbel, Scale::Auto, 2},
      {"nile", 1.0, Paper::Normal, Scale::Log, 3},
      {"portpirie", 100.0, Paper::Gumbel, Scale::Log, 4},
      {"oxford", 1.0, Paper::Normal, Scale::Linear, 1},  // the largest lies at F = 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " formula " + std::to_string(c.formula));
    const results::DataSet ds = sample_set(c.sample, c.scale);
    const Plot p = plot(kRun, ds, c.paper, c.value_scale, c.formula);
    EXPECT_EQ(p.log(), c.value_scale == Scale::Log);

    std::vector<float> sorted = ds.values;
    std::stable_sort(sorted.begin(), sorted.end());
    const int n = static_cast<int>(sorted.size());
    const std::vector<Point> drawn = p.circles("observations");
    ASSERT_EQ(drawn.size(), size_t(c.formula == 1 ? n - 1 : n));
    for (size_t i = 0; i < drawn.size(); ++i) {
      const double f = expected_position(c.formula, int(i) + 1, n);
      const Point want{p.x(f), p.y(sorted[i])};
      EXPECT_TRUE(near_point(drawn[i], want))
          << "observation " << i + 1 << " at " << str(drawn[i]) << ", expected " << str(want);
    }
    if (c.formula == 1) {
      ASSERT_EQ(p.texts("notes").size(), 1u);
      EXPECT_NE(p.texts("notes")[0].find("F = 1"), std::string::npos);
    }

    // NORMAL through its quantiles at F = 1 - 1/T; ET3 (minima) at F = 1/T,
    // so its curve runs leftwards from the median as T grows.
    for (int k : {1, 9}) {
      SCOPED_TRACE(k);
      std::vector<std::pair<double, float>> q;
      for (const results::Quantile& x : ds.distributions[k - 1].quantiles)
        q.push_back({k == 9 ? 1.0 / x.return_period : 1.0 - 1.0 / x.return_period, x.value});
      std::sort(q.begin(), q.end());
      const auto runs = p.paths("curves", k);
      ASSERT_EQ(runs.size(), 1u);
      ASSERT_EQ(runs[0].size(), q.size());
      for (size_t i = 0; i < q.size(); ++i)
        EXPECT_TRUE(near_point(runs[0][i], {p.x(q[i].first), p.y(q[i].second)}))
            << "vertex " << i << " at " << str(runs[0][i]);
    }
  }
}

// Every mark of the data lies inside the frame, however far a curve runs off.
void expect_inside_frame(const Plot& p) {
  const auto f = p.frame();
  const double e = 0.006;  // two-decimal rounding of an end on the edge
  auto inside = [&](Point q, double r) {
    return q.x - r >= f.left - e && q.x + r <= f.right + e && q.y - r >= f.top - e &&
           q.y + r <= f.bottom + e;
  };
  for (const char* id : {"observations", "curves"})
    for (Point q : p.circles(id)) EXPECT_TRUE(inside(q, 3.0)) << id << " circle " << str(q);
  for (const char* id : {"curves", "band"})
    for (const auto& run : p.paths(id))
      for (Point q : run) EXPECT_TRUE(inside(q, 0.0)) << id << " vertex " << str(q);
}

TEST(PlotsFrame, CurvesAreCutAtTheFrameWhereTheyLeaveIt) {
  // A Gumbel quantile far above the sample at T = 500, ET3 values of 0 or
  // less on a log axis, a band whose lower limit goes negative.
  results::DataSet ds = sample_set("nile");
  results::Distribution& gumbel = ds.distributions[4];
  gumbel.quantiles.back().value = 1e6f;
  for (results::Quantile& q : ds.distributions[8].quantiles)
    if (q.return_period >= 100) q.value = -50.0f;
  ft::add_limits(kRun, ds, 2, 0.9);
  ds.section("companion")->fits.back().quantiles.back().lower = -1.0;

  for (Scale s : {Scale::Linear, Scale::Log}) {
    SCOPED_TRACE(s == Scale::Log ? "log" : "linear");
    const Plot p = plot(kRun, ds, Paper::Gumbel, s, 2, "LN2");
    expect_inside_frame(p);
    ASSERT_FALSE(p.paths("band").empty());

    // The cut Gumbel curve ends on the top edge, on its own last segment.
    const auto runs = p.paths("curves", 5);
    ASSERT_EQ(runs.size(), 1u);
    const Point end = runs[0].back();
    EXPECT_NEAR(end.y, p.frame().top, 0.006);
    const size_t m = gumbel.quantiles.size();
    const Point a{p.x(1 - 1.0 / gumbel.quantiles[m - 2].return_period),
                  p.y(gumbel.quantiles[m - 2].value)};
    const Point b{p.x(1 - 1.0 / 500), p.y(1e6)};
    const double cross = (end.x - a.x) * (b.y - a.y) - (end.y - a.y) * (b.x - a.x);
    EXPECT_LT(std::abs(cross) / std::hypot(b.x - a.x, b.y - a.y), 0.05);
    const auto notes = p.texts("notes");
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
      return n.find("Cut at the frame") != std::string::npos &&
             n.find("GUMBEL") != std::string::npos;
    }));
    // On the log axis ET3 stops at its last positive quantile (T = 50).
    if (s == Scale::Log) {
      const auto et3 = p.paths("curves", 9);
      ASSERT_EQ(et3.size(), 1u);
      EXPECT_TRUE(
          near_point(et3[0].front(), {p.x(1.0 / 50), p.y(ds.distributions[8].quantiles[4].value)}));
    }
  }
}

// Text boxes from the font-size, anchor and an estimate of the advance width
// in the wide sans-serif faces the plot asks for.
struct Box {
  double x0, y0, x1, y1;
  std::string text;
};

std::vector<Box> text_boxes(const XmlNode& root, double& smallest) {
  std::vector<Box> boxes;
  smallest = 1e9;
  for (const XmlNode* t : root.all("text")) {
    const double size = std::stod(*t->inherited("font-size"));
    smallest = std::min(smallest, size);
    const std::string* anchor = t->inherited("text-anchor");
    const std::string s = t->all_text();
    const std::string* weight = t->inherited("font-weight");
    const double bold = weight && *weight == "bold" ? 1.12 : 1.0;
    const double w = plots::markup::text_width(s, size) * bold, x = num(*t, "x"), y = num(*t, "y");
    const double x0 = !anchor || *anchor == "start" ? x : *anchor == "middle" ? x - w / 2 : x - w;
    Box b{x0, y - 0.8 * size, x0 + w, y + 0.25 * size, s};
    if (const std::string* tr = t->attribute("transform")) {
      // rotate(-90 cx cy): (px, py) goes to (cx + py - cy, cy - px + cx).
      double a, cx, cy;
      if (std::sscanf(tr->c_str(), "rotate(%lf %lf %lf)", &a, &cx, &cy) != 3 || a != -90)
        throw std::runtime_error("unexpected transform " + *tr);
      b = {cx + b.y0 - cy, cy - b.x1 + cx, cx + b.y1 - cy, cy - b.x0 + cx, s};
    }
    boxes.push_back(b);
  }
  return boxes;
}

void expect_readable(const Plot& p) {
  double smallest = 0;
  const std::vector<Box> boxes = text_boxes(p.root(), smallest);
  EXPECT_GE(smallest, 10.0);
  const double width = num(p.root(), "width"), height = num(p.root(), "height");
  for (const Box& b : boxes)
    EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= width && b.y1 <= height)
        << "'" << b.text << "' leaves the picture";
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
      EXPECT_TRUE(apart) << "'" << a.text << "' overlaps '" << b.text << "'";
    }
}

TEST(PlotsText, LabelsAreLargeEnoughAndNeverOverlap) {
  // Long title, wide value labels, a dense sample on normal paper, long
  // return periods, a band, ET3 not fitted.
  results::DataSet wide = sample_set("nile", 1e8);
  wide.title = "ANNUAL MAXIMUM DISCHARGE OF THE RIVER NILE AT ASWAN AND AT THE OLD DAM, 1871-1970";
  const results::Run long_run = ft::make_run({2, 5, 10, 25, 50, 100, 1000, 5000, 9999});
  results::DataSet dense = ft::make_data_set(long_run, 2, "DENSE", [] {
    ft::Sample s = ft::read_sample("nile");
    for (size_t i = 0; i < 100; ++i)  // 200 values, the second hundred 10 % higher
      s.values.push_back(s.values[i] * 1.1f), s.labels.push_back(s.labels[i]);
    return s;
  }());
  ft::add_limits(long_run, dense, 1, 0.95);
  dense.distributions[8].fitted = false;
  dense.distributions[8].quantiles.clear();
  std::vector<Plot> cases;
  cases.push_back(plot(kRun, wide));
  cases.push_back(plot(long_run, dense, Paper::Normal, Scale::Log, 3, "NORMAL"));
  cases.push_back(plot(long_run, dense, Paper::Gumbel, Scale::Linear, 1, "normal"));
  cases.push_back(plot(kRun, sample_set("portpirie"), Paper::Normal, Scale::Auto, 4));
  // A title of one word wider than the picture; a skipped data set (sample,
  // no distributions) with a long reason and a band that cannot be drawn.
  results::DataSet odd = sample_set("oxford");
  odd.title = std::string(90, 'W');
  odd.status = results::Status::Skipped;
  odd.reason =
      "a shifted value X - A of 0 or less for LN3 (no logarithm), which leaves the "
      "analysis of this data set without a fitted three-parameter lognormal distribution";
  odd.distributions = {};
  cases.push_back(plot(kRun, odd, Paper::Gumbel, Scale::Log, 2, "LPT3"));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    expect_readable(cases[i]);
    expect_inside_frame(cases[i]);
  }
  // The title is wrapped, not cut, when two lines hold it.
  EXPECT_EQ(cases[0].texts("title").size(), 3u);
  // ET3 not fitted: named in the legend, not drawn.
  const auto legend = cases[1].texts("legend");
  EXPECT_NE(std::find(legend.begin(), legend.end(), "ET3: not fitted"), legend.end());
  EXPECT_TRUE(cases[1].paths("curves", 9).empty());
}

TEST(PlotsAxes, ReturnPeriodsReachTheDeckAndTheScaleFollowsTheSample) {
  struct Case {
    std::vector<int32_t> periods;
    double last_label;  // the return period at the right end of the axis
  };
  const Case cases[] = {
      {{2, 5, 10, 20, 50, 100, 200, 500}, 500},
      {{2, 10, 25, 150}, 200},
      {{}, 200},  // the sample alone: its largest at F = 100/101
      {{10, 2, 2, 5000}, 5000},
  };
  for (const Case& c : cases) {
    const results::Run run = ft::make_run(c.periods);
    const results::DataSet ds = ft::make_data_set(run, 1, "NILE", ft::read_sample("nile"));
    const Plot p = plot(run, ds);
    double largest = 0;
    for (Point t : p.t_ticks()) largest = std::max(largest, t.x);
    EXPECT_EQ(largest, c.last_label);
    const auto labels = p.texts("axis-t");
    EXPECT_NE(std::find(labels.begin(), labels.end(), plots::markup::fixed(c.last_label, 0)),
              labels.end());
  }
  // Automatic value scale: logarithmic from a ratio of ten between the
  // largest and the smallest observation.
  for (const auto& [largest, log] : {std::pair{9.99f, false}, std::pair{10.0f, true}}) {
    results::DataSet ds = sample_set("portpirie");
    for (float& v : ds.values) v = 1.0f + (v - 3.57f) / (4.69f - 3.57f) * (largest - 1.0f);
    EXPECT_EQ(plot(kRun, ds).log(), log) << largest;
  }
}

TEST(PlotsBand, DrawnFromTheConfidenceLimitsOrExplained) {
  results::DataSet ds = sample_set("nile");
  ft::add_limits(kRun, ds, 5, 0.9);
  const Plot with = plot(kRun, ds, Paper::Gumbel, Scale::Auto, 2, "gumbel");
  ASSERT_NE(with.group("band"), nullptr);
  EXPECT_EQ(*with.group("band")->attribute("data-k"), "5");
  // Outline: the upper limits left to right, the lower ones back.
  const auto outline = with.paths("band");
  ASSERT_GE(outline.size(), 1u);
  const auto& q = ds.section("companion")->fits.back().quantiles;
  EXPECT_TRUE(near_point(outline[0].front(), {with.x(0.5), with.y(*q.front().upper)}));
  const auto legend = with.texts("legend");
  EXPECT_NE(std::find(legend.begin(), legend.end(), "GUMBEL 90% limits"), legend.end());

  const Plot without = plot(kRun, ds, Paper::Gumbel, Scale::Auto, 2, "LPT3");
  EXPECT_EQ(without.group("band"), nullptr);
  ASSERT_EQ(without.texts("notes").size(), 1u);
  EXPECT_EQ(without.texts("notes")[0],
            "No confidence band: no confidence limits of LPT3 in this run.");

  plots::Options bad;
  bad.band = plots::CurveChoice{"companion", "WEIBULL"};
  EXPECT_THROW(plots::svg(kRun, ds, bad), std::invalid_argument);
  bad.band.reset();
  bad.plotting_position = 5;
  EXPECT_THROW(plots::svg(kRun, ds, bad), std::invalid_argument);
}

TEST(PlotsText, DeckBytesBecomeWellFormedText) {
  // Markup characters, a Latin-1 letter, a control character and a cut
  // UTF-8 sequence in the title and a label.
  results::DataSet ds = sample_set("nile");
  ds.title = "Q<1> & \"R\" 'S' \xC4\x01 \xE2\x82  ";
  ds.labels[0] = "  A&B<";
  const Plot p = plot(kRun, ds);
  const std::string want = "Q<1> & \"R\" 'S' \u00c4\ufffd \u00e2\ufffd";
  EXPECT_EQ(p.texts("title")[0], want);
  EXPECT_EQ(p.root().all("title")[0]->all_text(), want + " \u2014 probability plot");
  // The first observation, 1120, ranks after the values below it (ties keep
  // input order, and it comes first).
  const double rank =
      1 + std::count_if(ds.values.begin(), ds.values.end(), [](float v) { return v < 1120.0f; });
  bool found = false;
  for (const XmlNode* t : p.group("observations")->all("title"))
    found = found || t->all_text() == "A&B<: 1120, F = " + plots::markup::fixed(rank / 101, 4);
  EXPECT_TRUE(found);

  const std::string page = plots::index_html(kRun, {plots::entry(kRun, ds, "001.svg")}, "", "");
  const auto root = ft::parse_xml(page);
  EXPECT_EQ(root->all("h2")[0]->all_text(),
            "1. " + std::string("Q<1> & \"R\" 'S' \u00c4\ufffd \u00e2\ufffd"));
}

// ---------------------------------------------------------------------------
// The page.

std::vector<plots::Entry> page_entries(const results::Run& run) {
  std::vector<plots::Entry> e;
  const results::DataSet a = ft::make_data_set(run, 1, "NILE", ft::read_sample("nile"), true);
  const results::DataSet b =
      ft::make_data_set(run, 2, "PORT PIRIE", ft::read_sample("portpirie", 100), false);
  e.push_back(plots::entry(run, a, plots::svg_file_name(1)));
  e.push_back(plots::entry(run, b, plots::svg_file_name(2)));
  results::DataSet skipped;
  skipped.index = 3;
  skipped.title = "FLAT SAMPLE";
  skipped.n = 3;
  skipped.status = results::Status::Skipped;
  skipped.reason = "its values do not vary";
  e.push_back(plots::entry(run, skipped, ""));
  return e;
}

TEST(PlotsPage, VerdictsSpelledAndColouredLinksLocal) {
  const std::string page = plots::index_html(kRun, page_entries(kRun), "run 1.json", "out/r.csv");
  const auto root = ft::parse_xml(page);
  // Every verdict cell says what its colour says.
  int ok = 0, bad = 0;
  for (const XmlNode* td : root->all("td")) {
    const std::string* cls = td->attribute("class");
    if (cls && *cls == "ok") {
      EXPECT_EQ(td->all_text(), "O.K.");
      ++ok;
    }
    if (cls && *cls == "bad") {
      EXPECT_EQ(td->all_text(), "NOT O.K.");
      ++bad;
    }
    if (td->all_text().find("O.K.") != std::string::npos) {
      EXPECT_TRUE(cls && (*cls == "ok" || *cls == "bad"));
    }
  }
  // Data set 1: all pass but ET3 at 0.990; data set 2: all fail.  Four
  // distributions with four verdicts each.
  EXPECT_EQ(ok, 15);
  EXPECT_EQ(bad, 17);

  std::vector<std::string> hrefs, srcs;
  for (const XmlNode* a : root->all("a")) hrefs.push_back(*a->attribute("href"));
  for (const XmlNode* i : root->all("img")) srcs.push_back(*i->attribute("src"));
  for (const char* h : {"run%201.json", "out/r.csv", "#ds-3", "001.svg", "002.svg"})
    EXPECT_NE(std::find(hrefs.begin(), hrefs.end(), h), hrefs.end()) << h;
  EXPECT_EQ(srcs, (std::vector<std::string>{"001.svg", "002.svg"}));
  // Works from disk: nothing from the network, no script.
  EXPECT_EQ(page.find("http"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);

  const XmlNode* skipped = root->by_id("ds-3");
  ASSERT_NE(skipped, nullptr);
  EXPECT_NE(skipped->all_text().find("Not analysed: its values do not vary"), std::string::npos);
  EXPECT_TRUE(skipped->all("img").empty());
}

TEST(PlotsPage, TestsSwitchedOffAreSaidSo) {
  struct Case {
    int results::Run::*control;
    const char* expected;
  };
  for (const Case& c : {Case{&results::Run::nogof, "Goodness-of-fit tests not run (NOGOF = 1)."},
                        Case{&results::Run::nochi, "not run (NOCHI = 1)"},
                        Case{&results::Run::noks, "not run (NOKS = 1)"}}) {
    results::Run run = kRun;
    run.*c.control = 1;
    const std::string page = plots::index_html(run, page_entries(run), "", "");
    EXPECT_NE(page.find(c.expected), std::string::npos) << c.expected;
    ft::parse_xml(page);
  }
}

TEST(PlotsOptions, NamesAndFileNames) {
  EXPECT_EQ(plots::paper_by_name("Normal"), Paper::Normal);
  EXPECT_EQ(plots::paper_by_name("gumbel"), Paper::Gumbel);
  EXPECT_EQ(plots::paper_by_name("log"), std::nullopt);
  const std::pair<const char*, int> formulas[] = {
      {"california", 1}, {"weibull", 2}, {"HAZEN", 3}, {"tukey", 4}};
  for (const auto& [name, f] : formulas) EXPECT_EQ(plots::plotting_position_by_name(name), f);
  EXPECT_EQ(plots::plotting_position_by_name("gringorten"), std::nullopt);
  EXPECT_EQ(laws::method_by_name("g-chow"), 6);
  EXPECT_EQ(laws::method_by_name("LPT3"), 8);
  EXPECT_EQ(laws::method_by_name("LP3"), 8);
  EXPECT_EQ(laws::method_by_name("chow"), 6);
  EXPECT_EQ(laws::method_by_name("9"), 9);
  EXPECT_EQ(laws::method_by_name("LN4"), std::nullopt);
  EXPECT_EQ(laws::method_by_name("10"), std::nullopt);
  EXPECT_EQ(plots::svg_file_name(7), "007.svg");
  EXPECT_EQ(plots::svg_file_name(1234), "1234.svg");
}

// ---------------------------------------------------------------------------
// Golden documents: fixture record in, exact bytes out.

// Byte for byte; a difference is shown at its first line (or as a missing or
// extra final line end).  In update mode the file is written and the test
// fails, so that an update can never pass for a check.
void expect_golden(const std::string& name, const std::string& actual) {
  const fs::path path = kGolden / name;
  if (std::getenv("FREQAN_UPDATE_GOLDEN")) {
    fs::create_directories(kGolden);
    std::ofstream(path, std::ios::binary) << actual;
    ADD_FAILURE() << "wrote " << path << ": review it and run the test again";
    return;
  }
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f) << "no golden file " << path << " (FREQAN_UPDATE_GOLDEN=1 writes it)";
  std::ostringstream s;
  s << f.rdbuf();
  const std::string expected = s.str();
  if (expected == actual) return;
  size_t at = 0, line = 1;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
    line += expected[at++] == '\n';
  auto line_of = [at](const std::string& t) {
    const size_t start = t.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    return t.substr(from, t.find('\n', from) - from);
  };
  ADD_FAILURE() << name << " differs at line " << line << " (byte " << at << " of "
                << expected.size() << " expected, " << actual.size()
                << " actual)\n  expected: " << line_of(expected)
                << "\n  actual:   " << line_of(actual);
}

TEST(PlotsGolden, PlotsAndPage) {
  const results::DataSet nile = sample_set("nile");
  plots::Options o;
  expect_golden("nile.svg", plots::svg(kRun, nile, o));

  results::DataSet pirie = sample_set("portpirie", 100.0, 2);
  ft::add_limits(kRun, pirie, 2, 0.9);
  o.paper = Paper::Normal, o.scale = Scale::Log, o.plotting_position = 3;
  o.band = plots::CurveChoice{"companion", "LN2"};
  expect_golden("portpirie-normal-log.svg", plots::svg(kRun, pirie, o));

  expect_golden("index.html", plots::index_html(kRun, page_entries(kRun), "r.json", "r.csv"));
}

}  // namespace
