// Cost of the goodness of fit that allows for the fit: the bootstrap p-values
// (B = 1000, each replicate n draws, a refit by L-moments and the three
// statistics) of one 100-value data set, per law of L-moment practice, on one
// thread; and the statistics alone (the cost a run without bootstrap adds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "fitcheck/fitcheck.h"
#include "laws/laws.h"
#include "lmoments/lmoments.h"
#include "resample/resample.h"

namespace {

namespace fc = freqan::fitcheck;

// 100 annual maxima from a GEV (xi = 100, alpha = 30, k = -0.1), fixed stream.
const std::vector<double>& data_set() {
  static const std::vector<double> kData = [] {
    const freqan::laws::Law& gev = *freqan::laws::find("GEV");
    const std::vector<double> theta = {100, 30, -0.1};
    freqan::resample::Uniform u(2024);
    std::vector<double> x(100);
    for (double& v : x) {
      const freqan::laws::Prob p = u.next();
      v = gev.quantile(theta, p.p, p.q);
    }
    return x;
  }();
  return kData;
}

fc::Refit refit_of(const freqan::laws::Law& law) {
  return [&law](std::span<const double> x, std::span<double> theta, std::string& why) {
    const freqan::lmoments::Fit f = freqan::lmoments::fit(law, freqan::lmoments::sample(x));
    if (!f.fitted) {
      why = f.notice;
      return false;
    }
    std::copy_n(f.theta.begin(), theta.size(), theta.begin());
    return true;
  };
}

void run(benchmark::State& state, fc::Method method, int replicates) {
  const freqan::laws::Law& law = *freqan::lmoments::laws()[static_cast<size_t>(state.range(0))];
  const fc::Refit refit = refit_of(law);
  const freqan::lmoments::Fit f = freqan::lmoments::fit(law, freqan::lmoments::sample(data_set()));
  if (!f.fitted) {
    state.SkipWithError("the law does not fit the data set");
    return;
  }
  const fc::Model m = fc::model(law);
  for (auto _ : state)
    benchmark::DoNotOptimize(fc::check(m, f.params(), data_set(), refit,
                                       {.method = method, .replicates = replicates, .stream = 1}));
  state.SetLabel(std::string(law.name));
}

void BM_Bootstrap100(benchmark::State& state) { run(state, fc::Method::Bootstrap, 1000); }
BENCHMARK(BM_Bootstrap100)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

void BM_Statistics100(benchmark::State& state) { run(state, fc::Method::None, 0); }
BENCHMARK(BM_Statistics100)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

}  // namespace
