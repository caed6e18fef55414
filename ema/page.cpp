// The EMA family's part of a data set's page section: the tables of the
// federal program's output (Bulletin 17C, England et al. 2018, appendix 8):
// input summary, low-outlier test, moments, quantiles with the variance of
// their logarithms and their limits, and the representation of every year.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ema/family.h"
#include "plots/draw.h"
#include "plots/markup.h"

namespace freqan::ema {
namespace {

namespace markup = plots::markup;

// A flow in a cell: a whole number as such (the values as written mostly
// are), else six significant digits; infinity for an open bound.
std::string flow(double v) {
  if (std::isinf(v)) return "\u221e";
  if (v == std::round(v) && std::fabs(v) < 1e9) return std::to_string(std::llround(v));
  return plots::draw::significant(v, 6);
}

// A probability or a return period: four significant digits at most
// (0.995, 0.6667, 1.005, 500).
std::string short_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

void cell(std::string& out, const std::string& text, bool number = true) {
  out += number ? "<td class=\"num\">" : "<td class=\"text\">";
  markup::escape(out, text);
  out += "</td>";
}

void head(std::string& out, const char* cls, const char* caption,
          std::initializer_list<const char*> columns) {
  out += "<table class=\"";
  out += cls;
  out += "\">\n<caption>";
  out += caption;
  out += "</caption>\n";
  if (columns.size() > 0) {
    out += "<thead>\n<tr>";
    for (const char* c : columns) {
      out += "<th>";
      out += c;
      out += "</th>";
    }
    out += "</tr>\n</thead>\n";
  }
  out += "<tbody>\n";
}

void row(std::string& out, const char* name, const std::string& value) {
  out += "<tr><th>";
  out += name;
  out += "</th>";
  cell(out, value, false);
  out += "</tr>\n";
}

const char* skew_words(SkewOption o) {
  switch (o) {
    case SkewOption::station:
      return "station (at-site) skew";
    case SkewOption::weighted:
      return "at-site skew weighted with a regional skew";
    case SkewOption::generalized:
      return "generalized skew";
  }
  return "";
}

void input_summary(std::string& out, const Payload& p) {
  const Result& r = p.result;
  int systematic = 0, historical = 0, points = 0, intervals = 0, zeros = 0;
  for (const Representation& y : r.representation) {
    (y.kind == Kind::systematic ? systematic : historical) += 1;
    (y.lower == y.upper ? points : intervals) += 1;
    zeros += y.lower == 0 && y.upper == 0;
  }
  head(out, "ema-input", "Bulletin 17C: input summary", {});
  if (!r.representation.empty())
    row(out, "Record",
        std::to_string(r.representation.front().time) + "\u2013" +
            std::to_string(r.representation.back().time) + ", " +
            std::to_string(r.representation.size()) + " years");
  row(out, "Systematic years", std::to_string(systematic));
  row(out, "Historical years", std::to_string(historical));
  row(out, "Point values", std::to_string(points));
  row(out, "Intervals (censored)", std::to_string(intervals));
  row(out, "Zero flows", std::to_string(zeros));
  std::string thresholds;
  for (const Threshold& t : p.input.thresholds)
    thresholds += (thresholds.empty() ? "" : "; ") + std::to_string(t.start) + "\u2013" +
                  std::to_string(t.end) + ": " + flow(t.lower) + " to " + flow(t.upper);
  row(out, "Perception thresholds", thresholds.empty() ? "none (0 to \u221e)" : thresholds);
  row(out, "Gage base", flow(p.input.options.gage_base));
  std::string skew = skew_words(r.skew.option);
  if (!p.skew_source.empty()) skew += " (" + p.skew_source + ")";
  row(out, "Skew option", skew);
  row(out, "Confidence level", markup::fixed(r.confidence, 2));
  out += "</tbody>\n</table>\n";
}

void low_outlier_test(std::string& out, const LowOutliers& lo) {
  static const char* const kMethod[] = {"multiple Grubbs\u2013Beck test", "none",
                                        "fixed threshold"};
  head(out, "ema-low-outliers", "Bulletin 17C: low outliers", {"Year", "Flow", "p-value"});
  out += "<tr><th>Method</th><td class=\"text\" colspan=\"2\">";
  out += kMethod[static_cast<int>(lo.method)];
  out += "; threshold ";
  out += lo.threshold ? flow(*lo.threshold) : std::string("none");
  out += "; " + std::to_string(lo.count) + " censored</td></tr>\n";
  for (const CensoredValue& c : lo.censored) {
    out += "<tr><th>" + std::to_string(c.time) + "</th>";
    cell(out, flow(c.value));
    cell(out, c.p_value ? markup::fixed(*c.p_value, 4) : std::string("\u2013"));
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

void moments_table(std::string& out, const Result& r) {
  head(out, "ema-moments", "Bulletin 17C: moments of the base-10 logarithms",
       {"", "Mean", "Standard deviation", "Skew"});
  auto line = [&](const char* name, const Moments& m) {
    out += "<tr><th>";
    out += name;
    out += "</th>";
    cell(out, markup::fixed(m.mean, 4));
    cell(out, markup::fixed(m.standard_deviation, 4));
    cell(out, markup::fixed(m.skew, 3));
    out += "</tr>\n";
  };
  if (r.systematic) line("Systematic record", *r.systematic);
  line("EMA, whole record", r.ema);
  line("Final", r.final);
  out += "</tbody>\n</table>\n<p class=\"note\">At-site skew " + markup::fixed(r.skew.at_site, 3) +
         ", its mean square error " + markup::fixed(r.skew.at_site_mse, 4);
  if (r.skew.regional)
    out += "; regional skew " + markup::fixed(*r.skew.regional, 3) + ", MSE " +
           markup::fixed(r.skew.regional_mse.value_or(0), 4);
  out += "; final skew " + markup::fixed(r.skew.final, 3) + ".</p>\n";
}

void quantile_table(std::string& out, const Result& r) {
  const std::string level = markup::fixed(100 * r.confidence, 0) + "% ";
  const std::string lower = level + "lower", upper = level + "upper";
  head(out, "ema-quantiles", "Bulletin 17C: quantiles by annual exceedance probability",
       {"AEP", "Return period", "Estimate", "Variance of log", lower.c_str(), upper.c_str()});
  for (const Quantile& q : r.quantiles) {
    out += "<tr><th>" + short_number(q.aep) + "</th>";
    cell(out, short_number(q.return_period));
    cell(out, flow(q.value));
    cell(out, q.variance_log ? markup::fixed(*q.variance_log, 5) : std::string("\u2013"));
    cell(out, q.lower ? flow(*q.lower) : std::string("\u2013"));
    cell(out, q.upper ? flow(*q.upper) : std::string("\u2013"));
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

void listing(std::string& out, const Result& r) {
  head(out, "ema-listing", "Bulletin 17C: every year as the fit sees it",
       {"Year", "Kind", "Lower", "Upper", "Plotting position (AEP)"});
  for (const Representation& y : r.representation) {
    out += "<tr><th>" + std::to_string(y.time) + "</th>";
    cell(out, y.kind == Kind::systematic ? "systematic" : "historical", false);
    cell(out, flow(y.lower));
    cell(out, y.upper == y.lower ? std::string("(point)") : flow(y.upper));
    const auto pp = std::find_if(r.plotting_positions.begin(), r.plotting_positions.end(),
                                 [&](const PlottingPosition& x) { return x.time == y.time; });
    cell(out, pp == r.plotting_positions.end() ? std::string("\u2013") : markup::fixed(pp->aep, 4));
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

}  // namespace

void page_part(const Payload& p, std::string& html) {
  input_summary(html, p);
  low_outlier_test(html, p.result.low_outliers);
  moments_table(html, p.result);
  quantile_table(html, p.result);
  listing(html, p.result);
}

}  // namespace freqan::ema
