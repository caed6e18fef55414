// Cost of the regional analysis: a region of 100 sites of 40 years with the
// book's 500 simulated regions for H and Z (discordancy, H1 - H3, Z of the
// five candidates, the growth curve and the at-site quantiles at 36 return
// periods), on 1 thread and on the pool; and the same with the accuracy
// simulation (500 more regions, each refitted).  Wall time (UseRealTime):
// the work is on the pool's threads.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "analysis/analysis.h"
#include "laws/laws.h"
#include "regional/regional.h"

namespace {

using freqan::regional::Site;

// 100 sites of 40 GEV values (xi = 100, alpha = 30, k = -0.1), fixed seed.
const std::vector<Site>& sites() {
  static const std::vector<Site> kSites = [] {
    const freqan::laws::Law& gev = *freqan::laws::find("GEV");
    const std::vector<double> theta = {100, 30, -0.1};
    std::mt19937_64 g(2024);
    std::vector<Site> out;
    for (int i = 1; i <= 100; ++i) {
      std::vector<double> x(40);
      for (double& v : x) {
        const double u = (static_cast<double>(g() >> 11) + 0.5) * 0x1p-53;
        v = gev.quantile(theta, u, 1 - u);
      }
      std::string why;
      out.push_back(*freqan::regional::site_of(i, "site", x, why));
    }
    return out;
  }();
  return kSites;
}

std::vector<int32_t> return_periods() {
  std::vector<int32_t> t;
  for (int i = 0; i < 36; ++i) t.push_back(2 + 28 * i);
  return t;
}

void run(benchmark::State& state, bool accuracy) {
  freqan::analysis::Pool pool(static_cast<int>(state.range(0)));
  freqan::regional::Options o;
  o.nsim = 500;
  o.accuracy = accuracy;
  const std::vector<int32_t> t = return_periods();
  for (auto _ : state)
    benchmark::DoNotOptimize(freqan::regional::analyse("bench", 1, sites(), o, 20240612, t, pool));
}

void BM_Region100x40(benchmark::State& state) { run(state, false); }
void BM_Region100x40Accuracy(benchmark::State& state) { run(state, true); }

void threads(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(freqan::analysis::Pool::cores())->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Region100x40)->Apply(threads);
BENCHMARK(BM_Region100x40Accuracy)->Apply(threads);

}  // namespace
