// The plain-text table of legacy against companion values.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "companion/internal.h"

namespace freqan::companion {
namespace {

// Declared apart from its definition because GCC does not accept the attribute after the
// declarator of a definition. It has the compiler check the arguments from the third on against
// the format in the second.
void add(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& s, const char* fmt, ...) {
  // One call appends at most 511 characters; vsnprintf cuts off the rest. Longer text has to be
  // split or appended directly.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s += buf;
}

// A cell of `width` characters: the value with `digits` significant digits,
// or blanks; factor cells have a fixed number of decimals.
std::string cell(std::optional<double> v, int digits, int width) {
  char buf[64];
  // Negative zero compares equal to 0 and is replaced by 0.0, so a vanishing difference prints as
  // "0" and not "-0".
  if (!v)
    std::snprintf(buf, sizeof buf, "%*s", width, "");
  else
    std::snprintf(buf, sizeof buf, "%*.*g", width, digits, *v == 0 ? 0.0 : *v);
  return buf;
}

// Fixed decimals keep the points of a column aligned: 2.326 with 6 decimals and width 12 gives
// "2.326000" after four blanks.
std::string factor_cell(std::optional<double> v, int decimals, int width) {
  char buf[64];
  if (!v)
    std::snprintf(buf, sizeof buf, "%*s", width, "");
  else
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, *v);
  return buf;
}

// Seven digits are about what single precision carries. The widths here and in comp_cell must
// match the %15s and %18s of the headings.
std::string legacy_cell(std::optional<double> v) { return cell(v, 7, 15); }
std::string comp_cell(std::optional<double> v) { return cell(v, 10, 18); }

// Ends a row: no trailing blanks where the last cells are empty.
void end_row(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // The stripping stops at an earlier newline, so a blank row cannot eat into the row above.
  s += '\n';
}

// The same strict test that run() uses for its flags and disagreements, so marks and lists agree;
// a NaN gives no mark.
const char* mark(double legacy, double companion, double tol) {
  return std::fabs(legacy - companion) > tol ? " !" : "";
}

void statistics_block(const results::DataSet& ds, std::string& s) {
  add(s, "  Statistics\n");
  add(s, "    %-10s%15s%18s%15s%15s\n", "", "legacy", "companion", "difference", "tolerance");
  // Computed afresh from the sample because the section stores only names and values, without the
  // tolerances this table needs.
  for (const Stat& st : statistics_with_tolerances(sample_of(ds))) {
    const results::Named* l = results::find(ds.statistics, st.name);
    if (l == nullptr) continue;
    add(s, "    %-10s%s%s%s%s%s\n", st.name.c_str(), legacy_cell(l->value).c_str(),
        comp_cell(st.value).c_str(), cell(l->value - st.value, 3, 15).c_str(),
        cell(st.tolerance, 3, 15).c_str(), mark(l->value, st.value, st.tolerance));
  }
}

// The companion's parameters drive the rows: one unknown to the legacy fit gets a blank legacy
// cell, and one that only the legacy fit has is not shown.
void parameters_block(const results::Distribution& d, const std::vector<results::NamedDouble>& p,
                      std::string& s) {
  add(s, "    %-10s%15s%18s\n", "parameter", "legacy", "companion");
  for (const results::NamedDouble& c : p) {
    const results::Named* l = results::find(d.parameters, c.name);
    add(s, "    %-10s%s%s", c.name.c_str(),
        legacy_cell(l ? std::optional<double>(l->value) : std::nullopt).c_str(),
        comp_cell(c.value).c_str());
    end_row(s);
  }
}

void quantiles_block(const results::Run& run, const results::Distribution& d, const results::Fit& f,
                     std::string& s) {
  // Decides both the two extra headings and the two extra cells, which keeps them in step. Limits
  // missing from a single row print as blanks.
  const bool limits = f.bootstrap.has_value();
  add(s, "    %6s%12s%14s%15s%18s%15s", "T", "factor", "(companion)", "legacy", "companion",
      "tolerance");
  if (limits) add(s, "%18s%18s", "lower", "upper");
  s += "\n";
  for (size_t i = 0; i < f.quantiles.size() && i < run.return_periods.size(); ++i) {
    const results::FitQuantile& q = f.quantiles[i];
    // Without a legacy quantile its two cells and the tolerance stay blank, since there is nothing
    // to compare.
    const bool has_legacy = d.fitted && i < d.quantiles.size();
    add(s, "    %6d%s%s%s%s%s", run.return_periods[i],
        factor_cell(has_legacy ? std::optional<double>(d.quantiles[i].factor) : std::nullopt, 6, 12)
            .c_str(),
        factor_cell(q.factor, 8, 14).c_str(),
        legacy_cell(has_legacy ? std::optional<double>(d.quantiles[i].value) : std::nullopt)
            .c_str(),
        comp_cell(q.value).c_str(), cell(has_legacy ? q.tolerance : std::nullopt, 3, 15).c_str());
    if (limits) add(s, "%s%s", comp_cell(q.lower).c_str(), comp_cell(q.upper).c_str());
    // A missing companion value becomes NaN and is therefore never marked.
    if (has_legacy && q.tolerance)
      s += mark(d.quantiles[i].value, q.value.value_or(NAN), *q.tolerance);
    end_row(s);
  }
}

// A statistic with its p-value where one was computed.
std::string with_p(const char* name, const results::GofTest& t, const char* format) {
  // `format` must consume exactly one double; the callers use it to choose the decimals of each
  // statistic.
  if (!t.statistic) return std::string(name) + " not available";
  char buf[96];
  std::snprintf(buf, sizeof buf, format, *t.statistic);
  std::string out = std::string(name) + " = " + buf;
  if (t.p_value) {
    std::snprintf(buf, sizeof buf, " (p %.3g)", *t.p_value);
    out += buf;
  }
  return out;
}

// The goodness of fit that allows for the fitted parameters.
void gof_line(const results::Gof& g, std::string& s) {
  s += "    Goodness of fit: " + with_p("D", g.ks, "%.6f") + ", " +
       with_p("A^2", g.anderson_darling, "%.4f") + ", " + with_p("PPCC r", g.ppcc, "%.5f") + " (" +
       g.plotting_position + ")";
  if (!g.method.empty()) {
    s += "; p-values by " + g.method;
    // The refit count is printed only when the method is exactly this text, so the string has to
    // match the one stored in the record.
    if (g.method == "parametric bootstrap") s += ", " + std::to_string(g.replicates) + " refits";
  }
  s += "\n";
}

void tests_block(const results::Distribution& d, const results::Fit& f, std::string& s) {
  if (f.ks) {
    add(s,
        "    Kolmogorov-Smirnov (two-sided): D = %.6f, p-value %.4g if the parameters were known",
        f.ks->statistic, f.ks->p_value);
    // Continues the line begun above, which is why the newline is added separately afterwards.
    if (d.kolmogorov_smirnov)
      add(s, "   (legacy DNMAX %.6f)", static_cast<double>(d.kolmogorov_smirnov->dn_max));
    s += "\n";
  }
  if (f.gof) gof_line(*f.gof, s);
  // The cast matches %llu on platforms where the 64-bit type is unsigned long.
  if (f.bootstrap)
    add(s, "    Bootstrap: %d replicates, %d failed, level %g, seed %llu\n",
        f.bootstrap->replicates, f.bootstrap->failed, f.bootstrap->level,
        static_cast<unsigned long long>(f.bootstrap->seed));
  for (const std::string& n : f.notices) add(s, "    Note: %s\n", n.c_str());
}

// A failed fit still shows its parameters, the legacy reason and its notices; only the quantile
// table is left out.
void distribution_block(const results::Run& run, const results::Distribution& d,
                        const results::Fit& f, std::string& s) {
  add(s, "\n  %d %s\n", d.k, d.name.c_str());
  parameters_block(d, f.parameters, s);
  if (f.fitted) quantiles_block(run, d, f, s);
  // rfind with position 0 tests for a prefix only, so legacy notices on other subjects are not
  // repeated here.
  for (const std::string& n : d.notices)
    if (n.rfind("not fitted", 0) == 0) add(s, "    Legacy: %s\n", n.c_str());
  tests_block(d, f, s);
}

}  // namespace

