// The run: the deck reader and the driver that takes every data set through
// the fixed chain of sections.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/format.h"
#include "results/results.h"
#include "run/workspace.h"

namespace freqan {

// Exit statuses of the program.
enum ExitStatus : int {
  kExitOk = 0,        // complete run
  kExitInternal = 1,  // a fault of the program itself
  kExitUsage = 2,     // bad command line, deck or report that cannot be opened
  kExitDeck = 3,      // bad deck: missing record, unreadable field, value out of range
  kExitData = 4,      // a data set that cannot be analysed
};

// Deck reader.  Each read checks the values the workspace or the later
// arithmetic cannot take before it stores anything, and throws DeckError.
void read_run_title(Workspace& ws, Deck& deck);
void echo_run_title(const Workspace& ws, Report& rep);
void read_run_controls(Workspace& ws, Deck& deck, Report& rep);
void read_data_set(Workspace& ws, Deck& deck, Report& rep);

// NBLK: the number of blocks of nine return periods.
int32_t block_count(int32_t nfreq);

// Looks at the run as it goes: after the header, after the fitting step of a
// data set (its quantile summary printed, before the goodness-of-fit section
// can change a parameter), after its last section, and when a data set cannot
// be analysed.  Observers only read the workspace.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void header(const Workspace&) {}
  virtual void fitted(const Workspace&) {}
  virtual void finished(const Workspace&) {}
  virtual void skipped(const Workspace&, const DataError&) {}
};

// The whole run over an open deck: header, every data set, closing banner.
// Errors propagate as DeckError or DataError.  With `keep_going` a data set
// that cannot be analysed ends its section with a notice line and the run
// goes on; the number of such data sets is returned.
int run_deck(Workspace& ws, Deck& deck, Report& rep, RunObserver* observer = nullptr,
             bool keep_going = false);

// Fills the results record of every data set from the workspace and hands
// it to the sinks (after `enrich`, which may add what the record alone
// yields, such as the companion fit).
class ResultsCollector : public RunObserver {
 public:
  using Enrich = std::function<void(const results::Run&, results::DataSet&)>;
  ResultsCollector(std::string deck_name, std::vector<results::Sink*> sinks, Enrich enrich = {});
  // Collects the notices of tests that could not be computed.
  void attach(Workspace& ws);
  void header(const Workspace& ws) override;
  void fitted(const Workspace& ws) override;
  void finished(const Workspace& ws) override;
  void skipped(const Workspace& ws, const DataError& e) override;
  // Closes the sinks; `complete` is false when the run stopped at an error.
  void end(bool complete);
  results::Run& run() { return run_; }

 private:
  void deliver();
  results::Run run_;
  results::DataSet ds_;
  std::vector<TestNotice> notices_;
  std::vector<results::Sink*> sinks_;
  Enrich enrich_;
  bool started_ = false;
};

// The command line.
struct Options {
  std::vector<std::string> names;  // deck, report (0 to 2; the rest asked for)
  std::string json, csv;           // empty: not written
  bool stop_on_error = false;
  bool strict = false;  // likely mistakes in the deck are deck errors
  // The companion: its table, and the bootstrap confidence limits.
  std::string companion_table;
  std::optional<double> confidence;
  int replicates = 1000;
  std::optional<uint64_t> seed;  // none: the documented default
  // Probability plots and the page.
  std::string plots_dir;
  std::string paper = "gumbel";
  std::string scale = "auto";  // auto, log, linear
  std::string plotting_position = "weibull";
  std::string band;
};

// Parses argv into `o`.  Returns -1 to go on, or the exit status when the
// program is done (--help, --version, a usage error reported on `err`).
int parse_command_line(int argc, char** argv, Options& o, std::FILE* out, std::FILE* err);

// The program: connects the channels named on the command line (or asked for
// on the console), runs the deck, prints the stop line, and turns every error
// into one "freqan: ..." line on `err` and an exit status.
int run_program(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace freqan
