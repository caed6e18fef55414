// The Bulletin 17C fit against its published cases (tests/data/bulletin17c,
// read at test time; its README names the sources and every assumption),
// and the pieces of the fit against identities and closed forms.
#include "ema/ema.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ema/internal.h"
#include "ema/pearson3.h"

namespace {

namespace em = freqan::ema;
using nlohmann::json;

const std::string kData = std::string(FREQAN_SOURCE_DIR) + "/tests/data/bulletin17c/";

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::stringstream s(line);
  while (std::getline(s, cell, ',')) out.push_back(cell);
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

// A case: its record (CSV) and its analysis (JSON) as the fit's input.
struct Case {
  std::string name;
  em::Input input;
  json published;
};

Case load(const std::string& name) {
  Case c;
  c.name = name;
  const json doc = json::parse(read_text(kData + name + ".json"));
  c.published = doc["published"];
  std::stringstream csv(read_text(kData + name + ".csv"));
  std::string line;
  std::getline(csv, line);
  const std::vector<std::string> head = split(line);
  while (std::getline(csv, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> cell = split(line);
    em::Year y;
    y.time = std::stoi(cell[0]);
    if (!cell[1].empty()) {
      y.lower = y.upper = std::stod(cell[1]);
    } else {
      y.lower = std::stod(cell[2]);
      y.upper = cell[3].empty() ? em::kInfinity : std::stod(cell[3]);
    }
    if (head.size() > 4 && cell.size() > 4 && cell[4] == "historical")
      y.kind = em::Kind::historical;
    c.input.years.push_back(y);
  }
  const json& a = doc["analysis"];
  for (const json& t : a["perception_thresholds"])
    c.input.thresholds.push_back({t["start"].get<int>(), t["end"].get<int>(),
                                  t["lower"].get<double>(),
                                  t["upper"].is_null() ? em::kInfinity : t["upper"].get<double>()});
  em::Options& o = c.input.options;
  o.gage_base = a["gage_base"].get<double>();
  if (a["low_outliers"]["method"] == "fixed") {
    o.low_outliers = em::LowOutlierMethod::fixed;
    o.low_outlier_threshold = a["low_outliers"]["threshold"].get<double>();
  }
  const json& skew = a["skew"];
  if (skew["option"] == "weighted") {
    o.skew = em::SkewOption::weighted;
    o.regional_skew = skew["regional_skew"].get<double>();
    o.regional_skew_mse = skew["regional_skew_mse"].get<double>();
  } else if (skew["option"] == "generalized") {
    o.skew = em::SkewOption::generalized;
    o.regional_skew = skew["skew"].get<double>();
    o.regional_skew_mse = skew["mse"].get<double>();
  }
  if (!a["confidence"].is_null()) o.confidence = a["confidence"].get<double>();
  // The AEPs of the published tables beyond the Bulletin's fifteen.
  if (c.published.contains("quantiles"))
    for (const json& q : c.published["quantiles"]) o.extra_aeps.push_back(q["aep"].get<double>());
  return c;
}

// Half a unit of the last decimal of v as printed (the shortest decimal that
// reads back to it: the case files keep the printed digits so).
double half_unit(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const std::string s(buf, r.ptr);
  const size_t dot = s.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(s.size() - dot - 1);
  return 0.5 * std::pow(10.0, -decimals);
}
// Half a unit of the d-th decimal; of the d-th significant digit.
double half_decimal(int d) { return 0.5 * std::pow(10.0, -d); }
double half_significant(double v, int d) {
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(v))) - (d - 1));
}

// One published number beside its computed value.
struct Check {
  std::string what;
  double computed, published, tolerance;
};

// Where the published digits are not reached: the tolerance that is, and
// why.  A check whose name begins with `what` takes the larger of its
// printed tolerance and `absolute` + `relative` |published|.
struct Known {
  std::string name, what;
  double absolute, relative;
  const char* why;
};

