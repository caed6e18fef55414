// A law whose parameters follow a covariate: the parameters at the origin
// are the fit's own, a location moves by its slope per unit, a scale on the
// log scale (doubling after ln 2 / beta), and the quantile at t is the
// law's quantile with the parameters at t.
#include "laws/varying.h"

#include <gtest/gtest.h>

#include <cmath>

namespace freqan::laws {
namespace {

TEST(Varying, ParametersFollowTheCovariateOnTheirLinkScale) {
  const Law* gev = find("GEV");
  ASSERT_NE(gev, nullptr);
  const Varying v{gev, {100.0, 20.0, 0.1}, {0.5, std::log(2.0) / 50.0, 0.0},
                  {Link::Identity, Link::Log, Link::Identity}, 1980.0};
  EXPECT_EQ(v.at(1980.0), (std::vector<double>{100.0, 20.0, 0.1}));
  const std::vector<double> later = v.at(2030.0);
  EXPECT_DOUBLE_EQ(later[0], 125.0);
  EXPECT_DOUBLE_EQ(later[1], 40.0);
  EXPECT_EQ(later[2], 0.1);
  const std::vector<double> at2030 = v.at(2030.0);
  EXPECT_EQ(v.quantile(2030.0, 0.99, 0.01), gev->quantile(at2030, 0.99, 0.01));
  EXPECT_EQ(v.cdf(2030.0, 200.0), gev->cdf(at2030, 200.0));
  // Without slopes the law does not vary.
  const Varying still{gev, {100.0, 20.0, 0.1}, {}, {}, 0.0};
  EXPECT_EQ(still.at(-1e6), still.theta);
}

}  // namespace
}  // namespace freqan::laws
