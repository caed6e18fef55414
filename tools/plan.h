// From a series to the records of its data set: scale, layout, classes,
// limits, title; the analysis run in-process to check them.
#pragma once

#include <optional>
#include <string>

#include "tools/deckgen.h"

namespace freqan::deckgen {

struct PlanOptions {
  std::optional<int> scale;  // power of ten; empty: chosen
  ClassRequest classes;
  std::array<int, kNumDist> skip{};
  std::array<int, 2> iwai{};
  int iprn2 = 0, iprn3 = 0;
  std::string title;  // empty: from the file and column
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
                                                      double rule);

// "x100" style text of a power of ten: "100", "0.01".
std::string power_text(int k);

// Name of a series in messages: nile.csv column 2 ("value").
std::string series_name(const Series& s);

}  // namespace freqan::deckgen
