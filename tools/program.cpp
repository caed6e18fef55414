// The command line of freqan-deck, the input files and the deck written in
// one piece.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "format/format.h"
#include "tools/deckgen.h"
#include "tools/plan.h"

namespace freqan::deckgen {
namespace {

struct Config {
  std::vector<std::string> inputs;
  std::string output = "-";
  SeriesOptions series;
  std::string sep, scale, return_periods = "2,5,10,20,25,50,100,200,500", skip;
  std::optional<int> ncp, ncmi, ncli;
  double min_expected = 5.0;
  bool full = false, summary = false, verbose = false;
  std::string title;
  std::vector<std::string> set_titles;
  std::string plotting = "weibull", iwai_pairs = "tenth", iwai_b = "estimate";
  bool no_gof = false, no_chi = false, no_ks = false, no_serr = false;
};

const char* const kFooter =
    R"(Classes: NCP classes of equal whole-number width, as many as 19 or N/5 allow,
each expecting at least 5 values (--min-expected) under a normal fit of the
sample; of those layouts the one whose outer bounds take in most of the fit,
its bounds inside the support of every fitted distribution unless that leaves
fewer than 5 classes. The degrees of freedom are classes - 3 (two-parameter
distributions) and classes - 4 (three-parameter ones); the chi-square limits
are the 0.95 and 0.99 quantiles for them, the Kolmogorov-Smirnov limits the
exact critical values of D_n at 0.05 and 0.01 for the sample size.

Scale: values are multiplied by the power of ten (0.000001 to 1000000) that
gives the most classes, the smallest change first; the data-set title and
standard error say so. Values go into F8.2 fields when all fit, otherwise into
F16.3 fields (five per record); a value with more decimals than that, or of
1E12 or more, is refused.

Distributions for --skip: NORMAL LN2 LN3 IWAI GUMBEL G-CHOW PT3 LPT3 ET3 (or 1-9).

Exit status: 0 deck written; 2 bad command line, or a file that cannot be
read or written; 3 bad CSV content (the message names the file, the line and
the column); 1 an internal fault.)";

void define_options(CLI::App& app, Config& c) {
  app.add_option("CSV", c.inputs, "CSV files, one data set each (- for standard input)")
      ->required()
      ->type_name("FILE");
  app.add_option("-o,--output", c.output, "the deck to write (- or none: standard output)")
      ->type_name("DECK");
  app.add_option("--value", c.series.value,
                 "value column, by name or number (default: the only numeric column besides "
                 "the year or date); with --wide a comma-separated list")
      ->type_name("COL");
  app.add_option("--label", c.series.label,
                 "label column, by name or number (default: the year or date column; labels "
                 "are cut to 8 characters)")
      ->type_name("COL");
  app.add_option("--sep", c.sep, "field separator: , ; or tab (default: detected)")
      ->type_name("SEP");
  app.add_flag("--decimal-comma", c.series.decimal_comma, "values are written with decimal commas");
  app.add_flag("--wide", c.series.wide, "one data set per value column of one file");
  app.add_flag("--drop-missing", c.series.drop_missing,
               "drop missing values (empty, NA, N/A, NaN, NULL, -) with a warning instead of "
               "refusing them");
  app.add_option("--scale", c.scale, "multiply the values by this power of ten (e.g. 100, 0.1)")
      ->type_name("POWER");
  app.add_option("--classes", c.ncp, "number of chi-square classes NCP (0 to 19)")
      ->check(CLI::Range(0, 19))
      ->type_name("N");
  app.add_option("--class-min", c.ncmi, "lowest class bound NCMI (-999 to 9999)")
      ->check(CLI::Range(-999, 9999))
      ->type_name("BOUND");
  app.add_option("--class-width", c.ncli, "class width NCLI (1 to 9999)")
      ->check(CLI::Range(1, 9999))
      ->type_name("WIDTH");
  app.add_option("--min-expected", c.min_expected,
                 "expected values each class must hold (default 5)")
      ->check(CLI::PositiveNumber)
      ->type_name("COUNT");
  app.add_option("--return-periods", c.return_periods,
                 "return periods in years, comma-separated (default 2,5,10,20,25,50,100,200,500)")
      ->type_name("LIST");
  app.add_option("--skip", c.skip, "distributions not to fit, comma-separated (e.g. LN3,ET3)")
      ->type_name("LIST");
  auto* full = app.add_flag("--full", c.full,
                            "print everything: data listings, distribution report, test tables");
  app.add_flag("--summary", c.summary, "print the summaries only (the default)")->excludes(full);
  app.add_option("--title", c.title, "run title (default: from the file names)")->type_name("TEXT");
  app.add_option("--set-title", c.set_titles,
                 "title of the next data set (repeat; default: file name and column)")
      ->allow_extra_args(false)
      ->type_name("TEXT");
  app.add_option("--plotting-position", c.plotting,
                 "empirical probability of the Kolmogorov-Smirnov test: california, weibull "
                 "(default), hazen or tukey")
      ->check(CLI::IsMember({"california", "weibull", "hazen", "tukey"}, CLI::ignore_case))
      ->type_name("FORMULA");
  app.add_flag("--no-gof", c.no_gof, "no goodness-of-fit section");
  app.add_flag("--no-chi-square", c.no_chi, "no chi-square tests");
  app.add_flag("--no-ks", c.no_ks, "no Kolmogorov-Smirnov tests");
  app.add_flag("--no-standard-error", c.no_serr, "no standard-error evaluation");
  app.add_option("--iwai-pairs", c.iwai_pairs,
                 "pairs of the Iwai estimate: tenth (N/10, default) or all")
      ->check(CLI::IsMember({"tenth", "all"}, CLI::ignore_case))
      ->type_name("HOW");
  app.add_option("--iwai-b", c.iwai_b,
                 "the Iwai constant B: estimate (default), zero, or nonpositive (0 when the "
                 "estimate is positive)")
      ->check(CLI::IsMember({"estimate", "zero", "nonpositive"}, CLI::ignore_case))
      ->type_name("HOW");
  app.add_flag("-v,--verbose", c.verbose, "say which classes were chosen");
  app.set_version_flag("--version", std::string("freqan-deck ") + FREQAN_VERSION);
  app.footer(kFooter);
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    out.push_back(item);
  }
  return out;
}

