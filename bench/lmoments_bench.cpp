// Cost of the method of L-moments: the analysis of a 200-value data set by
// the eleven laws (fits, L-moment ratios, 36 quantiles, K-S test with exact
// p-values), and one sample() + fit() per law, the unit of work of a
// bootstrap that refits resamples.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kolmogorov/kolmogorov.h"
#include "laws/laws.h"
#include "lmoments/lmoments.h"

namespace {

using freqan::lmoments::analyse;
using freqan::lmoments::fit;
using freqan::lmoments::laws;
using freqan::lmoments::sample;

// 200 annual maxima from a GEV (xi = 100, alpha = 30, k = -0.1), fixed seed.
const std::vector<double>& data_set() {
  static const std::vector<double> kData = [] {
    const freqan::laws::Law& gev = *freqan::laws::find("GEV");
    const std::vector<double> theta = {100, 30, -0.1};
    std::mt19937_64 g(2024);
    std::vector<double> x(200);
    for (double& v : x) {
      const double u = (static_cast<double>(g() >> 11) + 0.5) * 0x1p-53;
      v = gev.quantile(theta, u, 1 - u);
    }
    return x;
  }();
  return kData;
}

std::vector<int32_t> return_periods() {
  std::vector<int32_t> t;
  for (int i = 0; i < 36; ++i) t.push_back(2 + 28 * i);
  return t;
}

void BM_Analyse200(benchmark::State& state) {
  const std::vector<double>& x = data_set();
  const std::vector<int32_t> t = return_periods();
  for (auto _ : state) benchmark::DoNotOptimize(analyse(x, t));
}
BENCHMARK(BM_Analyse200)->Unit(benchmark::kMicrosecond);

// The part of BM_Analyse200 that is the eleven exact K-S p-values.
void BM_KsPValues200(benchmark::State& state) {
  const freqan::lmoments::Result r = analyse(data_set(), return_periods());
  for (auto _ : state)
    for (const auto& l : r.laws)
      if (l.ks_d) benchmark::DoNotOptimize(freqan::kolmogorov::p_value(200, *l.ks_d));
}
BENCHMARK(BM_KsPValues200)->Unit(benchmark::kMicrosecond);

void BM_Sample200(benchmark::State& state) {
  const std::vector<double>& x = data_set();
  for (auto _ : state) benchmark::DoNotOptimize(sample(x));
}
BENCHMARK(BM_Sample200)->Unit(benchmark::kMicrosecond);

// sample() + fit() of one law on a bootstrap resample (drawn outside the
// timed part, a new one each iteration from a pool).
void BM_SampleAndFit(benchmark::State& state) {
  const freqan::laws::Law& law = *laws()[state.range(0)];
  state.SetLabel(std::string(law.name));
  const std::vector<double>& x = data_set();
  std::mt19937_64 g(7);
  std::vector<std::vector<double>> pool(64, std::vector<double>(x.size()));
  for (auto& r : pool)
    for (double& v : r) v = x[g() % x.size()];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fit(law, sample(pool[i])));
    if (++i == pool.size()) i = 0;
  }
}
BENCHMARK(BM_SampleAndFit)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

}  // namespace
