// From a series to the records of its data set: scale, layout, classes,
// limits, title; the analysis run in-process to check them.
#pragma once

#include <optional>
#include <string>

#include "tools/deckgen.h"

namespace freqan::deckgen {

// The powers of ten a scale may take: values of 1E11 fit four-digit class
// bounds at the one end, values of 0.001 at the other.
inline constexpr int kLowestScale = -9, kHighestScale = 6;

struct PlanOptions {
  std::optional<int> scale;  // power of ten; empty: chosen
  std::string unit;          // --unit, recorded in the title; empty: none
  ClassRequest classes;
  std::array<int, kNumDist> skip{};
  std::array<int, 2> iwai{};
  int iprn2 = 0, iprn3 = 0;
  std::string title;  // --set-title; empty: from the file and column
  int iplot = 2;
  int nogof = 0, nochi = 0, noks = 0, noserr = 0;
  std::vector<int> return_periods;
};

struct Notes {
  Warnings warnings;  // printed as "warning:"
  Warnings notes;     // printed as "note:"
  Warnings verbose;   // printed with --verbose
};

// The data set of one series; throws CsvError for values no field holds.
DataSetDeck plan_data_set(const Series& s, const PlanOptions& o, Notes& notes);

// The classes inside the supports of the fitted distributions: every
// support is kept unless keeping them all leaves fewer classes than five (or
// than the sample allows without them); then the supports that cost the most
// classes are given up one by one, into `dropped`.
ClassLayout classes_within_supports(NormalFit f, int n, const ClassRequest& rq,
                                    std::vector<Support> active, std::vector<Support>& dropped);

// Runs the analysis on the data set as the deck will hold it (with the run
// controls of `o`) and passes its warnings on.
void check_data_set(const Series& s, const DataSetDeck& d, const PlanOptions& o, Notes& notes);

// A warning when the classes leave a chi-square group without degrees of
// freedom.
std::optional<std::string> degrees_of_freedom_warning(const Series& s, const DataSetDeck& d,
                                                      const ClassRequest& rq);

// "x100" style text of a power of ten: "100", "0.01".
std::string power_text(int k);

// The note freqan reads at the end of a data-set title: " (values x100)",
// " (unit m)", " (unit m, values x0.1)"; empty for neither.
std::string title_suffix(int scale, const std::string& unit);

// The name of a file without its folder and extension ("stdin" for
// standard input), for titles.
std::string file_stem(const std::string& source);

// The warning for a title cut to fit the deck: `what` names the title
// ("--title", "the run title from the file names", ...); `kept_for` is the
// suffix kept in the remaining columns.
std::string cut_title_warning(const std::string& what, const FieldText& t,
                              const std::string& kept_for = "");

// Name of a series in messages: nile.csv column 2 ("value").
std::string series_name(const Series& s);

}  // namespace freqan::deckgen
