// Results records for the companion tests: a sample (from a CSV file of
// tests/data or given directly) run through the legacy statistics and
// fits, with the legacy values copied into a DataSet as the driver records
// them.
#pragma once

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "results/results.h"
#include "run/run.h"
#include "tests/dist_fixture.h"

namespace freqan::companion_fixture {

// The real samples (copies of the shared ones, with their sources).
inline std::string data_dir() { return std::string(FREQAN_SOURCE_DIR) + "/tests/data"; }

// The `value` column of a CSV sample (header `year,value`), times `scale`,
// rounded to single precision as the deck reader stores it.
inline std::vector<float> read_sample(const std::string& path, double scale = 1) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<float> out;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    out.push_back(static_cast<float>(std::stod(line.substr(comma + 1)) * scale));
  }
  return out;
}

// The return periods of the example deck.
inline const std::vector<int32_t> kDeckPeriods = {2, 3, 5, 10, 20, 25, 30, 50, 100, 150, 200, 500};

inline results::Run run_of(const std::vector<int32_t>& periods = kDeckPeriods) {
  results::Run run;
  run.version = "test";
  run.deck = "companion fixture";
  run.title = "COMPANION FIXTURE";
  run.return_periods = periods;
  return run;
}

// The record the real collector makes of `x` after the legacy statistics
// and fits (no goodness-of-fit section): statistics, and per analysed
// distribution its parameters and quantiles (the values the report prints).
// Throws DataError where the report stops the data set.
inline results::DataSet legacy_data_set(const std::vector<float>& x,
                                        const std::vector<int32_t>& periods = kDeckPeriods,
                                        const results::Controls& controls = {},
                                        const std::string& title = "SAMPLE") {
  fixture::Fixture f;
  f.load(x);
  f.set_periods(std::vector<int>(periods.begin(), periods.end()));
  Workspace& ws = f.ws();
  std::memset(ws.DTITLE.c, ' ', kTitleLen);
  std::memcpy(ws.DTITLE.c, title.data(), std::min<size_t>(title.size(), kTitleLen));
  for (int k = 1; k <= kNumDist; ++k) ws.quant.IOPT1(k) = controls.iopt1[k - 1];
  ws.analy.IWAIB1 = controls.iwaib1;
  ws.analy.IWAIB2 = controls.iwaib2;
  ws.NOGOF = 1;
  f.analyse();
  struct Keep : results::Sink {
    void begin(const results::Run&) override {}
    void data_set(const results::Run&, const results::DataSet& ds) override { kept = ds; }
    void end(const results::Run&, bool) override {}
    results::DataSet kept;
  } keep;
  analysis::Pool pool(1);
  analysis::Pipeline pipeline({}, {}, {&keep}, pool);
  ResultsCollector collector("companion fixture", pipeline);
  collector.header(ws);
  collector.fitted(ws);
  collector.finished(ws);
  pipeline.end(true);
  return keep.kept;
}

// The companion's fit of distribution k (1..9) in a record, or nullptr.
inline const results::Fit* companion_fit(const results::DataSet& ds, int k) {
  const results::Section* s = ds.section("companion");
  return s ? results::find(s->fits, ds.distributions[k - 1].name) : nullptr;
}

}  // namespace freqan::companion_fixture
