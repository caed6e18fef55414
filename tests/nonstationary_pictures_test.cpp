// The non-stationary family's pictures, read back: the curves of the
// effective levels pass through the family's own return levels (its JSON
// object), the profile bars span its limits, the residual plot's points lie
// at the core's coordinates; the page links the files.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "nonstationary/family.h"
#include "nonstationary/pictures.h"
#include "tests/nonstationary_fixture.h"
#include "tests/plots_xml.h"

namespace freqan::nonstationary {
namespace {

using testing::XmlNode;

double num(const XmlNode& n, const char* attr) {
  const std::string* v = n.attribute(attr);
  if (!v) throw std::runtime_error(std::string("no ") + attr + " on <" + n.name + ">");
  return std::stod(*v);
}

struct Point {
  double x, y;
};

std::vector<Point> path_points(const std::string& d) {
  std::vector<Point> pts;
  std::istringstream in(d);
  char op;
  while (in >> op && op != 'Z') {
    Point p{};
    in >> p.x >> p.y;
    pts.push_back(p);
  }
  return pts;
}

// A linear axis read from its ticks: data value -> pixel (x1 or y1 of the
// tick lines that carry `key`), from the smallest and the largest tick.
struct TickAxis {
  double v0 = 0, p0 = 0, v1 = 1, p1 = 1;
  TickAxis(const XmlNode& group, const char* key, const char* coord) {
    std::vector<Point> t;
    for (const XmlNode* l : group.all("line"))
      if (l->attribute(key)) t.push_back({num(*l, key), num(*l, coord)});
    if (t.size() < 2) throw std::runtime_error(std::string("too few ticks with ") + key);
    const auto [lo, hi] =
        std::minmax_element(t.begin(), t.end(), [](Point a, Point b) { return a.x < b.x; });
    v0 = lo->x, p0 = lo->y, v1 = hi->x, p1 = hi->y;
  }
  double px(double v) const { return p0 + (v - v0) / (v1 - v0) * (p1 - p0); }
  double value(double px) const { return v0 + (px - p0) / (p1 - p0) * (v1 - v0); }
  double per_px() const { return std::abs((v1 - v0) / (p1 - p0)); }
};

// The Nile through the family, with return levels inside the record and one
// beyond it.
struct Fixture {
  results::Run run;
  results::DataSet ds;
  Fixture() {
    const auto& samples = testdata::samples();
    const testdata::RealSample& s = samples.front();  // the Nile, a clear trend
    run.return_periods = {2, 10, 100};
    ds.index = 7;
    ds.title = "NILE AT ASWAN";
    for (size_t i = 0; i < s.values.size(); ++i) {
      ds.values.push_back(static_cast<float>(s.values[i]));
      ds.labels.push_back(std::to_string(static_cast<int>(s.first_year) + static_cast<int>(i)));
    }
    ds.n = static_cast<int>(ds.values.size());
    CLI::App app;
    const auto values = descriptor().add_options(app);
    app.parse(std::vector<std::string>{"1880,1925,1970,2000", "--at-years", "--nonstationary"});
    analysis::Settings settings;
    settings.confidence = 0.9;
    descriptor().make(values.get(), settings)->analyse(run, ds);
  }
  const results::Section& section() const { return ds.sections.at(0); }
  const Payload& payload() const { return *section().payload_as<Payload>(); }
  std::vector<family::Figure> figures() const { return descriptor().pictures(run, ds, section()); }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

TEST(NonstationaryPictures, FilesOfTheDataSetWellFormedAndTheSameEachTime) {
  const auto figures = fixture().figures();
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].file, "007-nonstationary.svg");
  EXPECT_EQ(figures[1].file, "007-residuals.svg");
  const auto again = fixture().figures();
  for (size_t i = 0; i < figures.size(); ++i) {
    SCOPED_TRACE(figures[i].file);
    EXPECT_NO_THROW(testing::parse_xml(figures[i].svg));
    EXPECT_EQ(figures[i].svg, again[i].svg);
  }
}

// Each curve, read back through the axes' ticks at the years of the table,
// gives the family's own effective level of that year and return period
// (the JSON object's return_levels), and each bar spans its profile limits.
TEST(NonstationaryPictures, LevelCurvesPassThroughTheFamilysReturnLevels) {
  const Fixture& f = fixture();
  const auto root = testing::parse_xml(f.figures()[0].svg);
  const TickAxis years(*root->by_id("axis-year"), "data-year", "x1");
  const TickAxis values(*root->by_id("axis-value"), "data-v", "y1");
  std::map<int, std::vector<Point>> curves;
  for (const XmlNode* p : root->by_id("levels")->all("path"))
    for (const Point& q : path_points(*p->attribute("d")))
      curves[static_cast<int>(num(*p, "data-return-period"))].push_back(q);
  ASSERT_EQ(curves.size(), 2u);  // 10 and 100 years
  // Coordinates have two decimals: half a hundredth of a pixel, and the
  // ticks' own rounding.
  const double tolerance = 0.02 * values.per_px();
  int checked = 0;
  for (const auto& l : (*f.section().document)["return_levels"]) {
    const int period = l["return_period"].get<int>();
    if (period == 2) {
      EXPECT_EQ(curves.count(2), 0u);
      continue;
    }
    const double year = l["year"].get<double>();
    const double level = l["value"].get<double>();
    SCOPED_TRACE(std::to_string(period) + " years in " + std::to_string(year));
    const double x = years.px(year);
    const auto at = std::find_if(curves[period].begin(), curves[period].end(),
                                 [&](Point q) { return std::abs(q.x - x) < 0.011; });
    ASSERT_NE(at, curves[period].end());
    EXPECT_NEAR(values.value(at->y), level, tolerance);
    // The bar of that year spans the profile limits.
    const XmlNode* bar = nullptr;
    for (const XmlNode* b : root->by_id("profile-limits")->all("line"))
      if (num(*b, "data-year") == year && num(*b, "data-return-period") == period) bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(l["limits"], "profile");
    const double lower = l["lower"].get<double>();
    const double upper = l["upper"].get<double>();
    EXPECT_NEAR(values.value(std::max(num(*bar, "y1"), num(*bar, "y2"))), lower, tolerance);
    EXPECT_NEAR(values.value(std::min(num(*bar, "y1"), num(*bar, "y2"))), upper, tolerance);
    ++checked;
  }
  EXPECT_EQ(checked, 8);  // four years, two return periods
  // The location line is the model's mu(t) at the record's first year.
  const Model& m = f.payload().result.models[*f.payload().result.chosen];
  const auto mu = path_points(*root->by_id("location")->all("path").at(0)->attribute("d"));
  EXPECT_NEAR(values.value(mu.front().y), (*location_scale(m, 1871))[0], tolerance);
}

TEST(NonstationaryPictures, ResidualPointsAtTheCoresCoordinates) {
  const Fixture& f = fixture();
  const Payload& p = f.payload();
  const Model& m = p.result.models[*p.result.chosen];
  const std::vector<double> x(f.ds.values.begin(), f.ds.values.end());
  const std::vector<Residual> res = residuals(m, x, p.times);
  ASSERT_EQ(res.size(), x.size());
  const auto root = testing::parse_xml(f.figures()[1].svg);
  const TickAxis empirical(*root->by_id("axis-empirical"), "data-p", "x1");
  const TickAxis model(*root->by_id("axis-model"), "data-p", "y1");
  const auto points = root->by_id("residuals")->all("circle");
  ASSERT_EQ(points.size(), res.size());
  for (size_t i = 0; i < res.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(num(*points[i], "data-index"), static_cast<double>(res[i].index + 1));
    EXPECT_NEAR(empirical.value(num(*points[i], "cx")), res[i].empirical,
                0.01 * empirical.per_px());
    EXPECT_NEAR(model.value(num(*points[i], "cy")), res[i].model, 0.01 * model.per_px());
  }
}

TEST(NonstationaryPictures, PageLinksThemAndNoModelHasNone) {
  const Fixture& f = fixture();
  std::vector<family::FigureLink> links;
  for (const family::Figure& g : f.figures()) links.push_back({g.file, 640, 400});
  std::string html;
  descriptor().page_pictures(f.run, f.ds, f.section(), links, html);
  for (const char* file : {"007-nonstationary.svg", "007-residuals.svg"}) {
    SCOPED_TRACE(file);
    EXPECT_NE(html.find(std::string("<a href=\"") + file + "\"><img class=\"series\" src=\"" +
                        file + "\" width=\"640\" height=\"400\""),
              std::string::npos);
  }
  EXPECT_NO_THROW(testing::parse_xml(html));

  results::DataSet bad = f.ds;
  bad.sections.clear();
  bad.labels[3] = "1874a";
  CLI::App app;
  const auto values = descriptor().add_options(app);
  app.parse(std::vector<std::string>{"--nonstationary"});
  descriptor().make(values.get(), analysis::Settings{})->analyse(f.run, bad);
  EXPECT_TRUE(descriptor().pictures(f.run, bad, bad.sections.at(0)).empty());
}

}  // namespace
}  // namespace freqan::nonstationary
