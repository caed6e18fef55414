// Cost of the screening of one data set: screen() of n lognormal values,
// nearly all of it the n/2 multiple Grubbs-Beck p-values, and one p-value
// alone (the smallest and the median k of 200 values), beside the reference
// integration of the same p-value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "laws/special.h"
#include "screening/internal.h"
#include "screening/screening.h"

namespace {

namespace sc = freqan::screening;

// n annual maxima, lognormal (log-mean 5, log-sd 0.5), fixed seed.
std::vector<double> data_set(int n) {
  std::mt19937_64 g(2024);
  std::vector<double> x(n);
  for (double& v : x) {
    const double u = (static_cast<double>(g() >> 11) + 0.5) * 0x1p-53;
    v = std::exp(5 + 0.5 * freqan::laws::normal_quantile(u, 1 - u));
  }
  return x;
}

void BM_Screen(benchmark::State& state) {
  const std::vector<double> x = data_set(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(sc::screen(x, {}));
}
BENCHMARK(BM_Screen)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// One p-value of 200 values at eta = -3 (k = 1) and -0.8 (k = 100), typical
// values there.
void BM_PValue200(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const double eta = k == 1 ? -3.0 : -0.8;
  for (auto _ : state) benchmark::DoNotOptimize(sc::mgb_p_value(200, k, eta));
}
BENCHMARK(BM_PValue200)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same by the reference integration, side by side: the ratio is the
// speed-up of the tabulated quadrature.
void BM_PValue200Reference(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const double eta = k == 1 ? -3.0 : -0.8;
  for (auto _ : state) benchmark::DoNotOptimize(sc::mgb_p_value_reference(200, k, eta));
}
BENCHMARK(BM_PValue200Reference)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