std::vector<int> parse_return_periods(const std::string& s) {
  std::vector<int> out;
  for (const auto& item : split_list(s)) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || errno != 0 || v < 2 || v > 9999)
      throw UsageError("--return-periods: found \"" + item +
                       "\", expected whole numbers of years from 2 to 9999");
    for (int seen : out)
      if (seen == v) throw UsageError("--return-periods: found " + item + " twice");
    out.push_back(static_cast<int>(v));
  }
  if (out.size() > 36)
    throw UsageError("--return-periods: found " + std::to_string(out.size()) +
                     " return periods, expected at most 36");
  return out;
}

std::array<int, kNumDist> parse_skip(const std::string& s) {
  std::array<int, kNumDist> skip{};
  if (s.empty()) return skip;
  for (const auto& item : split_list(s)) {
    int k = -1;
    // The short names CHOW, P3 and LP3 are accepted too.
    static const char* const kShort[kNumDist] = {"", "", "", "", "", "chow", "p3", "lp3", ""};
    for (int j = 0; j < kNumDist; ++j)
      if (lower(item) == lower(kDistNames[j]) || lower(item) == kShort[j] ||
          item == std::to_string(j + 1))
        k = j;
    if (k < 0)
      throw UsageError(
          "--skip: found \"" + item +
          "\", expected NORMAL, LN2, LN3, IWAI, GUMBEL, G-CHOW, PT3, LPT3, ET3 or 1-9");
    skip[k] = 1;
  }
  return skip;
}

std::optional<int> parse_scale(const std::string& s) {
  if (s.empty()) return std::nullopt;
  auto d = parse_decimal(s, false);
  if (!d || d->negative || d->digits != "1" || d->exponent < -6 || d->exponent > 6)
    throw UsageError("--scale: found \"" + s +
                     "\", expected a power of ten from 0.000001 to 1000000 (such as 100 or 0.1)");
  return d->exponent;
}

char parse_separator(const std::string& s) {
  if (s.empty()) return 0;
  if (s == "," || s == "comma") return ',';
  if (s == ";" || s == "semicolon") return ';';
  if (s == "tab" || s == "\\t" || s == "\t") return '\t';
  throw UsageError("--sep: found \"" + s + "\", expected , ; or tab");
}