std::string table_heading(const results::Run& run) {
  std::string s;
  add(s, "%s %s - legacy and companion values\n", run.program.c_str(), run.version.c_str());
  add(s, "Run:  %s\n", run.title.c_str());
  add(s, "Deck: %s\n\n", run.deck.c_str());
  // Appended directly, so this long paragraph does not pass through the fixed buffer of add().
  s += "Legacy values are those of the report (single precision, sums of powers).  Companion\n"
       "values come from the same estimators in double precision: two-pass moments, exact\n"
       "normal, gamma and Pearson type 3 quantiles, the exact ET3 moment equation.  A \"!\"\n"
       "marks a legacy value that differs from its companion by more than its tolerance:\n"
       "more than single-precision rounding explains, more than 1/100 of the quantity's\n"
       "standard error and, for quantiles, more than the legacy approximations explain.\n";
  return s;
}

std::string table(const results::Run& run, const results::DataSet& ds) {
  std::string s;
  // The temporary rule of 100 characters lives until the end of the full call, so its c_str()
  // stays valid inside add().
  add(s, "\n%s\nData set %d: %s  (N = %d)\n", std::string(100, '=').c_str(), ds.index,
      ds.title.c_str(), ds.n);
  // A rejected data set ends here with its reason, before any block that compares legacy values.
  if (ds.status != results::Status::Ok) {
    add(s, "  Not analysed: %s\n", ds.reason.c_str());
    return s;
  }
  s += "\n";
  statistics_block(ds, s);
  const results::Section* sec = ds.section("companion");
  for (const results::Distribution& d : ds.distributions) {
    // Without a section, or without a fit of that name, the law is skipped and the table keeps
    // just the statistics and any disagreements.
    const results::Fit* f = sec != nullptr ? results::find(sec->fits, d.name) : nullptr;
    if (d.analysed && f != nullptr) distribution_block(run, d, *f, s);
  }
  if (!ds.disagreements().empty()) {
    add(s, "\n  Legacy values the companion does not confirm\n");
    for (const results::Disagreement& d : ds.disagreements())
      add(s, "    %s: legacy %.7g, companion %.7g (tolerance %.3g)\n", d.quantity.c_str(), d.legacy,
          d.companion, d.tolerance);
  }
  return s;
}

}  // namespace freqan::companion
