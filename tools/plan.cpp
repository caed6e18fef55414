#include "tools/plan.h"

#include <algorithm>
#include <cmath>

#include "tools/engine.h"

namespace freqan::deckgen {
namespace {

// Powers of ten tried for the scale, in order of preference: none, then up
// (small values), then down (bounds beyond the deck's four-digit fields).
constexpr int kScaleOrder[] = {0, 1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6};

// The value fields: F8.2 (ten per record) and F16.3 (five per record); the
// reader takes values below 1E12.
bool fits_short(const Decimal& d) { return d.decimals() <= 2 && d.integer_digits() <= 5; }
bool fits_long(const Decimal& d) { return d.decimals() <= 3 && d.integer_digits() <= 12; }

std::vector<Decimal> scaled(const Series& s, int k) {
  std::vector<Decimal> v;
  for (const auto& d : s.values) v.push_back(d.scaled(k));
  return v;
}

bool fits(const std::vector<Decimal>& v) { return std::all_of(v.begin(), v.end(), fits_long); }

std::vector<double> doubles(const std::vector<Decimal>& v) {
  std::vector<double> x;
  for (const auto& d : v) x.push_back(d.value());
  return x;
}

// The first value no field holds, refused with the scale that would help.
[[noreturn]] void refuse_unfit(const Series& s, int k) {
  const std::string sc = k == 0 ? "" : " (scaled by " + power_text(k) + ")";
  for (size_t i = 0; i < s.values.size(); ++i) {
    const Decimal d = s.values[i].scaled(k);
    if (fits_long(d)) continue;
    const bool decimals = d.decimals() > 3;
    const int power = decimals ? k + d.decimals() - 3 : k - (d.integer_digits() - 12);
    std::string how = decimals ? "at most 3 decimals" + sc : "a value below 1E12" + sc;
    how += power >= -6 && power <= 6 ? ": rescale with --scale " + power_text(power)
                                     : " (no --scale from 0.000001 to 1000000 makes it fit)";
    throw CsvError(s.source + " line " + std::to_string(s.lines[i]) + ", column " +
                   std::to_string(s.column_number) + " (\"" + s.column + "\"): found \"" +
                   s.texts[i] + "\", expected " + how);
  }
  throw CsvError(series_name(s) + ": values do not fit the deck");
}

// The scale serves the classes: values that do not fit the fields as they
// stand are refused, not rescaled behind the user's back.
// When a scale the fields cannot take would allow more classes, say so.
int choose_scale(const Series& s, const PlanOptions& o, Notes& notes) {
  if (!fits(scaled(s, 0))) refuse_unfit(s, 0);
  int best = 0, best_ncp = -1, unfit = 0, unfit_ncp = -1;
  for (int k : kScaleOrder) {
    const auto v = scaled(s, k);
    const int ncp = choose_classes(fit_normal(doubles(v)), v.size(), o.classes).ncp;
    if (!fits(v)) {
      if (ncp > unfit_ncp) {
        unfit_ncp = ncp;
        unfit = k;
      }
    } else if (ncp > best_ncp) {
      best_ncp = ncp;
      best = k;
    }
  }
  if (unfit_ncp > best_ncp) {
    const std::string formed =
        best_ncp == 0
            ? "no chi-square class can be formed"
            : "only " + std::to_string(best_ncp) +
                  (best_ncp == 1 ? " chi-square class" : " chi-square classes") + " can be formed";
    notes.warnings.push_back(series_name(s) + ": " + formed +
                             ": class bounds are whole numbers of at most four digits, and the " +
                             std::to_string(unfit_ncp) + " classes of --scale " +
                             power_text(unfit) +
                             " would leave more than 3 decimals in some values (round them in "
                             "the CSV to allow it)");
  }
  return best;
}

std::string data_set_title(const Series& s, const PlanOptions& o, int k) {
  std::string note = k == 0 ? "" : " (values x" + power_text(k) + ")";
  std::string base = o.title;
  if (base.empty()) {
    std::string stem = s.source == kStdinName ? "stdin" : s.source;
    stem = stem.substr(stem.find_last_of('/') + 1);
    if (size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    base = stem + ": " + s.column;
  }
  // The scale note always fits: the rest is cut first.
  std::string t;
  for (unsigned char c : base) t += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
  size_t room = 80 - note.size();
  if (t.size() > room) {
    while (room > 0 && (static_cast<unsigned char>(t[room]) & 0xC0) == 0x80) --room;
    t.resize(room);
  }
  return t + note;
}

// The deck of this one data set, as the analysis will read it.
std::string single_deck(const DataSetDeck& d, const PlanOptions& o, int nogof) {
  RunDeck run;
  run.title = "freqan-deck check";
  run.iplot = o.iplot;
  run.nogof = nogof;
  run.nochi = o.nochi;
  run.noks = o.noks;
  run.noserr = o.noserr;
  run.return_periods = o.return_periods;
  run.sets.push_back(d);
  return write_deck(run);
}

std::vector<Support> supports(const EngineRun& fit, const PlanOptions& o) {
  std::vector<Support> s;
  auto add = [&](int k, double lo, double hi) {
    if (o.skip[k - 1] != 1) s.push_back({kDistNames[k - 1], lo, hi});
  };
  const double inf = HUGE_VAL;
  add(2, 1, inf);  // a logarithm of every bound
  add(3, 1, inf);  // the bound A is set to 0 when it reaches the lowest bound - 1
  add(8, 1, inf);
  if (std::isfinite(fit.iwai_b)) add(4, std::floor(-fit.iwai_b) + 1, inf);
  if (fit.et3_fitted && fit.balp != 0 && std::isfinite(fit.balp)) {
    // (u - AALP) / BALP + 1 >= 0 with u the standardized bound.
    const double edge = fit.mean + fit.sd * (fit.aalp - fit.balp);
    if (fit.balp > 0)
      add(9, std::floor(edge) + 1, inf);
    else
      add(9, -inf, std::ceil(edge) - 1);
  }
  return s;
}

ClassLayout layout_within(NormalFit f, int n, const ClassRequest& rq,
                          const std::vector<Support>& active) {
  double lo = -HUGE_VAL, hi = HUGE_VAL;
  for (const auto& s : active) {
    lo = std::max(lo, s.lowest);
    hi = std::min(hi, s.highest);
  }
  return choose_classes(f, n, rq, lo, hi);
}

void set_limits(DataSetDeck& d) {
  d.ndf = {std::max(0, d.classes.ncp - 3), std::max(0, d.classes.ncp - 4)};
  const auto g1 = chi_square_limits(d.ndf[0]), g2 = chi_square_limits(d.ndf[1]);
  d.chi = {g1[0], g1[1], g2[0], g2[1]};
  d.dn = ks_limits(static_cast<int>(d.values.size()));
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A deck that does not read back is a fault of this program, not of the CSV.
void check_reads(const Series& s, const EngineRun& r) {
  if (!r.deck_error.empty())
    throw std::logic_error("the deck written for " + series_name(s) +
                           " does not read back: " + r.deck_error);
}

void relay_engine(const Series& s, const EngineRun& r, Notes& notes) {
  check_reads(s, r);
  if (!r.analysed)
    notes.warnings.push_back(series_name(s) +
                             ": freqan cannot analyse this data set: " + r.failure);
  for (const auto& w : r.warnings)
    notes.warnings.push_back(series_name(s) + ": freqan will warn: " + w);
}

}  // namespace

ClassLayout classes_within_supports(NormalFit f, int n, const ClassRequest& rq,
                                    std::vector<Support> active, std::vector<Support>& dropped) {
  const int target = std::min(5, choose_classes(f, n, rq).ncp);
  ClassLayout l = layout_within(f, n, rq, active);
  while (l.ncp < target && !active.empty()) {
    size_t worst = 0;
    int most = -1;
    for (size_t i = 0; i < active.size(); ++i) {
      auto rest = active;
      rest.erase(rest.begin() + i);
      const int ncp = layout_within(f, n, rq, rest).ncp;
      if (ncp > most) {
        most = ncp;
        worst = i;
      }
    }
    dropped.push_back(active[worst]);
    active.erase(active.begin() + worst);
    l = layout_within(f, n, rq, active);
  }
  return l;
}

std::optional<std::string> degrees_of_freedom_warning(const Series& s, const DataSetDeck& d,
                                                      double rule) {
  const int ncp = d.classes.ncp;
  if (ncp >= 5) return std::nullopt;
  const std::string what = ncp <= 3 ? "the chi-square test of every distribution"
                                    : "the chi-square test of the three-parameter distributions";
  return series_name(s) + ": " + what +
         " will not be meaningful: " + std::to_string(d.values.size()) + " values make " +
         std::to_string(ncp) + " class" + (ncp == 1 ? "" : "es") + " that expect at least " +
         number(rule) +
         " values each, leaving no degree of freedom (classes - 1 - parameters); its limits "
         "are written as 0, so its verdicts read NOT O.K.";
}

std::string power_text(int k) {
  if (k >= 0) return "1" + std::string(static_cast<size_t>(k), '0');
  return "0." + std::string(static_cast<size_t>(-k - 1), '0') + "1";
}

std::string series_name(const Series& s) {
  return s.source + " column " + std::to_string(s.column_number) + " (\"" + s.column + "\")";
}

namespace {

// Everything but the classes and limits.
DataSetDeck records_of(const Series& s, const PlanOptions& o, int k) {
  DataSetDeck d;
  d.values = scaled(s, k);
  if (!fits(d.values)) refuse_unfit(s, k);
  d.jopt1 = std::all_of(d.values.begin(), d.values.end(), fits_short) ? 0 : 1;
  d.labels = s.labels;
  d.title = data_set_title(s, o, k);
  d.skip = o.skip;
  d.iwai = o.iwai;
  d.iprn2 = o.iprn2;
  d.iprn3 = o.iprn3;
  return d;
}

std::string support_text(const Support& sup) {
  char buf[96];
  if (std::isfinite(sup.lowest))
    std::snprintf(buf, sizeof buf, "class bounds of %.0f or more", sup.lowest);
  else
    std::snprintf(buf, sizeof buf, "class bounds of %.0f or less", sup.highest);
  return buf;
}

void note_classes(const Series& s, const DataSetDeck& d, const PlanOptions& o,
                  const std::vector<Support>& dropped, Notes& notes) {
  const std::string rule = number(o.classes.min_expected);
  for (const auto& sup : dropped)
    notes.warnings.push_back(series_name(s) + ": " + sup.distribution + ": " + support_text(sup) +
                             ", inside its fitted support, would leave "
                             "fewer than 5 classes that expect " +
                             rule + " values; its chi-square test will not be available");
  char buf[200];
  if (d.classes.ncp > 0 && d.classes.min_expected < o.classes.min_expected * (1 - 1e-12)) {
    std::snprintf(buf, sizeof buf, "%.2f", d.classes.min_expected);
    notes.warnings.push_back(series_name(s) + ": a class expects only " + buf +
                             " values under a normal fit (the rule asks for " + rule + ")");
  }
  std::snprintf(buf, sizeof buf,
                "%d classes of width %d from %d; the smallest expects %.2f values, %.1f%% of "
                "the normal fit lies between the outer bounds",
                d.classes.ncp, d.classes.ncli, d.classes.ncmi, d.classes.min_expected,
                100 * d.classes.coverage);
  notes.verbose.push_back(series_name(s) + ": " + buf);
}

}  // namespace

DataSetDeck plan_data_set(const Series& s, const PlanOptions& o, Notes& notes) {
  const bool fixed_units = o.classes.ncmi || o.classes.ncli;
  const int k = o.scale ? *o.scale : fixed_units ? 0 : choose_scale(s, o, notes);
  DataSetDeck d = records_of(s, o, k);
  if (k != 0 && !o.scale)
    notes.notes.push_back(series_name(s) + ": values scaled by " + power_text(k) +
                          " so that classes of whole numbers can be formed (the data-set "
                          "title says so; --scale overrides)");
  const NormalFit f = fit_normal(doubles(d.values));
  const int n = static_cast<int>(d.values.size());
  d.classes = choose_classes(f, n, o.classes);
  set_limits(d);
  // The fit alone first (no tests), for the supports of the distributions.
  const EngineRun fit = run_engine(single_deck(d, o, 1));
  if (!fit.analysed) {
    relay_engine(s, fit, notes);
    return d;
  }
  check_reads(s, fit);
  std::vector<Support> dropped;
  if (!o.classes.ncmi) {
    d.classes = classes_within_supports(f, n, o.classes, supports(fit, o), dropped);
    set_limits(d);
  }
  note_classes(s, d, o, dropped, notes);
  return d;
}

void check_data_set(const Series& s, const DataSetDeck& d, const PlanOptions& o, Notes& notes) {
  relay_engine(s, run_engine(single_deck(d, o, o.nogof)), notes);
}

}  // namespace freqan::deckgen