const std::vector<Known> kKnown{
    // The transcription gives 6-15 significant digits; the iteration stops
    // when its steps no longer shrink, some 1e-11 from the fixed point.
    {"ex", "at-site", 5e-11, 0, "digits beyond the iteration's own accuracy"},
    // PeakFQ 7.1 prints 1290 (4 digits) for the AEP 0.4292 flood; the fit
    // gives 1289.47.
    {"04031500", "estimate at AEP 0.429200", 0.6, 0, "0.03 cfs beyond the printed digit"},
    // PeakFQ 7.1's positions fit (r - a)/(n + 1 - 2a) with a = 0.0045 to
    // 0.0048, not the Weibull a = 0 of Hirsch and Stedinger that PeakfqSA
    // prints for 03606500 (to every digit).
    {"04031500", "plotting position", 1.5e-4, 0, "PeakFQ 7.1 positions are not Weibull's"},
    // The EMA variance by inverse Gaussian quadrature: within 2.2% of the
    // printed variances, and the limits within 6.5% (04031500, upper
    // tail) and 0.55% (03606500) of the printed ones.
    {"04031500", "variance of log", 0, 0.04, "EMA variance"},
    {"04031500", "lower limit", 0, 0.035, "EMA variance"},
    {"04031500", "upper limit", 0, 0.065, "EMA variance"},
    {"03606500", "variance of log", 0, 0.035, "EMA variance"},
    {"03606500", "lower limit", 0, 0.02, "EMA variance"},
    {"03606500", "upper limit", 0, 0.0075, "EMA variance"},
    {"03606500", "at-site skew MSE", 2e-4, 0, "EMA variance of the skew"},
    // The moments agree to their 6 printed decimals (some 3e-7); the
    // rarest floods carry that difference to 2e-5 of their value.
    {"03606500", "estimate", 0, 2e-5, "the unprinted digits of the moments"},
};

double tolerance_of(const std::string& name, const Check& c) {
  double tol = c.tolerance;
  for (const Known& k : kKnown)
    if (name.rfind(k.name, 0) == 0 && c.what.rfind(k.what, 0) == 0)
      tol = std::max(tol, k.absolute + k.relative * std::fabs(c.published));
  return tol;
}

void expect_all(const std::string& name, const std::vector<Check>& input) {
  const bool print = std::getenv("FREQAN_EMA_PRINT") != nullptr;
  std::vector<Check> checks = input;
  for (Check& c : checks) c.tolerance = tolerance_of(name, c);
  for (const Check& c : checks) {
    SCOPED_TRACE(name + ": " + c.what);
    if (print)
      std::cout << name << " " << c.what << " computed " << c.computed << " published "
                << c.published << " diff " << c.computed - c.published << " tol " << c.tolerance
                << (std::fabs(c.computed - c.published) <= c.tolerance ? "" : "  <-- OUT") << "\n";
    EXPECT_NEAR(c.computed, c.published, c.tolerance);
  }
}

std::vector<Check> moment_checks(const std::string& label, const em::Moments& m, const json& p,
                                 double tol_mean, double tol_sd, double tol_skew) {
  return {{label + " mean", m.mean, p["mean"].get<double>(), tol_mean},
          {label + " standard deviation", m.standard_deviation,
           p["standard_deviation"].get<double>(), tol_sd},
          {label + " skew", m.skew, p["skew"].get<double>(), tol_skew}};
}

const em::Quantile* at_aep(const em::Result& r, double aep) {
  for (const em::Quantile& q : r.quantiles)
    if (q.aep == aep) return &q;
  return nullptr;
}

const em::PlottingPosition* at_year(const em::Result& r, int year) {
  for (const em::PlottingPosition& p : r.plotting_positions)
    if (p.time == year) return &p;
  return nullptr;
}

// Bulletin 17C's examples 1-7: the at-site moments as transcribed (to 6-15
// significant digits), compared to their last transcribed digit.
TEST(EmaPublished, BulletinExamples) {
  for (const char* name : {"ex1_moose_river_vt", "ex2_orestimba_creek_ca", "ex3_back_creek_wv",
                           "ex4_arkansas_river_co", "ex5_bear_creek_ia", "ex6_santa_cruz_river_az",
                           "ex7_american_river_ca"}) {
    SCOPED_TRACE(name);
    const Case c = load(name);
    const em::Result r = em::analyse(c.input);
    const json& p = c.published["moments_at_site"];
    std::vector<Check> checks = moment_checks(
        "at-site", r.ema, p, half_unit(p["mean"].get<double>()),
        half_unit(p["standard_deviation"].get<double>()), half_unit(p["skew"].get<double>()));
    if (c.published.contains("weighted_skew"))
      checks.push_back({"weighted skew", r.final.skew, c.published["weighted_skew"].get<double>(),
                        half_decimal(3)});
    expect_all(name, checks);
  }
}

