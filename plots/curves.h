// The fitted curves of a data set's pictures (internal to the plots
// library): which fits the options choose, what each is drawn from, its line
// style, and its trace over the probability range of a plot.
//
// Every curve is x(F) against the non-exceedance probability F of the
// horizontal axis, F = p in the law's quantile function.  The law's tail only
// says where a return period T lies: at F = 1 - 1/T for laws of maxima, at
// F = 1/T for a law of minima (the report's ET3).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plots/plots.h"

namespace freqan::plots::curves {

// How a curve looks: its family's style of the law (family::Descriptor::style).
using family::LineStyle;
using family::Marker;
LineStyle style(const CurveChoice& c);
// The curve's family as the legend and the page name it ("L-moments"), and
// in running text ("maximum likelihood"); the key when the family is not
// known.
std::string family_title(const CurveChoice& c);
std::string family_words(const CurveChoice& c);
// The choice names the report's methods (drawn beside the report's curves).
bool report_methods(const CurveChoice& c);

// One chosen curve and what it is drawn from.
struct Curve {
  CurveChoice choice;
  const laws::Law* law = nullptr;                 // the fit's row (tail, support)
  const results::Fit* fit = nullptr;              // sound fit: drawn from its quantile function
  const results::Distribution* report = nullptr;  // the report's, through its quantiles
  // The report's curve stands in for a missing sound fit (drawn in full);
  // otherwise it is drawn faintly beside the sound one, its values flagged.
  bool report_only = false;
  std::string absent;  // nothing to draw: why ("not fitted: ...")

  bool drawn() const { return fit != nullptr || report != nullptr; }
  bool lower_tail() const { return law != nullptr && law->tail == laws::Tail::Lower; }
  // "LPT3", "LPT3 (report)", "GEV": the name under its family's heading.
  std::string label() const;
  // The same with the family for texts outside the legend: "GEV (L-moments)".
  std::string full_label() const;
};

// The choice with its family's descriptor (from the options' families, or
// the data set's section of that key) when it was made without one.
CurveChoice resolved(const results::DataSet& ds, const Options& o, CurveChoice c);

// The curves of a data set: Options::curves in their order, or every method
// the deck analyses but ET3; a band's fit is drawn too.
std::vector<Curve> chosen(const results::Run& run, const results::DataSet& ds, const Options& o);

// The fit `choice` names, or nullptr.
const results::Fit* find_fit(const results::DataSet& ds, const CurveChoice& choice);

// A point of a curve: non-exceedance probability and value (NaN: a gap).
struct Vertex {
  double f, value;
};
// A return period marked on a curve.
struct Mark {
  double f, value;
  int32_t t;
};

// The return periods on the sound curve (the fit's own quantiles) and on the
// report's (its printed ones).
std::vector<Mark> sound_marks(const results::Fit& fit);
std::vector<Mark> report_marks(const results::Distribution& d);

// The sound curve over [f_lo, f_hi]: `intervals` equal steps of the paper
// coordinate (and the return periods, `with_marks`), F ascending; a value the
// law cannot give (outside its domain) is NaN.
std::vector<Vertex> sound_trace(const results::Fit& fit, Paper paper, double f_lo, double f_hi,
                                int intervals, bool with_marks = true);
// The report's curve: its quantiles, F ascending.
std::vector<Vertex> report_trace(const results::Distribution& d);

// A confidence band: the limits at the deck's return periods, F ascending.
struct BandPoint {
  double f, lower, upper;
};
struct Band {
  CurveChoice choice;
  const results::Fit* fit = nullptr;
  std::vector<BandPoint> points;
  // "LPT3 90% limits", "GEV limits".
  std::string label() const;
  // "200 bootstrap samples", "profile likelihood".
  std::string method() const;
};
// The band of `choice`, or nullopt with a note saying why.
std::optional<Band> band(const results::DataSet& ds, const CurveChoice& choice,
                         std::vector<std::string>& notes);

// Probabilities {F, 1 - F} at paper coordinate u, both to full precision.
laws::Prob paper_probability(Paper paper, double u);

}  // namespace freqan::plots::curves
