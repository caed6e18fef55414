// The HTML summary page: every plot with the goodness-of-fit table of its
// data set.  One self-contained file (styles inline, no script, no font, no
// network), readable from disk and in print.  The markup is also well-formed
// XML, so that a strict parser can check it.
#include <cmath>

#include "plots/markup.h"
#include "plots/plots.h"

namespace freqan::plots {
namespace {

using markup::escape;

const char* const kStyle = R"(
body { font-family: "DejaVu Sans", Verdana, Arial, sans-serif; font-size: 14px; color: #111;
       background: #fff; margin: 0 auto; padding: 0 16px 32px; max-width: 1100px; }
h1 { font-size: 22px; margin: 20px 0 6px; }
h2 { font-size: 17px; margin: 0 0 4px; }
.meta, .facts { color: #333; margin: 4px 0; }
nav { margin: 8px 0 0; line-height: 1.7; }
nav a { margin-right: 6px; }
section { border-top: 1px solid #bbb; padding: 14px 0 10px; margin-top: 14px; break-inside: avoid; }
img.plot { display: block; width: 800px; max-width: 100%; height: auto;
           aspect-ratio: auto 800 / 560; margin: 8px 0; border: 1px solid #ddd; }
table { border-collapse: collapse; margin: 8px 0; font-size: 13px; }
caption { text-align: left; font-weight: bold; padding: 4px 0; }
th, td { border: 1px solid #999; padding: 3px 7px; }
th { background: #f0f0f0; font-weight: normal; }
tbody th { text-align: left; font-weight: bold; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.ok { background: #d9f0d3; color: #14521b; }
td.bad { background: #f7d4d4; color: #7a0c0c; font-weight: bold; }
td.na { color: #555; font-style: italic; }
ul.notices { color: #333; font-size: 13px; margin: 4px 0; padding-left: 20px; }
.skipped { color: #7a0c0c; }
footer { border-top: 1px solid #bbb; margin-top: 20px; padding-top: 8px; color: #444; font-size: 12px; }
@media print { nav { display: none; } body { max-width: none; } }
)";

void append(std::string& out, std::string_view s) { escape(out, s); }

std::string trimmed(const std::string& s) { return std::string(markup::trim_right(s)); }

// One verdict cell: coloured and spelled as in the report's summary.
void verdict(std::string& out, bool ok) {
  out += ok ? "<td class=\"ok\">O.K.</td>" : "<td class=\"bad\">NOT O.K.</td>";
}

void missing(std::string& out, const char* why, int cells = 1) {
  out += "<td class=\"na\"";
  if (cells > 1) out += " colspan=\"" + std::to_string(cells) + "\"";
  out += '>';
  out += why;
  out += "</td>";
}

void number(std::string& out, double v, int decimals) {
  out += "<td class=\"num\">";
  markup::append_fixed(out, v, decimals);
  out += "</td>";
}

void chi_square_cells(std::string& out, const results::Run& run, const FitRow& f) {
  if (run.nochi == 1) return missing(out, "not run (NOCHI = 1)", 6);
  if (f.pearson_solver_failed) return missing(out, "variate solver failed", 6);
  if (!f.chi_square) return missing(out, "not available", 6);
  const results::ChiSquare& c = *f.chi_square;
  number(out, c.statistic, 3);
  out += "<td class=\"num\">" + std::to_string(c.degrees_of_freedom) + "</td>";
  number(out, c.limit95, 3);
  verdict(out, c.ok95);
  number(out, c.limit99, 3);
  verdict(out, c.ok99);
}

void ks_cells(std::string& out, const results::Run& run, const FitRow& f) {
  if (run.noks == 1) return missing(out, "not run (NOKS = 1)", 3);
  if (f.pearson_solver_failed) return missing(out, "variate solver failed", 3);
  if (!f.kolmogorov_smirnov) return missing(out, "not available", 3);
  const results::KolmogorovSmirnov& k = *f.kolmogorov_smirnov;
  number(out, k.dn_max, 3);
  verdict(out, k.ok05);
  verdict(out, k.ok01);
}

void se_cell(std::string& out, const results::Run& run, const FitRow& f) {
  if (run.noserr == 1) return missing(out, "not run");
  if (f.pearson_solver_failed) return missing(out, "failed");
  if (!f.standard_error) return missing(out, "not available");
  number(out, *f.standard_error, 3);
}

// The Kolmogorov-Smirnov limits are the same for every distribution of a
// data set: the heading shows them once.
std::optional<results::KolmogorovSmirnov> ks_limits(const Entry& e) {
  for (const FitRow& f : e.fits)
    if (f.kolmogorov_smirnov) return f.kolmogorov_smirnov;
  return std::nullopt;
}

void fit_table(std::string& out, const results::Run& run, const Entry& e) {
  if (run.nogof == 1) {
    out += "<p class=\"facts\">Goodness-of-fit tests not run (NOGOF = 1).</p>\n";
    return;
  }
  if (e.fits.empty()) {
    out += "<p class=\"facts\">No distribution analysed.</p>\n";
    return;
  }
  const auto ks = ks_limits(e);
  out +=
      "<table class=\"gof\">\n<caption>Goodness of fit</caption>\n<thead>\n"
      "<tr><th rowspan=\"2\">Distribution</th><th colspan=\"6\">Chi-square test</th>"
      "<th colspan=\"3\">Kolmogorov\u2013Smirnov test";
  if (ks) {
    out += " (limits ";
    markup::append_fixed(out, ks->limit05, 3);
    out += ", ";
    markup::append_fixed(out, ks->limit01, 3);
    out += ')';
  }
  out +=
      "</th><th rowspan=\"2\">Standard<br/>error</th></tr>\n"
      "<tr><th>\u03c7\u00b2</th><th>df</th><th>limit 0.950</th><th>at 0.950</th>"
      "<th>limit 0.990</th><th>at 0.990</th><th>Dn max</th><th>at 0.050</th>"
      "<th>at 0.010</th></tr>\n</thead>\n<tbody>\n";
  for (const FitRow& f : e.fits) {
    out += "<tr><th>";
    out += laws::method_law(f.k).name;
    out += "</th>";
    if (!f.fitted) {
      missing(out, "not fitted", 10);
    } else {
      chi_square_cells(out, run, f);
      ks_cells(out, run, f);
      se_cell(out, run, f);
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

void facts(std::string& out, const Entry& e) {
  out += "<p class=\"facts\">n = " + std::to_string(e.n);
  if (e.mean) out += " \u00b7 mean " + markup::fixed(*e.mean, 3);
  if (e.standard_deviation)
    out += " \u00b7 standard deviation " + markup::fixed(*e.standard_deviation, 3);
  if (e.skewness) out += " \u00b7 skewness " + markup::fixed(*e.skewness, 3);
  out += "</p>\n";
}

void section(std::string& out, const results::Run& run, const Entry& e) {
  const std::string id = "ds-" + std::to_string(e.index);
  out += "<section id=\"" + id + "\">\n<h2>" + std::to_string(e.index) + ". ";
  append(out, e.title.empty() ? "(untitled)" : e.title);
  out += "</h2>\n";
  facts(out, e);
  if (e.status == results::Status::Skipped) {
    out += "<p class=\"skipped\">Not analysed: ";
    append(out, e.reason.empty() ? "skipped" : e.reason);
    out += "</p>\n";
  } else {
    if (!e.svg_file.empty()) {
      const std::string href = markup::url_path(e.svg_file);
      out += "<a href=\"";
      append(out, href);
      out += "\"><img class=\"plot\" src=\"";
      append(out, href);
      out += "\" width=\"800\" loading=\"lazy\" alt=\"Probability plot of data set " +
             std::to_string(e.index) + "\"/></a>\n";
    }
    fit_table(out, run, e);
  }
  if (!e.notices.empty()) {
    out += "<ul class=\"notices\">\n";
    for (const std::string& n : e.notices) {
      out += "<li>";
      append(out, n);
      out += "</li>\n";
    }
    out += "</ul>\n";
  }
  out += "</section>\n";
}

void header(std::string& out, const results::Run& run, const std::vector<Entry>& entries,
            const std::string& json, const std::string& csv) {
  const std::string title = trimmed(run.title);
  out += "<header>\n<h1>";
  append(out, title.empty() ? "Frequency analysis" : title);
  out += "</h1>\n<p class=\"meta\">";
  append(out, run.program);
  if (!run.version.empty()) {
    out += ' ';
    append(out, run.version);
  }
  if (!run.deck.empty()) {
    out += " \u00b7 deck ";
    append(out, run.deck);
  }
  size_t skipped = 0;
  for (const Entry& e : entries) skipped += e.status == results::Status::Skipped;
  out += " \u00b7 " + std::to_string(entries.size()) +
         (entries.size() == 1 ? " data set" : " data sets");
  if (skipped > 0) out += " (" + std::to_string(skipped) + " not analysed)";
  if (!run.return_periods.empty()) {
    out += " \u00b7 return periods";
    for (size_t i = 0; i < run.return_periods.size(); ++i)
      out += (i ? ", " : " ") + std::to_string(run.return_periods[i]);
  }
  out += "</p>\n";
  if (!json.empty() || !csv.empty()) {
    out += "<p class=\"meta\">Results of this run:";
    const char* sep = " ";
    for (const auto& [name, label] : {std::pair{&json, "JSON"}, std::pair{&csv, "CSV"}}) {
      if (name->empty()) continue;
      out += sep;
      sep = " \u00b7 ";
      out += "<a href=\"";
      append(out, markup::url_path(*name));
      out += "\">";
      out += label;
      out += "</a> (";
      append(out, *name);
      out += ")";
    }
    out += "</p>\n";
  }
  if (entries.size() > 1) {
    out += "<nav>Data sets:";
    for (const Entry& e : entries)
      out += " <a href=\"#ds-" + std::to_string(e.index) + "\">" + std::to_string(e.index) + "</a>";
    out += "</nav>\n";
  }
  out += "</header>\n";
}

}  // namespace

Entry entry(const results::Run& run, const results::DataSet& ds, const std::string& svg_file) {
  (void)run;  // the page reads the run's switches itself
  Entry e;
  e.index = ds.index;
  e.title = trimmed(ds.title);
  e.n = ds.n;
  e.status = ds.status;
  e.reason = ds.reason;
  if (ds.status == results::Status::Skipped) return e;
  e.svg_file = svg_file;
  auto stat = [&](const char* name) -> std::optional<float> {
    const results::Named* v = results::find(ds.statistics, name);
    if (v && std::isfinite(v->value)) return v->value;
    return std::nullopt;
  };
  e.mean = stat("SM1");
  e.standard_deviation = stat("SD2");
  e.skewness = stat("CSX");
  e.notices = ds.notices;
  for (const results::Distribution& d : ds.distributions) {
    if (!d.analysed) continue;
    e.fits.push_back({d.k, d.fitted, d.pearson_solver_failed, d.chi_square, d.kolmogorov_smirnov,
                      d.standard_error});
    for (const std::string& n : d.notices) e.notices.push_back(d.name + ": " + n);
  }
  return e;
}

std::string index_html(const results::Run& run, const std::vector<Entry>& entries,
                       const std::string& json, const std::string& csv) {
  std::string out;
  out.reserve(4096 + 3072 * entries.size());
  const std::string title = trimmed(run.title);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>";
  append(out, title.empty() ? "Frequency analysis" : title);
  out += " \u2014 probability plots</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  header(out, run, entries, json, csv);
  out += "<main>\n";
  for (const Entry& e : entries) section(out, run, e);
  out +=
      "</main>\n<footer>Observations on probability paper with the quantiles of every fitted "
      "distribution; ET3 describes minima and is drawn at the non-exceedance probability "
      "1/T of its quantiles. Verdicts as in the report: O.K. where the test does not reject "
      "the distribution at that level.</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace freqan::plots
