// The command line: the two channel names and the options, parsed by CLI11.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "analysis/analysis.h"
#include "laws/laws.h"
#include "plots/plots.h"
#include "run/run.h"

namespace freqan {
namespace {

const char* const kDescription =
    "freqan: frequency analysis of extreme-value samples.\n"
    "Reads the input deck DECK and writes the fixed-layout report to REPORT (CR LF line ends).\n";

const char* const kFooter =
    "Names:\n"
    "  DECK and REPORT may also be given as one argument separated by a comma\n"
    "  (deck.txt,report.txt); a missing name is asked for on the console.  USER or\n"
    "  CON names the console (standard input for the deck, standard output for the\n"
    "  report, carriage-control layout); ERR names standard error; \"-\" is standard\n"
    "  input for the deck and standard output for the report (file layout).  An\n"
    "  output that is the deck itself, or two outputs that are one file, are refused.\n"
    "  Every output file is written beside its name and replaces it only when it is\n"
    "  complete.\n"
    "\n"
    "Exit status:\n"
    "  0  complete run\n"
    "  1  internal fault of the program\n"
    "  2  bad command line, a deck that cannot be opened, an output that cannot be\n"
    "     created or is refused\n"
    "  3  bad deck (the run stops there; the report keeps what was printed)\n"
    "  4  one or more data sets could not be analysed (they are skipped; with\n"
    "     --stop-on-error the run stops at the first)\n";

// What is wrong with the values of the options, or "".
std::string check_options(const Options& o) {
  analysis::Settings s;
  s.confidence = o.confidence;
  s.replicates = o.replicates;
  if (std::string why = analysis::check(s); !why.empty()) return why;
  if (!plots::paper_by_name(o.paper))
    return "--paper: unknown paper \"" + o.paper + "\" (gumbel or normal)";
  if (!plots::plotting_position_by_name(o.plotting_position))
    return "--plotting-position: unknown formula \"" + o.plotting_position +
           "\" (weibull, california, hazen or tukey)";
  if (!o.band.empty() && !laws::method_by_name(o.band))
    return "--band: unknown distribution \"" + o.band + "\" (" +
           std::string(laws::method_names_text()) + ")";
  if (!o.band.empty() && !o.confidence) return "--band needs --confidence";
  if (!o.band.empty() && o.plots_dir.empty()) return "--band needs --plots";
  return "";
}

// The usage line names the two channels as users know them.
class Formatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: freqan [OPTIONS] DECK REPORT\n";
  }
};

}  // namespace

int parse_command_line(int argc, char** argv, Options& o, std::FILE* out, std::FILE* err) {
  CLI::App app{kDescription, "freqan"};
  app.footer(kFooter);
  auto formatter = std::make_shared<Formatter>();
  formatter->column_width(30);
  app.formatter(formatter);
  std::vector<std::string> args;
  app.add_option("names", args, "the deck, then the report (DECK REPORT or DECK,REPORT)")
      ->type_name("");
  app.add_option("--json", o.json,
                 "write the results as one JSON document to FILE ('-': standard output)")
      ->type_name("FILE");
  app.add_option("--csv", o.csv,
                 "write the quantiles as CSV (one row per data set, distribution and return "
                 "period) to FILE ('-': standard output)")
      ->type_name("FILE");
  app.add_flag("--stop-on-error", o.stop_on_error,
               "stop the run at the first data set that cannot be analysed (status 4)");
  app.add_flag("--strict", o.strict,
               "treat likely mistakes in the deck (a decimal comma, a tab, a byte-order mark, "
               "values without a decimal point) as deck errors (status 3) instead of warnings");
  app.add_option("--companion", o.companion_table,
                 "write a plain-text table of the report's values beside their double-precision "
                 "companion values to FILE ('-': standard output)")
      ->type_name("FILE");
  app.add_option("--confidence", o.confidence,
                 "compute confidence limits of the quantiles at LEVEL (e.g. 0.9) by a parametric "
                 "bootstrap of the companion fit; they go to the JSON, CSV and plots")
      ->type_name("LEVEL");
  app.add_option("--replicates", o.replicates, "bootstrap replicates (default 1000)")
      ->type_name("B");
  app.add_option("--seed", o.seed, "seed of the bootstrap (default 20240612)")->type_name("S");
  app.add_option("--threads", o.threads,
                 "threads for the analyses beside the report (default: one per core; 1: all "
                 "in sequence); every output is the same whatever the number")
      ->check(CLI::Range(1, 1024))
      ->type_name("N");
  app.add_option("--plots", o.plots_dir,
                 "write one SVG probability plot per data set (NNN.svg) and index.html to the "
                 "folder DIR (made when missing)")
      ->type_name("DIR");
  app.add_option("--paper", o.paper,
                 "horizontal axis of the plots: gumbel (reduced variate, the default) or normal")
      ->type_name("NAME");
  app.add_flag_callback(
      "--log-scale", [&o] { o.scale = "log"; },
      "logarithmic value axis (default: logarithmic when the largest "
      "observation is at least ten times the smallest)");
  app.add_flag_callback(
      "--linear-scale", [&o] { o.scale = "linear"; }, "linear value axis");
  app.add_option("--plotting-position", o.plotting_position,
                 "plotting position of the observations in the plots: weibull i/(n+1) (the "
                 "default), california i/n, hazen (2i-1)/2n or tukey (3i-1)/(3n+1)")
      ->type_name("NAME");
  app.add_option("--band", o.band,
                 "draw the confidence band of distribution NAME (e.g. LPT3) in the plots; needs "
                 "--confidence")
      ->type_name("NAME");
  app.set_version_flag("--version", std::string("freqan ") + FREQAN_VERSION,
                       "show the version and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "freqan %s\n", FREQAN_VERSION);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    std::fprintf(err, "freqan: %s (see freqan --help)\n", e.what());
    return kExitUsage;
  }
  if (std::string why = check_options(o); !why.empty()) {
    std::fprintf(err, "freqan: %s (see freqan --help)\n", why.c_str());
    return kExitUsage;
  }
  for (const std::string& a : args)
    for (std::string& n : split_names(a)) o.names.push_back(std::move(n));
  // "-" stands for a standard stream; split_names keeps it as a name.
  if (o.names.size() > 2) {
    std::fprintf(err, "freqan: too many names on the command line (%zu); expected DECK REPORT\n",
                 o.names.size());
    return kExitUsage;
  }
  return -1;
}

}  // namespace freqan
