// The "ema" JSON object of a data set: the names the issue spells out.
#include <cmath>

#include "ema/ema.h"

namespace freqan::ema {
namespace {

using nlohmann::ordered_json;

// A finite number, or null (an unbounded interval, a missing value).
ordered_json real(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(); }
template <class T>
ordered_json real(const std::optional<T>& v) {
  return v ? real(*v) : ordered_json();
}

const char* name(Kind k) { return k == Kind::systematic ? "systematic" : "historical"; }

const char* name(LowOutlierMethod m) {
  switch (m) {
    case LowOutlierMethod::mgb:
      return "mgb";
    case LowOutlierMethod::none:
      return "none";
    case LowOutlierMethod::fixed:
      return "fixed";
  }
  return "mgb";
}

const char* name(SkewOption o) {
  switch (o) {
    case SkewOption::station:
      return "station";
    case SkewOption::weighted:
      return "weighted";
    case SkewOption::generalized:
      return "generalized";
  }
  return "station";
}

ordered_json moments(const Moments& m) {
  return {{"mean", real(m.mean)},
          {"standard_deviation", real(m.standard_deviation)},
          {"skew", real(m.skew)}};
}

}  // namespace

ordered_json to_json(const Result& r) {
  ordered_json doc = ordered_json::object();
  ordered_json rep = ordered_json::array();
  for (const Representation& y : r.representation)
    rep.push_back({{"time", y.time},
                   {"lower", real(y.lower)},
                   {"upper", real(y.upper)},
                   {"kind", name(y.kind)}});
  doc["representation"] = std::move(rep);
  ordered_json censored = ordered_json::array();
  for (const CensoredValue& c : r.low_outliers.censored)
    censored.push_back({{"time", c.time}, {"value", real(c.value)}, {"p_value", real(c.p_value)}});
  doc["low_outliers"] = {{"method", name(r.low_outliers.method)},
                         {"threshold", real(r.low_outliers.threshold)},
                         {"count", r.low_outliers.count},
                         {"censored", std::move(censored)}};
  doc["moments"] = {{"systematic", r.systematic ? moments(*r.systematic) : ordered_json()},
                    {"ema", moments(r.ema)},
                    {"final", moments(r.final)}};
  doc["skew"] = {{"option", name(r.skew.option)},
                 {"at_site", real(r.skew.at_site)},
                 {"at_site_mse", real(r.skew.at_site_mse)},
                 {"regional", real(r.skew.regional)},
                 {"regional_mse", real(r.skew.regional_mse)},
                 {"final", real(r.skew.final)}};
  doc["confidence"] = r.confidence;
  ordered_json q = ordered_json::array();
  for (const Quantile& x : r.quantiles)
    q.push_back({{"aep", x.aep},
                 {"return_period", real(x.return_period)},
                 {"value", real(x.value)},
                 {"variance_log", real(x.variance_log)},
                 {"lower", real(x.lower)},
                 {"upper", real(x.upper)}});
  doc["quantiles"] = std::move(q);
  ordered_json pp = ordered_json::array();
  for (const PlottingPosition& x : r.plotting_positions)
    pp.push_back({{"time", x.time}, {"value", real(x.value)}, {"aep", real(x.aep)}});
  doc["plotting_positions"] = std::move(pp);
  doc["notices"] = r.notices;
  return doc;
}

}  // namespace freqan::ema
