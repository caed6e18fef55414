#include "plots/scene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "plots/markup.h"

namespace freqan::plots::scene {
namespace {

// Deck units per unit of a curve's fit: the picture's value axis is the
// deck's (its observations are the report's values), the sound fits of the
// report's methods are in deck units as the report is, every other family's
// fits are in source units.
double deck_factor(const results::DataSet& ds, const CurveChoice& c) {
  return curves::report_methods(c) || !(ds.units.scale > 0) ? 1.0 : ds.units.scale;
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

// The horizontal range: every observation, every mark of a curve or band
// and every return period of the deck, out to round probabilities.
void horizontal(const results::Run& run, Scene& s) {
  double lo = 1.0, hi = 0.0;
  auto take = [&](double f) { lo = std::min(lo, f), hi = std::max(hi, f); };
  for (const Observation& ob : s.observations) take(ob.f);
  for (const Drawn& d : s.curves) {
    for (const curves::Mark& m : d.sound_marks) take(m.f);
    for (const curves::Mark& m : d.report_marks) take(m.f);
  }
  if (s.band)
    for (const curves::BandPoint& p : s.band->points) take(p.f);
  for (int32_t t : run.return_periods)
    if (t > 1) take(1.0 - 1.0 / t);
  if (lo > hi) lo = 0.01, hi = 0.99;
  for (double t : return_period_series()) {
    s.t_right = t;
    if (1.0 - 1.0 / t >= hi - 1e-12) break;
  }
  std::vector<double> lefts = {0.5, 0.4, 0.3, 0.2};
  for (int k = 1; k <= 8; ++k)
    for (double m : {1.0, 0.5, 0.2}) lefts.push_back(m * std::pow(10.0, -k));
  s.f_left = lefts.back();
  for (double f : lefts)
    if (f <= lo + 1e-12) {
      s.f_left = f;
      break;
    }
}

// The vertical range holds the sample and the curves, but a curve far off
// the sample (a poor fit extrapolated) may not squeeze the sample into a
// strip: beyond one sample span below and two above it is cut at the frame.
void vertical(Scene& s) {
  auto drawable = [&](double x) { return std::isfinite(x) && (!s.log || x > 0.0); };
  auto unit = [&](double x) { return s.log ? std::log10(x) : x; };
  double olo = INFINITY, ohi = -INFINITY;
  for (const Observation& ob : s.observations)
    if (drawable(ob.value))
      olo = std::min(olo, unit(ob.value)), ohi = std::max(ohi, unit(ob.value));
  double clo = INFINITY, chi = -INFINITY;
  auto take = [&](double x) {
    if (drawable(x)) clo = std::min(clo, unit(x)), chi = std::max(chi, unit(x));
  };
  for (const Drawn& d : s.curves) {
    for (const curves::Vertex& v : d.sound) take(v.value);
    for (const curves::Vertex& v : d.report) take(v.value);
  }
  if (s.band)
    for (const curves::BandPoint& p : s.band->points) take(p.lower), take(p.upper);
  if (!(olo <= ohi)) {
    olo = std::isfinite(clo) ? clo : 0.0;
    ohi = std::isfinite(chi) ? chi : 1.0;
  }
  double span = ohi - olo;
  if (!(span > 0.0)) span = s.log ? 0.1 : std::max(std::abs(ohi) * 0.1, 1e-6);
  const double lo = std::max(std::min(olo, clo), olo - span);
  const double hi = std::min(std::max(ohi, chi), ohi + 2.0 * span);
  s.lo = s.log ? std::pow(10.0, lo) : lo;
  s.hi = s.log ? std::pow(10.0, hi) : hi;
}

}  // namespace

std::vector<double> return_period_series() {
  std::vector<double> s;
  for (double p = 1.0; p <= 1e7; p *= 10.0)
    for (double m : {2.0, 5.0, 10.0}) s.push_back(m * p);
  return s;
}

bool log_axis(const std::vector<float>& values, Scale scale, std::vector<std::string>* notes) {
  if (scale == Scale::Linear) return false;
  float lo = INFINITY, hi = -INFINITY;
  for (float v : values)
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  if (!(lo <= hi)) return false;
  if (lo <= 0.0f) {
    if (scale == Scale::Log && notes != nullptr)
      notes->push_back("Linear value axis: the sample has values of 0 or less.");
    return false;
  }
  return scale == Scale::Log || hi >= 10.0f * lo;
}

Scene build(const results::Run& run, const results::DataSet& ds, const Options& o, int intervals,
            bool through_marks) {
  if (o.plotting_position < 1 || o.plotting_position > 4)
    throw std::invalid_argument("plotting-position formula " + std::to_string(o.plotting_position) +
                                " (expected 1 to 4)");
  const std::optional<CurveChoice> band =
      o.band ? std::optional<CurveChoice>(curves::resolved(ds, o, *o.band)) : std::nullopt;
  if (band && curves::report_methods(*band) && !laws::method_by_name(band->name))
    throw std::invalid_argument("no distribution named " + o.band->name + " for the band");
  Scene s;
  s.observations = observations(ds, o.plotting_position, s.unplottable);
  for (curves::Curve& c : curves::chosen(run, ds, o)) {
    if (!c.drawn()) {
      s.absent.push_back(std::move(c));
      continue;
    }
    Drawn d;
    d.curve = std::move(c);
    if (d.curve.fit != nullptr) {
      const double k = deck_factor(ds, d.curve.choice);
      d.sound_marks = curves::sound_marks(*d.curve.fit);
      for (curves::Mark& m : d.sound_marks) m.value *= k;
      d.support = d.curve.fit->law->support(d.curve.fit->theta);
      d.support.lower *= k, d.support.upper *= k;
    }
    if (d.curve.report != nullptr) d.report_marks = curves::report_marks(*d.curve.report);
    s.curves.push_back(std::move(d));
  }
  if (band) s.band = curves::band(ds, *band, s.notes);
  if (s.band)
    for (curves::BandPoint& p : s.band->points) {
      const double k = deck_factor(ds, s.band->choice);
      p.lower *= k, p.upper *= k;
    }
  horizontal(run, s);
  const double f_right = 1.0 - 1.0 / s.t_right;
  for (Drawn& d : s.curves) {
    if (d.curve.fit != nullptr) {
      d.sound =
          curves::sound_trace(*d.curve.fit, o.paper, s.f_left, f_right, intervals, through_marks);
      const double k = deck_factor(ds, d.curve.choice);
      for (curves::Vertex& v : d.sound) v.value *= k;
    }
    if (d.curve.report != nullptr) d.report = curves::report_trace(*d.curve.report);
  }
  std::vector<float> values;
  for (const Observation& ob : s.observations) values.push_back(ob.value);
  s.log = log_axis(values, o.scale, &s.notes);
  vertical(s);
  if (s.unplottable > 0)
    s.notes.push_back(std::to_string(s.unplottable) +
                      (s.unplottable == 1 ? " observation lies" : " observations lie") +
                      " at F = 1, which probability paper cannot show; not drawn.");
  return s;
}

}  // namespace freqan::plots::scene
