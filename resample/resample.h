// The parametric bootstrap engine shared by the method families: uniform
// streams, the seed of each stream, percentile limits.
//
// Reproducible by construction: std::mt19937_64 (whose output sequence the
// C++ standard fixes), its raw 64-bit output turned into uniforms by this
// library's own step, never by the standard library's distributions (which
// differ between implementations).  Every stream is derived from the run's
// seed, the data set and the method alone, never from a thread or the order
// in which work completes, so results do not depend on the number of threads,
// and two data sets of the same size do not share their Monte-Carlo error.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "laws/laws.h"

namespace freqan::resample {

// A uniform variate in (0, 1) and its complement, both exact: the top 52 bits
// k of one output give u = (k + 1/2) 2^-52.
class Uniform {
 public:
  explicit Uniform(uint64_t seed) : engine_(seed) {}
  laws::Prob next() {
    const double u = (static_cast<double>(engine_() >> 12) + 0.5) * 0x1p-52;
    return {u, 1 - u};
  }

 private:
  std::mt19937_64 engine_;
};

// The seed of the stream of `method` ("companion LN3", "lmoments GEV", ...)
// for data set `data_set` of a run seeded with `seed` (splitmix64 steps over
// the three; the method's name hashed by FNV-1a).
uint64_t stream_seed(uint64_t seed, int data_set, std::string_view method);

// The percentile at probability a (0..1) of sorted values: linear
// interpolation between order statistics at position a * (B - 1).
double percentile(std::span<const double> sorted, double a);

// Percentile limits of quantiles from `replicates` samples of size n.
struct Limits {
  std::vector<double> lower, upper;  // one per probability; empty when not given
  int replicates = 0, failed = 0;
  std::string notice;  // why limits are missing, or how many refits failed
};

// Draws one variate of the fitted law from the stream.
using Draw = std::function<double(Uniform&)>;
// Refits a resample and puts its quantiles at the probabilities into `out`;
// false, with `why`, when the refit fails (a domain case of the method).
using Refit =
    std::function<bool(std::span<const double> sample, std::span<double> out, std::string& why)>;

// The bootstrap: for each replicate, n draws then a refit.  No limits are
// given when more than (1 - level)/2 of the refits fail (one tail's share),
// or fewer than two succeed.
Limits bootstrap(int n, size_t quantiles, double level, int replicates, uint64_t stream,
                 const Draw& draw, const Refit& refit);

}  // namespace freqan::resample
