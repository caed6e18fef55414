#include "plots/curves.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>

#include "plots/markup.h"

namespace freqan::plots::curves {
namespace {

bool usable(const results::Fit* f) {
  if (f == nullptr || !f->fitted || f->law == nullptr) return false;
  if (f->theta.size() < static_cast<size_t>(f->law->nparams)) return false;
  return std::all_of(f->theta.begin(), f->theta.end(), [](double v) { return std::isfinite(v); });
}

bool any_flagged(const results::Fit& f) {
  return std::any_of(f.quantiles.begin(), f.quantiles.end(),
                     [](const results::FitQuantile& q) { return q.flagged; });
}

bool analysed(const results::DataSet& ds, int k) {
  if (ds.status == results::Status::Ok) return ds.distributions[k - 1].analysed;
  return ds.controls.iopt1[k - 1] != 1;  // the report has none: the deck's switch
}

std::string first_notice(const std::vector<std::string>& notices) {
  return notices.empty() ? "" : ": " + notices.front();
}

Curve moment_curve(const results::DataSet& ds, const CurveChoice& c) {
  Curve cv;
  cv.choice = c;
  const std::optional<int> k = laws::method_by_name(c.name);
  if (!k) {
    cv.absent = "no such method";
    return cv;
  }
  cv.law = &laws::method_law(*k);
  const results::Distribution* d =
      ds.status == results::Status::Ok ? &ds.distributions[*k - 1] : nullptr;
  const bool legacy = d != nullptr && d->analysed && d->fitted && !d->quantiles.empty();
  const results::Fit* f = find_fit(ds, c);
  if (usable(f)) {
    cv.fit = f;
    if (legacy && any_flagged(*f)) cv.report = d;
  } else if (legacy) {
    cv.report = d;
    cv.report_only = true;
  } else if (!analysed(ds, *k)) {
    cv.absent = "switched off in the deck (IOPT1)";
  } else if (f != nullptr) {
    cv.absent = "not fitted" + first_notice(f->notices);
  } else if (d != nullptr && d->analysed) {
    cv.absent = "not fitted" + first_notice(d->notices);
  } else {
    cv.absent = "no fit in this run";
  }
  return cv;
}

Curve family_curve(const results::DataSet& ds, const CurveChoice& c) {
  Curve cv;
  cv.choice = c;
  const results::Section* s = ds.section(c.family);
  const results::Fit* f = s != nullptr ? results::find(s->fits, c.name) : nullptr;
  if (s == nullptr) {
    cv.absent = "not computed in this run";
  } else if (f == nullptr) {
    cv.absent = "no such fit in this run";
  } else if (!f->fitted) {
    cv.absent = "not fitted" + first_notice(f->notices);
  } else if (!usable(f)) {
    cv.absent = "no curve: its law is not in the table of laws";
  } else {
    cv.fit = f;
    cv.law = f->law;
  }
  return cv;
}

// The value of the fit at {p, q}, NaN where the law gives none or a value
// outside its own support (a rounding at its end).
double quantile(const results::Fit& fit, laws::Prob pr) {
  const double x = fit.law->quantile(fit.theta, pr.p, pr.q);
  if (!std::isfinite(x)) return NAN;
  const laws::Support s = fit.law->support(fit.theta);
  if (x < s.lower || x > s.upper) return NAN;
  return x;
}

template <class T>
void sort_by_f(std::vector<T>& v) {
  std::stable_sort(v.begin(), v.end(), [](const T& a, const T& b) { return a.f < b.f; });
  // A step of the paper that lands on a return period (F = 0.5 on normal
  // paper) is that point once.
  v.erase(std::unique(v.begin(), v.end(),
                      [](const T& a, const T& b) { return std::abs(a.f - b.f) <= 1e-12; }),
          v.end());
}

}  // namespace

LineStyle style(const CurveChoice& c) {
  if (c.owner != nullptr) return c.owner->style(c.name);
  return {family::law_colour(c.name), "1 2", 1.4, Marker::Square};
}

std::string family_title(const CurveChoice& c) {
  return c.owner != nullptr ? std::string(c.owner->title()) : c.family;
}

std::string family_words(const CurveChoice& c) {
  return c.owner != nullptr ? std::string(c.owner->words()) : c.family;
}

bool report_methods(const CurveChoice& c) {
  return c.owner != nullptr && c.owner->report_methods();
}

std::string Curve::label() const { return choice.name + (report_only ? " (report)" : ""); }

std::string Curve::full_label() const {
  if (report_methods(choice)) return label();
  return choice.name + " (" + family_words(choice) + ")";
}

CurveChoice resolved(const results::DataSet& ds, const Options& o, CurveChoice c) {
  if (c.owner != nullptr) return c;
  for (const family::Descriptor* d : o.families)
    if (d->key() == c.family) c.owner = d;
  if (c.owner == nullptr)
    if (const results::Section* s = ds.section(c.family)) c.owner = s->owner;
  return c;
}

std::vector<Curve> chosen(const results::Run&, const results::DataSet& ds, const Options& o) {
  std::vector<CurveChoice> choices;
  if (o.curves) {
    choices = *o.curves;
  } else {
    const family::Descriptor* report = nullptr;
    for (const family::Descriptor* d : o.families)
      if (d->report_methods()) report = d;
    if (report == nullptr && ds.sound_report() != nullptr) report = ds.sound_report()->owner;
    if (report != nullptr)
      for (int k = 1; k < laws::kMethods; ++k)  // ET3, a law of minima, only when named
        if (analysed(ds, k))
          choices.push_back(
              {std::string(report->key()), std::string(laws::method_law(k).name), report});
  }
  if (o.band && std::find(choices.begin(), choices.end(), *o.band) == choices.end())
    choices.push_back(*o.band);
  std::vector<Curve> out;
  for (const CurveChoice& given : choices) {
    const CurveChoice c = resolved(ds, o, given);
    out.push_back(report_methods(c) ? moment_curve(ds, c) : family_curve(ds, c));
  }
  return out;
}

const results::Fit* find_fit(const results::DataSet& ds, const CurveChoice& choice) {
  const results::Section* s = ds.section(choice.family);
  return s != nullptr ? results::find(s->fits, choice.name) : nullptr;
}

std::vector<Mark> sound_marks(const results::Fit& fit) {
  std::vector<Mark> marks;
  if (fit.law == nullptr) return marks;
  for (const results::FitQuantile& q : fit.quantiles)
    if (q.return_period > 1 && q.value && std::isfinite(*q.value))
      marks.push_back({laws::probability(*fit.law, q.return_period).p, *q.value, q.return_period});
  sort_by_f(marks);
  return marks;
}

std::vector<Mark> report_marks(const results::Distribution& d) {
  std::vector<Mark> marks;
  if (d.k < 1 || d.k > laws::kMethods) return marks;
  const laws::Law& law = laws::method_law(d.k);
  for (const results::Quantile& q : d.quantiles)
    if (q.return_period > 1 && std::isfinite(q.value))
      marks.push_back({laws::probability(law, q.return_period).p, q.value, q.return_period});
  sort_by_f(marks);
  return marks;
}

std::vector<Vertex> sound_trace(const results::Fit& fit, Paper paper, double f_lo, double f_hi,
                                int intervals, bool with_marks) {
  std::vector<Vertex> v;
  // The return periods are vertices too, so that the curve passes through
  // its marks.
  if (with_marks)
    for (const Mark& m : sound_marks(fit))
      if (m.f >= f_lo && m.f <= f_hi) {
        const laws::Prob p = laws::probability(fit.law->tail, m.t);
        v.push_back({p.p, quantile(fit, p)});
      }
  const double u0 = paper_coordinate(paper, f_lo), u1 = paper_coordinate(paper, f_hi);
  for (int i = 0; i <= intervals; ++i) {
    const laws::Prob pr = paper_probability(paper, u0 + (u1 - u0) * i / intervals);
    if (pr.p > 0.0 && pr.q > 0.0) v.push_back({pr.p, quantile(fit, pr)});
  }
  sort_by_f(v);
  return v;
}

std::vector<Vertex> report_trace(const results::Distribution& d) {
  std::vector<Vertex> v;
  for (const Mark& m : report_marks(d)) v.push_back({m.f, m.value});
  return v;
}

std::string Band::label() const {
  std::string s = choice.name;
  if (!report_methods(choice)) s += " (" + family_words(choice) + ")";
  if (fit != nullptr && (fit->bootstrap || fit->level > 0)) {
    const double percent = (fit->bootstrap ? fit->bootstrap->level : fit->level) * 100.0;
    if (percent > 0.0 && percent < 100.0)
      s += " " + markup::fixed(percent, std::abs(percent - std::round(percent)) < 1e-9 ? 0 : 1) +
           "%";
  }
  return s + " limits";
}

std::string Band::method() const {
  if (fit != nullptr && fit->bootstrap)
    return std::to_string(fit->bootstrap->replicates) + " bootstrap samples";
  return choice.owner != nullptr ? std::string(choice.owner->limits_method()) : "";
}

std::optional<Band> band(const results::DataSet& ds, const CurveChoice& choice,
                         std::vector<std::string>& notes) {
  Band b{choice, find_fit(ds, choice), {}};
  const laws::Law* law = b.fit != nullptr ? b.fit->law : nullptr;
  if (law == nullptr && report_methods(choice))
    if (const std::optional<int> k = laws::method_by_name(choice.name)) law = &laws::method_law(*k);
  if (b.fit != nullptr && law != nullptr)
    for (const results::FitQuantile& q : b.fit->quantiles)
      if (q.return_period > 1 && q.lower && q.upper && std::isfinite(*q.lower) &&
          std::isfinite(*q.upper))
        b.points.push_back({laws::probability(*law, q.return_period).p, *q.lower, *q.upper});
  if (b.points.empty()) {
    notes.push_back("No confidence band: no confidence limits of " + choice.name +
                    (report_methods(choice) ? "" : " (" + family_words(choice) + ")") +
                    " in this run.");
    return std::nullopt;
  }
  sort_by_f(b.points);
  return b;
}

laws::Prob paper_probability(Paper paper, double u) {
  if (paper == Paper::Gumbel) {
    const double e = std::exp(-u);
    return {std::exp(-e), -std::expm1(-e)};
  }
  const boost::math::normal_distribution<double> z;
  return {boost::math::cdf(z, u), boost::math::cdf(boost::math::complement(z, u))};
}

}  // namespace freqan::plots::curves
