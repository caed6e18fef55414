// The non-stationary fits: three models (the stationary GEV, the GEV with
// the location linear in time, and with the log of the scale too), each
// with profile-likelihood limits at 36 return periods and three years, for
// 1,000 data sets of 100 values, on one thread; and one data set alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nonstationary/nonstationary.h"

namespace {

namespace ns = freqan::nonstationary;

// Annual maxima 1921-2020 of a GEV whose location rises by 0.5 a year
// (scale 120, xi = 0.1), by inversion from a seeded generator's raw output.
std::vector<double> trend_sample(uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<double> x(100);
  for (size_t i = 0; i < x.size(); ++i) {
    const double u = ((gen() >> 11) + 0.5) * 0x1p-53;
    const double y = -std::log(u);
    x[i] = 350 + 0.5 * (static_cast<double>(i) - 49.5) + 120 * std::expm1(-0.1 * std::log(y)) / 0.1;
  }
  return x;
}

const std::vector<double>& years() {
  static const std::vector<double> y = [] {
    std::vector<double> v;
    for (int i = 0; i < 100; ++i) v.push_back(1921 + i);
    return v;
  }();
  return y;
}

ns::Input input(const std::vector<double>& x) {
  static const std::vector<int32_t> periods{
      2,  3,  4,  5,  6,  7,   8,   9,   10,  12,  15,  20,  25,  30,  35,  40,   45,   50,
      60, 70, 75, 80, 90, 100, 120, 150, 175, 200, 250, 300, 400, 500, 700, 1000, 2000, 5000};
  ns::Input in;
  in.values = x;
  in.years = years();
  in.laws = {ns::Law::GEV};
  in.trend = ns::Trend::LocationScale;
  in.return_periods = periods;
  in.at_years = {1921, 2020, 2050};
  in.return_levels_of_every_model = true;
  in.design_life = ns::DesignLife{2030, 2079, std::nullopt};
  return in;
}

void BM_OneDataSet(benchmark::State& state) {
  const auto x = trend_sample(1);
  const ns::Input in = input(x);
  for (auto _ : state) benchmark::DoNotOptimize(ns::analyse(in));
}
BENCHMARK(BM_OneDataSet)->Unit(benchmark::kMillisecond);

void BM_ThousandDataSets(benchmark::State& state) {
  std::vector<std::vector<double>> sets;
  for (uint64_t s = 0; s < 1000; ++s) sets.push_back(trend_sample(1000 + s));
  int64_t missing = 0;
  for (auto _ : state) {
    for (const auto& x : sets) {
      const ns::Result r = ns::analyse(input(x));
      for (const ns::Model& m : r.models)
        for (const ns::ReturnLevel& l : m.return_levels) missing += !l.lower + !l.upper;
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["missing_limits"] = static_cast<double>(missing);
}
BENCHMARK(BM_ThousandDataSets)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
