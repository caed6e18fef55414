// Pieces shared by the sources of the regional analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "laws/laws.h"
#include "lmoments/lmoments.h"
#include "regional/regional.h"

namespace freqan::regional {

// Uniforms in (0, 1) from the raw output of std::mt19937_64 (fixed by the
// standard): u = ((x >> 11) + 1/2) 2^-53 and its complement from ~x, both
// exact, so that upper-tail quantiles keep their digits.
class Stream {
 public:
  explicit Stream(uint64_t seed) : engine_(seed) {}
  laws::Prob next() {
    const uint64_t x = engine_();
    return {(static_cast<double>(x >> 11) + 0.5) * 0x1p-53,
            (static_cast<double>(~x >> 11) + 0.5) * 0x1p-53};
  }

 private:
  std::mt19937_64 engine_;
};

// Fills x[i] (already sized n_i) with the simulated values of each site;
// `models` has one model per site or one for all.
void fill_region(std::span<const Model> models, std::optional<double> r, uint64_t seed,
                 std::vector<std::vector<double>>& x);

// The simulated sites of one region (index = position, mean = l1); false
// when a simulated sample has no L-moment ratios (a tie of every value).
bool simulated_sites(const std::vector<std::vector<double>>& x, std::vector<Site>& sites);

// The L-moment fit with l1 = 1 of the regional ratios.
lmoments::Fit fit_ratios(const laws::Law& law, const Ratios& r, double t);

// The laws of the goodness-of-fit measure, in the book's order.
inline constexpr std::string_view kCandidates[5] = {"GLO", "GEV", "GNO", "PE3", "GPA"};

// Mean and standard deviation (divisor m - 1) of values, two passes.
struct Moments {
  double mean = 0, sd = 0;
};
Moments mean_sd(std::span<const double> v);

std::string format(const char* pattern, double a, double b = 0, double c = 0);

// The homogeneous regions of the H and Z measures (sec. 4.3.3): the
// dispersions and the regional average t4 of every usable simulated region,
// in index order, and the V1^2 mean the accuracy model needs.
struct Homogeneous {
  std::vector<Dispersion> v;
  std::vector<double> t4;
  int failed = 0;
};
Homogeneous simulate_homogeneous(const Model& model, std::span<const Site> sites,
                                 std::optional<double> r, uint64_t seed, int region, int nsim,
                                 analysis::Pool& pool);

// Adds the RMSE and the 90% error bounds to the region's growth curve and
// at-site quantiles (sec. 6.4), from simulated regions of the shrunk
// at-site L-CVs (see regional.h); `v1_squared` is the mean V1^2 of the
// homogeneous simulations (nullopt: none, c = 0).
void add_accuracy(Region& region, std::optional<double> v1_squared, const Options& options,
                  uint64_t seed, std::span<const int32_t> return_periods, analysis::Pool& pool);

// The probabilities F = 1 - 1/T of the return periods; nullopt for T < 1,
// which has none.
std::vector<std::optional<laws::Prob>> probabilities(const laws::Law& law,
                                                     std::span<const int32_t> return_periods);

}  // namespace freqan::regional