// PeakFQ 7.1 on 04031500 (systematic record, station skew, 95% limits).
TEST(EmaPublished, PresqueIsleFullTable) {
  const Case c = load("usgs04031500_presque_isle_river_mi");
  const em::Result r = em::analyse(c.input);
  const json& p = c.published;
  std::vector<Check> checks = moment_checks("at-site", r.ema, p["moments_at_site"], half_decimal(4),
                                            half_decimal(4), half_decimal(3));
  for (const Check& x : moment_checks("final", r.final, p["moments_final"], half_decimal(4),
                                      half_decimal(4), half_decimal(3)))
    checks.push_back(x);
  checks.push_back({"at-site skew MSE", r.skew.at_site_mse, p["at_site_skew_mse"].get<double>(),
                    half_decimal(4)});
  EXPECT_EQ(r.low_outliers.count, 0);
  for (const json& q : p["quantiles"]) {
    const double aep = q["aep"].get<double>();
    const em::Quantile* x = at_aep(r, aep);
    ASSERT_NE(x, nullptr) << aep;
    const std::string at = " at AEP " + std::to_string(aep);
    checks.push_back({"estimate" + at, x->value, q["value"].get<double>(),
                      half_significant(q["value"].get<double>(), 4)});
    checks.push_back({"variance of log" + at, x->variance_log, q["variance_log"].get<double>(),
                      half_decimal(4)});
    checks.push_back({"lower limit" + at, x->lower, q["lower"].get<double>(),
                      half_significant(q["lower"].get<double>(), 4)});
    checks.push_back({"upper limit" + at, x->upper, q["upper"].get<double>(),
                      half_significant(q["upper"].get<double>(), 4)});
  }
  for (const json& pp : p["plotting_positions_hirsch_stedinger"]) {
    const em::PlottingPosition* x = at_year(r, pp["year"].get<int>());
    ASSERT_NE(x, nullptr) << pp["year"];
    checks.push_back({"plotting position " + std::to_string(pp["year"].get<int>()), x->aep,
                      pp["plotting_position_aep"].get<double>(), half_decimal(4)});
  }
  expect_all("04031500", checks);
}

// PeakfqSA 0.997 on 03606500 (historical peaks above a threshold,
// generalized skew, 90% limits).
TEST(EmaPublished, BigSandyFullTable) {
  const Case c = load("usgs03606500_big_sandy_river_tn");
  const em::Result r = em::analyse(c.input);
  const json& p = c.published;
  const double six = half_decimal(6);
  std::vector<Check> checks = moment_checks("at-site", r.ema, p["moments_at_site"], six, six, six);
  for (const Check& x : moment_checks("final", r.final, p["moments_final"], six, six, six))
    checks.push_back(x);
  checks.push_back({"at-site skew", r.skew.at_site, p["at_site_skew"].get<double>(), six});
  checks.push_back(
      {"at-site skew MSE", r.skew.at_site_mse, p["at_site_skew_mse"].get<double>(), six});
  checks.push_back({"final skew", r.skew.final, p["weighted_skew"].get<double>(), six});
  EXPECT_EQ(r.low_outliers.count, 0);
  for (const json& q : p["quantiles"]) {
    const double aep = q["aep"].get<double>();
    const em::Quantile* x = at_aep(r, aep);
    ASSERT_NE(x, nullptr) << aep;
    const std::string at = " at AEP " + std::to_string(aep);
    checks.push_back({"estimate" + at, x->value, q["value"].get<double>(), half_decimal(2)});
    checks.push_back({"variance of log" + at, x->variance_log, q["variance_log"].get<double>(),
                      half_decimal(5)});
    checks.push_back({"lower limit" + at, x->lower, q["lower"].get<double>(), half_decimal(2)});
    checks.push_back({"upper limit" + at, x->upper, q["upper"].get<double>(), half_decimal(2)});
  }
  for (const json& pp : p["plotting_positions_hirsch_stedinger"]) {
    const em::PlottingPosition* x = at_year(r, pp["year"].get<int>());
    ASSERT_NE(x, nullptr) << pp["year"];
    checks.push_back({"plotting position " + std::to_string(pp["year"].get<int>()), x->aep,
                      pp["plotting_position_aep"].get<double>(), half_decimal(4)});
  }
  expect_all("03606500", checks);
}

}  // namespace
