// Results records for the companion tests: a sample (from a CSV file of
// tests/data or given directly) run through the legacy statistics and
// fits, with the legacy values copied into a DataSet as the driver records
// them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "results/results.h"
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

// The legacy record of `x`: statistics, and per analysed distribution its
// parameters and quantiles (the values the report prints).
inline results::DataSet legacy_data_set(const std::vector<float>& x,
                                        const std::vector<int32_t>& periods = kDeckPeriods,
                                        const results::Controls& controls = {},
                                        const std::string& title = "SAMPLE") {
  fixture::Fixture f;
  f.load(x);
  f.set_periods(std::vector<int>(periods.begin(), periods.end()));
  Workspace& ws = f.ws();
  for (int k = 1; k <= kNumDist; ++k) ws.quant.IOPT1(k) = controls.iopt1[k - 1];
  ws.analy.IWAIB1 = controls.iwaib1;
  ws.analy.IWAIB2 = controls.iwaib2;
  f.analyse();
  const Param& p = ws.param;
  const Analy& a = ws.analy;
  const Quant& q = ws.quant;
  results::DataSet ds;
  ds.index = 1;
  ds.title = title;
  ds.n = static_cast<int>(x.size());
  ds.controls = controls;
  ds.values = x;
  ds.statistics = {{"SM1", p.SM1},   {"SD1", p.SD1},   {"SD2", p.SD2}, {"CSX", p.CSX},
                   {"SM4", p.SM4},   {"SLD2", p.SLD2}, {"CSL", p.CSL}, {"TX", a.TX},
                   {"TX2", a.TX2},   {"TX3", a.TX3},   {"TLX", a.TLX}, {"TLX2", a.TLX2},
                   {"TLX3", a.TLX3}, {"XM2", a.XM2},   {"XM3", a.XM3}, {"LXM2", a.LXM2},
                   {"LXM3", a.LXM3}};
  const std::vector<results::Named> params[kNumDist] = {
      {{"SM1", p.SM1}, {"SD2", p.SD2}},
      {{"SM4", p.SM4}, {"SLD2", p.SLD2}},
      {{"DLAM1", p.DLAM1}, {"SDA2", p.SDA2}, {"A", p.A}, {"AOR", a.AOR}},
      {{"LOG(XO+B)", p.LOGXOB}, {"RAIW", p.RAIW}, {"B", p.B}, {"BOR", a.BOR}},
      {{"XO", q.XO}, {"RAGU", q.RAGU}, {"YM", q.YM}, {"SY", q.SY}},
      {{"SM1", p.SM1}, {"SD2", p.SD2}},
      {{"SM1", p.SM1}, {"SD2", p.SD2}, {"CSX", p.CSX}},
      {{"SM4", p.SM4}, {"SLD2", p.SLD2}, {"CSL", p.CSL}},
      {{"SM1", p.SM1},
       {"SD2", p.SD2},
       {"CSX", p.CSX},
       {"ALPHA", q.ALPHA},
       {"BALP", q.BALP},
       {"AALP", q.AALP}}};
  const Table<float, kMaxFreq>* factors[kNumDist] = {&ws.KZ1, &ws.KZ1, &ws.KZ1, &q.KZ4, &q.KZ5,
                                                     &q.KZ6,  &q.KZ7,  &q.KZ8,  &q.KZ9};
  const Table<float, kMaxFreq>* values[kNumDist] = {&q.XP1, &q.XP2, &q.XP3, &q.XP4, &q.XP5,
                                                    &q.XP6, &q.XP7, &q.XP8, &q.XP9};
  for (int k = 1; k <= kNumDist; ++k) {
    results::Distribution& d = ds.distributions[k - 1];
    d.k = k;
    d.name = results::kDistNames[k - 1];
    d.analysed = controls.iopt1[k - 1] != 1;
    if (!d.analysed) continue;
    d.parameters = params[k - 1];
    d.fitted = !(k == 9 && p.CSXOUT == 1.0f);
    if (!d.fitted) {
      d.parameters.resize(3);  // the moments; ET3's own parameters were not computed
      d.notices.push_back("not fitted: the skewness lies outside the range of the method");
      continue;
    }
    for (int i = 1; i <= ws.NFREQ; ++i)
      d.quantiles.push_back({ws.FREQ(i), (*factors[k - 1])(i), (*values[k - 1])(i), {}});
  }
  return ds;
}

}  // namespace freqan::companion_fixture
