// The maximum-likelihood fits of a 200-value data set with profile limits for
// 36 return periods: the three fits together (what the program runs per data
// set), and each law alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "likelihood/likelihood.h"

namespace {

namespace ml = freqan::likelihood;

// A GEV sample by inversion, from a seeded generator's raw 64-bit output.
std::vector<double> gev_sample(int n, double mu, double sigma, double xi, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<double> x(n);
  for (double& v : x) {
    const double u = ((gen() >> 11) + 0.5) * 0x1p-53;
    const double y = -std::log(u);
    v = mu + sigma * std::expm1(-xi * std::log(y)) / xi;
  }
  return x;
}

const std::vector<int32_t>& return_periods() {
  static const std::vector<int32_t> t{
      2,  3,  4,  5,  6,  7,   8,   9,   10,  12,  15,  20,  25,  30,  35,  40,   45,   50,
      60, 70, 75, 80, 90, 100, 120, 150, 175, 200, 250, 300, 400, 500, 700, 1000, 2000, 5000};
  return t;
}

// Flood peaks of a river with a moderately heavy tail (xi = 0.1), and a
// heavier one (xi = 0.3).
void BM_Analyse(benchmark::State& state) {
  const auto x = gev_sample(200, 350, 120, state.range(0) / 10.0, 11);
  for (auto _ : state) benchmark::DoNotOptimize(ml::analyse(x, return_periods(), 0.95));
}
BENCHMARK(BM_Analyse)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Fit(benchmark::State& state) {
  const auto x = gev_sample(200, 350, 120, 0.1, 11);
  const freqan::laws::Law& law = *ml::default_laws()[state.range(0)];
  state.SetLabel(std::string(law.name));
  for (auto _ : state) benchmark::DoNotOptimize(ml::fit(law, x, return_periods(), 0.95));
}
BENCHMARK(BM_Fit)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The fit alone, without return levels.
void BM_FitOnly(benchmark::State& state) {
  const auto x = gev_sample(200, 350, 120, 0.1, 11);
  const freqan::laws::Law& law = *ml::default_laws()[state.range(0)];
  state.SetLabel(std::string(law.name));
  for (auto _ : state) benchmark::DoNotOptimize(ml::fit(law, x, {}, 0.95));
}
BENCHMARK(BM_FitOnly)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
