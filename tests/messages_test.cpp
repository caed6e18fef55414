// Standard error about the data sets: the condensed line per data set, the
// closing count, --verbose and --quiet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/sinks.h"

namespace freqan {
namespace {

using Level = results::Message::Level;

// What the sink prints for the data sets, closing line included.
std::string printed(Verbosity v, const std::vector<results::DataSet>& sets) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  {
    WarningSink sink(f, v);
    const results::Run run;
    sink.begin(run);
    for (const results::DataSet& ds : sets) sink.data_set(run, ds);
    sink.end(run, true);
    sink.close();
  }
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

results::DataSet data_set(int index, std::vector<results::Message> warnings) {
  results::DataSet ds;
  ds.index = index;
  ds.title = "SITE " + std::to_string(index);
  ds.warnings = std::move(warnings);
  return ds;
}

const std::vector<results::DataSet> kSets = {
    data_set(1,
             {{Level::Warning, "warning: deck line 9: a tab", "", ""},
              {Level::Notice, "notice: ET3: chi-square test not available: ...", "ET3",
               "chi-square test not available"},
              {Level::Warning, "warning: CSL = 1 differs ...", "CSL", "lost digits (report)"},
              {Level::Warning, "warning: trend ...", "", "downward trend"},
              {Level::Warning, "warning: LPT3 quantile T=10 ...", "LPT3", "lost digits (report)"},
              {Level::Warning, "warning: LPT3 quantile T=100 ...", "LPT3", "lost digits (report)"},
              {Level::Warning, "warning: LN3: standard error not available: ...", "LN3",
               "standard error not available"},
              {Level::Warning, "warning: 1 low outlier ...", "", "1 low outlier"}}),
    data_set(2, {}),
    data_set(3, {{Level::Error, "cannot analyse data set 3 (...): no spread", "", ""}}),
};

TEST(Messages, CondensedOneLinePerDataSetWithItsFindingsInBrief) {
  // The deck's warning in full; the findings of the data set first, then a
  // law's or a statistic's, each subject once; the notice counted only; the
  // error in full, after the findings.
  EXPECT_EQ(printed(Verbosity::Condensed, kSets),
            "freqan: warning: deck line 9: a tab\n"
            "freqan: warning: data set 1 (\"SITE 1\"): downward trend; 1 low outlier; CSL, LPT3 "
            "lost digits (report); LN3 standard error not available\n"
            "freqan: cannot analyse data set 3 (...): no spread\n"
            "freqan: 3 data sets: 1 not analysed, 1 with warnings (7 lines), 1 notice; --verbose "
            "prints each in full, and the JSON keeps every detail\n");
}

TEST(Messages, VerbosePrintsEveryLineAndQuietOnlyTheErrors) {
  std::string all;
  for (const results::DataSet& ds : kSets)
    for (const results::Message& m : ds.warnings) all += "freqan: " + m.line + "\n";
  EXPECT_EQ(printed(Verbosity::Verbose, kSets), all);
  EXPECT_EQ(printed(Verbosity::Quiet, kSets),
            "freqan: cannot analyse data set 3 (...): no spread\n");
}

TEST(Messages, NothingFoundNothingSaid) {
  EXPECT_EQ(printed(Verbosity::Condensed, {data_set(1, {}), data_set(2, {})}), "");
  EXPECT_EQ(printed(Verbosity::Condensed,
                    {data_set(1, {{Level::Notice, "notice: x", "ET3", "test not available"}})}),
            "freqan: 1 data set: none with warnings, 1 notice; --verbose prints each in full, and "
            "the JSON keeps every detail\n");
}

}  // namespace
}  // namespace freqan
