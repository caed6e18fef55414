// The records of one data set: scale, value layout, classes, limits and
// title, checked by running the analysis in-process.
#include "tools/plan.h"

#include <algorithm>
#include <cmath>

#include "laws/laws.h"
#include "tools/engine.h"

namespace freqan::deckgen {
namespace {

// Powers of ten tried for the scale, the smallest change first.
constexpr int kScaleOrder[] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, -7, -8, -9};

// A record of the deck: the titles fill it.
constexpr size_t kRecordWidth = 80;

// The deck reader takes values below 1E12 after rounding them to single
// precision, so 999999999999.99 (which rounds to 1E12) is refused there.
constexpr float kMaxSample = 1.0e12f;

// The value fields: F8.2 (ten per record) and F16.3 (five per record).
bool fits_short(const Decimal& d) { return d.decimals() <= 2 && d.integer_digits() <= 5; }
bool fits_long(const Decimal& d) {
  return d.decimals() <= 3 && d.integer_digits() <= 12 && d.single() < kMaxSample;
}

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

// ' ("name")' of the value column; nothing when it has no name.
std::string quoted_column(const Series& s) {
  return s.column.empty() ? "" : " (\"" + shown(s.column) + "\")";
}

// The power of ten nearest to `k` that lets the value `d` fit a field.
std::optional<int> fitting_power(const Decimal& d, int k) {
  for (int step = 1; step <= kHighestScale - kLowestScale; ++step)
    for (int p : {k + step, k - step})
      if (p >= kLowestScale && p <= kHighestScale && fits_long(d.scaled(p))) return p;
  return std::nullopt;
}

// What a field needs of a value that does not fit, and the scale that helps.
std::string fit_expected(const Decimal& original, int k) {
  const Decimal d = original.scaled(k);
  std::vector<std::string> why;
  if (k != 0) why.push_back("scaled by " + power_text(k));
  std::string need = "a value below 1E12";
  if (d.decimals() > 3)
    need = "at most 3 decimals";
  else if (d.integer_digits() <= 12)
    why.push_back("it rounds to 1E12 in single precision");
  for (size_t i = 0; i < why.size(); ++i) need += (i ? "; " : " (") + why[i];
  if (!why.empty()) need += ")";
  const auto p = fitting_power(original, k);
  return need + (p ? ": rescale with --scale " + power_text(*p)
                   : " (no --scale from " + power_text(kLowestScale) + " to " +
                         power_text(kHighestScale) + " makes it fit)");
}

// The first value no field holds, refused with the scale that would help.
[[noreturn]] void refuse_unfit(const Series& s, int k) {
  for (size_t i = 0; i < s.values.size(); ++i) {
    if (fits_long(s.values[i].scaled(k))) continue;
    throw CsvError(s.source + " line " + std::to_string(s.lines[i]) + ", column " +
                   std::to_string(s.column_number) + quoted_column(s) + ": found \"" +
                   shown(s.texts[i]) + "\", expected " + fit_expected(s.values[i], k));
  }
  throw CsvError(series_name(s) + ": values do not fit the deck");
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string classes_text(int ncp) {
  if (ncp == 0) return "no chi-square class";
  return std::to_string(ncp) + (ncp == 1 ? " chi-square class" : " chi-square classes");
}

// ---------------------------------------------------------------------------
// Titles.

std::string base_title(const Series& s, const PlanOptions& o) {
  if (!o.title.empty()) return o.title;
  if (!s.title.empty()) return s.title;
  return file_stem(s.source) + ": " +
         (s.column.empty() ? "column " + std::to_string(s.column_number) : s.column);
}

// The title without its suffix, cut to leave the suffix room.
FieldText title_text(const Series& s, const PlanOptions& o, int k) {
  return field_text(base_title(s, o), kRecordWidth - title_suffix(k, o.unit).size());
}

void note_title_cut(const Series& s, const PlanOptions& o, int k, Notes& notes) {
  const FieldText t = title_text(s, o, k);
  if (!t.cut()) return;
  const std::string suffix = title_suffix(k, o.unit);
  const std::string what =
      o.title.empty() ? "the data-set title from the file and column" : "--set-title";
  notes.warnings.push_back(series_name(s) + ": " +
                           cut_title_warning(what, t, suffix.empty() ? "" : suffix.substr(1)));
}

// ---------------------------------------------------------------------------
// The deck of one data set, and its analysis.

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

void set_limits(DataSetDeck& d) {
  d.ndf = {std::max(0, d.classes.ncp - 3), std::max(0, d.classes.ncp - 4)};
  const auto g1 = chi_square_limits(d.ndf[0]), g2 = chi_square_limits(d.ndf[1]);
  d.chi = {g1[0], g1[1], g2[0], g2[1]};
  d.dn = ks_limits(static_cast<int>(d.values.size()));
}

// Everything but the classes and limits.
DataSetDeck records_of(const Series& s, const PlanOptions& o, int k) {
  DataSetDeck d;
  d.values = scaled(s, k);
  if (!fits(d.values)) refuse_unfit(s, k);
  d.jopt1 = std::all_of(d.values.begin(), d.values.end(), fits_short) ? 0 : 1;
  d.labels = s.labels;
  d.title = title_text(s, o, k).text + title_suffix(k, o.unit);
  d.skip = o.skip;
  d.iwai = o.iwai;
  d.iprn2 = o.iprn2;
  d.iprn3 = o.iprn3;
  return d;
}

// The records at scale `k` with the classes of a normal fit.
DataSetDeck deck_at(const Series& s, const PlanOptions& o, int k) {
  DataSetDeck d = records_of(s, o, k);
  d.classes =
      choose_classes(fit_normal(doubles(d.values)), static_cast<int>(d.values.size()), o.classes);
  set_limits(d);
  return d;
}

// A deck that does not read back is a fault of this program, not of the CSV.
void check_reads(const Series& s, const EngineRun& r) {
  if (!r.deck_error.empty())
    throw std::logic_error("the deck written for " + series_name(s) +
                           " does not read back: " + r.deck_error);
}

// The fit alone (no tests): whether the analysis takes the data set, and
// where its distributions live.
EngineRun fit_only(const Series& s, const DataSetDeck& d, const PlanOptions& o) {
  EngineRun r = run_engine(single_deck(d, o, 1));
  check_reads(s, r);
  return r;
}

void relay_engine(const Series& s, const EngineRun& r, Notes& notes) {
  check_reads(s, r);
  if (!r.analysed)
    notes.warnings.push_back(series_name(s) +
                             ": freqan cannot analyse this data set: " + r.failure);
  for (const auto& w : r.warnings)
    notes.warnings.push_back(series_name(s) + ": freqan will warn: " + w);
}

// ---------------------------------------------------------------------------
// The scale.

struct ScaleChoice {
  int k = 0;
  int ncp = 0;  // classes at this scale
};

int class_count(const Series& s, int k, const ClassRequest& rq) {
  const auto x = doubles(scaled(s, k));
  return choose_classes(fit_normal(x), static_cast<int>(x.size()), rq).ncp;
}

// The order in which the scales are tried: those that form the classes the
// rule needs (five, or as many as any scale allows) in the order of
// kScaleOrder, then the others, most classes first.
void order_by_need(std::vector<ScaleChoice>& c) {
  int most = 0;
  for (const auto& x : c) most = std::max(most, x.ncp);
  const int need = std::min(kHonestClasses, most);
  std::stable_sort(c.begin(), c.end(), [need](const ScaleChoice& a, const ScaleChoice& b) {
    return std::min(a.ncp, need) > std::min(b.ncp, need);
  });
}

std::string scale_name(int k) { return k == 0 ? "1" : power_text(k); }

// The first scale that the analysis takes among those that form more classes
// than the values' own scale, and that one; the values' own scale when it
// takes none (its refusal is passed on later).  A scale that forms no more
// classes is never tried: where the analysis refuses the values as they
// stand, another scale that it happens to take gains nothing and gives the
// report's lost digits in other units.  A scale passed over is noted.
ScaleChoice first_analysable(const Series& s, const PlanOptions& o,
                             const std::vector<ScaleChoice>& order, Notes& notes) {
  std::optional<std::string> refused;
  const auto own =
      std::find_if(order.begin(), order.end(), [](const ScaleChoice& c) { return c.k == 0; });
  for (auto it = order.begin(); it != order.end() && it <= own; ++it) {
    const ScaleChoice& c = *it;
    const EngineRun r = fit_only(s, deck_at(s, o, c.k), o);
    if (r.analysed) {
      if (refused)
        notes.notes.push_back(series_name(s) + ": " + *refused + "; the values are written at " +
                              (c.k == 0 ? "their own scale" : "--scale " + power_text(c.k)) +
                              " instead");
      return c;
    }
    if (!refused)
      refused = "at --scale " + scale_name(c.k) + " (" + classes_text(c.ncp) +
                ") freqan could not analyse the values: " + r.failure;
  }
  if (own == order.end()) return order.front();
  // Refused at a scale that forms more classes too: the units stay the user's.
  if (refused && own != order.begin())
    notes.notes.push_back(series_name(s) + ": " + *refused +
                          "; the values are written at their own scale");
  return *own;
}

// The classes the sample size allows where the fields set no limit: a fit
// whose spread spans many whole numbers, well inside the bounds' fields.
int classes_of_sample(int n, const ClassRequest& rq) {
  return choose_classes(NormalFit{0.0, 100.0}, n, rq).ncp;
}

// Says why the fields allow fewer classes than the sample: four-digit
// whole-number bounds and at most 3 decimals per value.
void note_field_limits(const Series& s, const ClassRequest& rq, const ScaleChoice& best,
                       const ScaleChoice& unfit, Notes& notes) {
  const int n = static_cast<int>(s.values.size());
  if (best.ncp >= std::min(kHonestClasses, classes_of_sample(n, rq))) return;
  const std::string why =
      unfit.ncp > best.ncp
          ? ", and the " + classes_text(unfit.ncp) + " of --scale " + power_text(unfit.k) +
                " would leave more than 3 decimals in some values (round them in the CSV to "
                "allow it)"
          : ", and no --scale that leaves every value 3 decimals or fewer and below 1E12 forms "
            "more";
  notes.warnings.push_back(
      series_name(s) + ": " + (best.ncp == 0 ? "" : "only ") + classes_text(best.ncp) +
      " can be formed: class bounds are whole numbers from -999 to 9999" + why);
}

// Scale 1 when it forms the classes the rule needs, else the smallest change
// that forms more and that the analysis takes; never one the analysis
// refuses when another is taken, and scale 1 when none gains.  Values
// that do not fit the fields as they stand are refused, not rescaled behind
// the user's back.
int choose_scale(const Series& s, const PlanOptions& o, Notes& notes) {
  if (!fits(scaled(s, 0))) refuse_unfit(s, 0);
  std::vector<ScaleChoice> fitting;
  ScaleChoice unfit{0, -1};
  for (int k : kScaleOrder) {
    const ScaleChoice c{k, class_count(s, k, o.classes)};
    if (fits(scaled(s, k)))
      fitting.push_back(c);
    else if (c.ncp > unfit.ncp)
      unfit = c;
  }
  order_by_need(fitting);
  const ScaleChoice chosen = first_analysable(s, o, fitting, notes);
  note_field_limits(s, o.classes, fitting.front(), unfit, notes);
  return chosen.k;
}

// ---------------------------------------------------------------------------
// Classes within the supports.

std::vector<Support> supports(const EngineRun& fit, const PlanOptions& o) {
  std::vector<Support> s;
  auto add = [&](int k, double lo, double hi) {
    if (o.skip[k - 1] != 1) s.push_back({std::string(laws::method_law(k).name), lo, hi});
  };
  const double inf = HUGE_VAL;
  add(laws::kLN2, 1, inf);  // a logarithm of every bound
  add(laws::kLN3, 1, inf);  // the bound A is set to 0 when it reaches the lowest bound - 1
  add(laws::kLPT3, 1, inf);
  if (std::isfinite(fit.iwai_b)) add(laws::kIwai, std::floor(-fit.iwai_b) + 1, inf);
  if (fit.et3_fitted && fit.balp != 0 && std::isfinite(fit.balp)) {
    // (u - AALP) / BALP + 1 >= 0 with u the standardized bound.
    const double edge = fit.mean + fit.sd * (fit.aalp - fit.balp);
    if (!std::isfinite(edge)) return s;
    if (fit.balp > 0)
      add(laws::kET3, std::floor(edge) + 1, inf);
    else
      add(laws::kET3, -inf, std::ceil(edge) - 1);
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

std::string support_text(const Support& sup) {
  char buf[96];
  if (std::isfinite(sup.lowest))
    std::snprintf(buf, sizeof buf, "class bounds of %.0f or more", sup.lowest);
  else
    std::snprintf(buf, sizeof buf, "class bounds of %.0f or less", sup.highest);
  return buf;
}

bool short_of(double expected, double rule) { return expected < rule * (1 - 1e-12); }

// A layout that keeps its classes by the relaxed rule of small samples.
std::string relaxed_note(const Series& s, const DataSetDeck& d, double rule,
                         const std::string& smallest) {
  const int ncp = d.classes.ncp;
  return series_name(s) + ": " + std::to_string(ncp) +
         " chi-square classes, the smallest expecting " + smallest +
         " values under a normal fit: of " + std::to_string(d.values.size()) + " values no " +
         std::to_string(ncp) + " classes of equal whole-number width each expect " + number(rule) +
         " (--min-expected), and a small sample may go down to " + number(rule * kRelaxedShare) +
         " to keep " +
         (ncp >= kHonestClasses ? "every distribution" : "the two-parameter distributions") +
         " a degree of freedom";
}

// The supports given up, a class that expects less than the rule, and (for
// --verbose) the layout.
void note_classes(const Series& s, const DataSetDeck& d, const PlanOptions& o,
                  const std::vector<Support>& dropped, Notes& notes) {
  const double rule = o.classes.min_expected;
  const int kept = std::min(kHonestClasses, d.classes.ncp);
  for (const auto& sup : dropped)
    notes.warnings.push_back(series_name(s) + ": " + sup.distribution + ": " + support_text(sup) +
                             ", inside its fitted support, would leave fewer than " +
                             classes_text(kept) + "; its chi-square test will not be available");
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.2f", d.classes.min_expected);
  if (d.classes.ncp > 0 && short_of(d.classes.min_expected, rule)) {
    if (o.classes.ncp)
      notes.warnings.push_back(series_name(s) + ": a class expects only " + buf +
                               " values under a normal fit (the rule asks for " + number(rule) +
                               ")");
    else
      notes.notes.push_back(relaxed_note(s, d, rule, buf));
  }
  std::snprintf(buf, sizeof buf,
                "%d classes of width %d from %d; the smallest expects %.2f values, %.1f%% of "
                "the normal fit lies between the outer bounds",
                d.classes.ncp, d.classes.ncli, d.classes.ncmi, d.classes.min_expected,
                100 * d.classes.coverage);
  notes.verbose.push_back(series_name(s) + ": " + buf);
}

}  // namespace

ClassLayout classes_within_supports(NormalFit f, int n, const ClassRequest& rq,
                                    std::vector<Support> active, std::vector<Support>& dropped) {
  const int target = std::min(kHonestClasses, choose_classes(f, n, rq).ncp);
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
                                                      const ClassRequest& rq) {
  const int ncp = d.classes.ncp;
  if (ncp >= kHonestClasses) return std::nullopt;
  std::string why = "the deck has " + std::string(ncp == 0 ? "" : "only ") + classes_text(ncp);
  if (rq.ncp) {
    why += ", as --classes sets them";
  } else {
    const double least = short_of(d.classes.min_expected, rq.min_expected)
                             ? rq.min_expected * kRelaxedShare
                             : rq.min_expected;
    why += " for " + std::to_string(d.values.size()) + " values (" +
           (ncp == 0 ? "a class must expect " : "each must expect ") + number(least) +
           " values or more)";
  }
  const std::string lost =
      ncp <= 3 ? "no distribution keeps a degree of freedom (classes - 3, classes - 4), so "
                 "every chi-square test"
               : "the three-parameter distributions keep no degree of freedom (classes - 4), "
                 "so their chi-square test";
  return series_name(s) + ": " + why + ": " + lost +
         " will be \"not testable\" in freqan's JSON (the report prints limits of 0 and NOT "
         "O.K.)";
}

std::string power_text(int k) {
  if (k >= 0) return "1" + std::string(static_cast<size_t>(k), '0');
  return "0." + std::string(static_cast<size_t>(-k - 1), '0') + "1";
}

std::string title_suffix(int scale, const std::string& unit) {
  std::string inner;
  if (!unit.empty()) inner = "unit " + unit;
  if (scale != 0)
    inner += (inner.empty() ? "" : ", ") + std::string("values x") + power_text(scale);
  return inner.empty() ? "" : " (" + inner + ")";
}

std::string file_stem(const std::string& source) {
  std::string stem = source == kStdinName ? "stdin" : source.substr(source.find_last_of('/') + 1);
  if (size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem;
}

std::string cut_title_warning(const std::string& what, const FieldText& t,
                              const std::string& kept_for) {
  const std::string room = kept_for.empty()
                               ? " (the width of a deck record)"
                               : " to keep \"" + kept_for + "\" within the " +
                                     std::to_string(kRecordWidth) + " of a deck record";
  return what + ": cut to " + std::to_string(t.text.size()) + " of its " +
         std::to_string(t.length) + " columns" + room + ": \"" + t.text + "\"";
}

std::string series_name(const Series& s) {
  if (!s.site.empty()) return s.source + " (site " + s.site + ")";
  return s.source + " column " + std::to_string(s.column_number) + quoted_column(s);
}

DataSetDeck plan_data_set(const Series& s, const PlanOptions& o, Notes& notes) {
  const bool fixed_units = o.classes.ncmi || o.classes.ncli;
  const int k = o.scale ? *o.scale : fixed_units ? 0 : choose_scale(s, o, notes);
  DataSetDeck d = deck_at(s, o, k);
  note_title_cut(s, o, k, notes);
  if (k != 0 && !o.scale)
    notes.notes.push_back(series_name(s) + ": values scaled by " + power_text(k) +
                          " so that classes of whole numbers can be formed (the data-set "
                          "title says so; --scale overrides)");
  const EngineRun fit = fit_only(s, d, o);
  if (!fit.analysed) {
    relay_engine(s, fit, notes);
    return d;
  }
  std::vector<Support> dropped;
  if (!o.classes.ncmi) {
    const NormalFit f = fit_normal(doubles(d.values));
    d.classes = classes_within_supports(f, static_cast<int>(d.values.size()), o.classes,
                                        supports(fit, o), dropped);
    set_limits(d);
  }
  note_classes(s, d, o, dropped, notes);
  return d;
}

void check_data_set(const Series& s, const DataSetDeck& d, const PlanOptions& o, Notes& notes) {
  relay_engine(s, run_engine(single_deck(d, o, o.nogof)), notes);
}

}  // namespace freqan::deckgen
