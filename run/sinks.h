// The program's outputs beside the report, as sinks of the results records
// (internal to the run library).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "plots/plots.h"
#include "results/results.h"
#include "run/claims.h"
#include "run/run.h"

namespace freqan {

// The warning lines of every record, on standard error, in deck order.
class WarningSink : public results::Sink {
 public:
  WarningSink(std::FILE* err, Verbosity v) : err_(err), verbosity_(v) {}
  void begin(const results::Run&) override {}
  void data_set(const results::Run&, const results::DataSet& ds) override;
  void end(const results::Run&, bool) override {}
  // The closing line of the condensed form, when a data set had a warning or
  // a notice.
  void close();

 private:
  std::FILE* err_;
  Verbosity verbosity_;
  int data_sets_ = 0, errors_ = 0, with_warnings_ = 0, warnings_ = 0, notices_ = 0;
};

// The plain-text table of legacy against companion values.
std::unique_ptr<results::Sink> companion_table_sink(ByteSink& out);

// The plots: three SVGs per data set (the probability plot, the overview's
// panel, the series with the screening), skipped data sets too, written as
// soon as the data set is delivered, and at the end the L-moment ratio
// diagram of the run (with --lmoments), each region's ratio diagram and
// growth curve (with --region) and the page, into a
// temporary folder on the plots folder's file system; add_to() moves them in.  Every plot file is
// claimed before it is written.  `json` and `csv` name the other outputs of the run (for links),
// empty when not written.
class PlotsSink : public results::Sink {
 public:
  PlotsSink(std::string dir, plots::Options options, const std::string& json,
            const std::string& csv, Claims& claims);
  ~PlotsSink() override;
  void begin(const results::Run& run) override;
  // Renders the data set's pictures and page section on the analyses'
  // thread, kept until data_set() writes them.
  void prepare(const results::Run& run, const results::DataSet& ds) override;
  void data_set(const results::Run& run, const results::DataSet& ds) override;
  void end(const results::Run& run, bool complete) override;
  // The moves of the plots into their folder, as steps of `c`.
  void add_to(Commit& c);

 private:
  // A data set's three pictures and its entry of the page.
  struct Rendered {
    std::string plot, panel, series;
    std::vector<family::Figure> figures;  // the families' own, of every section
    plots::Entry entry;
  };
  Rendered render(const results::Run& run, const results::DataSet& ds) const;
  std::string link_to(const std::string& name) const;
  // Claims the file, adds it to the folder and sets `p` to it.
  void write(plots::Picture& p, const std::string& file, const std::string& svg);
  std::string dir_;
  plots::Options options_;
  std::string json_, csv_;
  Claims& claims_;
  std::unique_ptr<TempFolder> folder_;
  // The entries of the page without their sections, which wait on disk
  // (some 50 KB a data set) until the page is written.
  std::vector<plots::Entry> entries_;
  std::unique_ptr<class SectionFile> sections_;
  results::Ahead<Rendered> ahead_;
};

}  // namespace freqan