int plotting_code(const std::string& s) {
  const std::string v = lower(s);
  return v == "california" ? 1 : v == "hazen" ? 3 : v == "tukey" ? 4 : 2;
}

// ---------------------------------------------------------------------------
// Files.

struct Input {
  std::string name;
  std::string text;
};

std::string read_stream(std::FILE* f) {
  std::string text;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  return text;
}

Input read_input(const std::string& name, std::FILE* in) {
  if (name == "-") return {name, read_stream(in)};
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) throw UsageError("cannot read " + name + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    throw UsageError("cannot read " + name + ": " + std::strerror(EISDIR));
  }
  Input r{name, read_stream(f)};
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) throw UsageError("cannot read " + name + ": read error");
  return r;
}

// An output that is one of the inputs would be destroyed.
void refuse_input_as_output(const Config& c) {
  if (c.output == "-") return;
  struct stat out {};
  if (stat(c.output.c_str(), &out) != 0) return;
  if (S_ISDIR(out.st_mode))
    throw UsageError("cannot write " + c.output + ": " + std::strerror(EISDIR));
  for (const auto& name : c.inputs) {
    struct stat in {};
    if (name != "-" && stat(name.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
      throw UsageError("the output " + c.output + " is the input " + name +
                       "; name another output");
  }
}

// The deck goes through freqan's own output file: written to a temporary file
// beside the target and renamed over it when complete, so that a failed
// write leaves any old deck as it was; a device or a pipe is written into.
void write_file(const std::string& path, const std::string& text) {
  try {
    freqan::OutputFile f(path, "the deck", nullptr);
    if (std::fwrite(text.data(), 1, text.size(), f.stream()) != text.size())
      throw freqan::UsageError("cannot write the deck " + path + ": " + std::strerror(errno));
    f.commit();
  } catch (const freqan::UsageError& e) {
    throw UsageError(e.what());
  }
}

// ---------------------------------------------------------------------------
// The run.

PlanOptions plan_options(const Config& c) {
  PlanOptions o;
  o.scale = parse_scale(c.scale);
  o.classes.ncp = c.ncp;
  o.classes.ncmi = c.ncmi;
  o.classes.ncli = c.ncli;
  o.classes.min_expected = c.min_expected;
  o.skip = parse_skip(c.skip);
  o.iwai = {lower(c.iwai_pairs) == "all" ? 1 : 0, lower(c.iwai_b) == "zero"          ? 1
                                                  : lower(c.iwai_b) == "nonpositive" ? 2
                                                                                     : 0};
  o.iprn2 = o.iprn3 = c.full ? 1 : 0;
  o.iplot = plotting_code(c.plotting);
  o.return_periods = parse_return_periods(c.return_periods);
  o.nogof = c.no_gof;
  o.nochi = c.no_chi;
  o.noks = c.no_ks;
  o.noserr = c.no_serr;
  return o;
}

std::string run_title(const Config& c, const std::vector<Series>& series) {
  std::string t = c.title;
  if (t.empty()) {
    std::vector<std::string> stems;
    for (const auto& s : series) {
      std::string stem =
          s.source == kStdinName ? "stdin" : s.source.substr(s.source.find_last_of('/') + 1);
      if (size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
        stem.resize(dot);
      if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
    }
    t = "Frequency analysis of";
    for (size_t k = 0; k < stems.size(); ++k) t += (k ? ", " : " ") + stems[k];
  }
  for (char& ch : t)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
  if (t.size() > 80) {
    size_t cut = 80;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    t.resize(cut);
  }
  return t;
}

// Each line once: a label column shared by the series of a wide file would
// otherwise repeat its warning.
void print_lines(std::FILE* err, const char* kind, const Warnings& lines) {
  for (size_t k = 0; k < lines.size(); ++k)
    if (std::find(lines.begin(), lines.begin() + k, lines[k]) == lines.begin() + k)
      std::fprintf(err, "freqan-deck: %s%s\n", kind, lines[k].c_str());
}

std::vector<Series> read_series(const Config& c, std::FILE* in, Notes& notes) {
  if (c.series.wide && c.inputs.size() > 1)
    throw UsageError("--wide reads one file, found " + std::to_string(c.inputs.size()));
  const char sep = parse_separator(c.sep);
  std::vector<Series> all;
  for (const auto& name : c.inputs) {
    const Input input = read_input(name, in);
    const CsvTable table = parse_csv(input.text, name == "-" ? kStdinName : name, sep);
    for (auto& s : extract_series(table, c.series, notes.warnings)) all.push_back(std::move(s));
  }
  if (c.set_titles.size() > all.size())
    throw UsageError("--set-title: found " + std::to_string(c.set_titles.size()) + " titles for " +
                     std::to_string(all.size()) + " data sets");
  return all;
}

RunDeck build_deck(const Config& c, PlanOptions o, const std::vector<Series>& series,
                   Notes& notes) {
  RunDeck deck;
  deck.title = run_title(c, series);
  deck.iplot = o.iplot;
  deck.nogof = c.no_gof;
  deck.noks = c.no_ks;
  deck.noserr = c.no_serr;
  deck.return_periods = o.return_periods;
  Warnings df_warnings;
  for (size_t k = 0; k < series.size(); ++k) {
    o.title = k < c.set_titles.size() ? c.set_titles[k] : std::string();
    deck.sets.push_back(plan_data_set(series[k], o, notes));
    if (auto w = degrees_of_freedom_warning(series[k], deck.sets.back(), c.min_expected))
      df_warnings.push_back(*w);
  }
  const bool none_testable = df_warnings.size() == series.size() &&
                             std::all_of(deck.sets.begin(), deck.sets.end(),
                                         [](const DataSetDeck& d) { return d.ndf[0] < 1; });
  deck.nochi = c.no_chi || none_testable;
  o.nochi = deck.nochi;
  for (size_t k = 0; k < series.size(); ++k) check_data_set(series[k], deck.sets[k], o, notes);
  if (none_testable && !c.no_chi && !c.no_gof) {
    notes.notes.push_back(
        "no data set has the classes for a chi-square test, so the deck "
        "switches the chi-square tests off (NOCHI = 1)");
  } else if (!c.no_chi && !c.no_gof) {
    for (auto& w : df_warnings) notes.warnings.push_back(w);
  }
  return deck;
}

int run_checked(const Config& c, std::FILE* in, std::FILE* out, std::FILE* err) {
  Notes notes;
  auto flush = [&] {
    print_lines(err, "warning: ", notes.warnings);
    print_lines(err, "note: ", notes.notes);
    if (c.verbose) print_lines(err, "", notes.verbose);
    notes = Notes{};
  };
  try {
    const PlanOptions options = plan_options(c);
    parse_separator(c.sep);
    refuse_input_as_output(c);
    std::vector<Series> series = read_series(c, in, notes);
    const RunDeck deck = build_deck(c, options, series, notes);
    const std::string text = write_deck(deck);
    flush();
    if (c.output == "-") {
      if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
        throw UsageError(std::string("cannot write the deck to standard output: ") +
                         std::strerror(errno));
    } else {
      write_file(c.output, text);
    }
    return kExitOk;
  } catch (const UsageError& e) {
    flush();
    std::fprintf(err, "freqan-deck: %s\n", e.what());
    return kExitUsage;
  } catch (const CsvError& e) {
    flush();
    std::fprintf(err, "freqan-deck: bad CSV: %s\n", e.what());
    return kExitCsv;
  }
}

}  // namespace

int run_program(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  Config c;
  CLI::App app{"freqan-deck: writes the freqan deck of CSV files of annual maxima", "freqan-deck"};
  define_options(app, c);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream o, x;
    const int code = app.exit(e, o, x);
    std::fputs(o.str().c_str(), out);
    std::string msg = x.str();
    if (!msg.empty()) std::fprintf(err, "freqan-deck: %s", msg.c_str());
    return code == 0 ? kExitOk : kExitUsage;
  }
  try {
    return run_checked(c, in, out, err);
  } catch (const std::exception& e) {
    std::fprintf(err, "freqan-deck: internal fault: %s\n", e.what());
    return kExitInternal;
  }
}

}  // namespace freqan::deckgen
