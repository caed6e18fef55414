// Cost of the Bulletin 17C fit: analyse() of synthetic sites of 100 annual
// peaks (log-Pearson III, log-mean 3, log-sd 0.3, skew 0.2, one seed per
// site), with the multiple Grubbs-Beck test, the EMA fits and the quantile
// variances and 90% limits at the fifteen AEPs; one site, a site with 30
// historical years below a threshold and 3 historical peaks above it, and
// the 1,000 sites of the budget (under 2 s on 15 cores) on one
// thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ema/ema.h"
#include "ema/pearson3.h"

namespace {

namespace em = freqan::ema;

em::Input site(unsigned seed, bool historical) {
  std::mt19937_64 g(seed);
  const em::P3 law{3, 0.09, 0.2};
  em::Input in;
  for (int t = 0; t < 100; ++t) {
    const double u = (static_cast<double>(g() >> 11) + 0.5) * 0x1p-53;
    const double q = std::pow(10.0, em::p3_quantile(law, u, 1 - u));
    in.years.push_back({1920 + t, q, q, em::Kind::systematic});
  }
  if (historical) {
    // 1887-1919 known below 10^3.8, with three peaks above it.
    in.thresholds.push_back({1887, 1919, std::pow(10.0, 3.8), em::kInfinity});
    for (int t : {1890, 1903, 1911}) {
      const double q = std::pow(10.0, 3.85 + 0.05 * (t % 7));
      in.years.push_back({t, q, q, em::Kind::historical});
    }
  }
  return in;
}

void BM_EmaSite(benchmark::State& state) {
  const em::Input in = site(1, state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(em::analyse(in));
}
BENCHMARK(BM_EmaSite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Ema1000Sites(benchmark::State& state) {
  std::vector<em::Input> sites;
  for (unsigned s = 0; s < 1000; ++s) sites.push_back(site(s, false));
  for (auto _ : state)
    for (const em::Input& in : sites) benchmark::DoNotOptimize(em::analyse(in));
}
BENCHMARK(BM_Ema1000Sites)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
