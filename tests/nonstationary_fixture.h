// Real samples with the maxima of an established extreme-value library's
// non-stationary GEV fits, for the agreement tests of nonstationary/.
//
// Origin of the references: R 4.2.2 Patched (2022-11-10 r83330), package evd
// 2.3.6.1 (Debian r-base-core, r-cran-evd), every call with
// control = list(reltol = 1e-15, maxit = 20000) and t = year - mean(year):
//   GEV                 fgev(x)
//   GUM                 fgev(x, shape = 0)
//   GEV location        fgev(x, nsloc = data.frame(t = t))
//   GUM location        fgev(x, nsloc = data.frame(t = t), shape = 0)
//   GEV location,scale  (evd has no non-stationary scale) optim of
//                       -sum(dgev(x, mu0 + mu1 t, exp(s0 + s1 t), xi, log = TRUE)),
//                       BFGS, then Nelder-Mead, then BFGS, reltol 1e-15,
//                       parscale |start| + 0.01, started from the GEV
//                       location fit; sigma0 = exp(s0);
//   GUM location,scale  the same with shape = 0, started from the GUM
//                       location fit.
// On the Nile, fgev's BFGS for the GEV location stops short of the maximum
// (2e-5 below it, xi 2e-4 off); the reference is that fit restarted from its
// estimate, fgev(x, nsloc, start = fit, method = "Nelder-Mead"), then
// fgev(..., start = that, parscale = c(100, 1, 100, 0.1)) (BFGS), which
// both report convergence at the same point.
// The log-likelihood is -deviance/2 (fgev) or -value (optim), printed with 12
// decimals, the parameters with 10 significant digits.
//
// The samples: the Nile's annual flow at Aswan, 1871-1970 (datasets::Nile,
// 10^8 m^3); Port Pirie's annual maximum sea level, 1923-1987
// (evd::portpirie, m); Lake Huron's annual mean level, 1875-1972
// (datasets::LakeHuron, ft); New Haven's mean annual temperature, 1912-1971
// (datasets::nhtemp, degrees F); all in consecutive years.
#pragma once

#include <string_view>
#include <vector>

#include "nonstationary/nonstationary.h"

namespace freqan::nonstationary::testdata {

struct RealSample {
  std::string_view name;
  double first_year;
  std::vector<double> values;

  std::vector<double> years() const {
    std::vector<double> y;
    for (size_t i = 0; i < values.size(); ++i) y.push_back(first_year + static_cast<double>(i));
    return y;
  }
};

inline const std::vector<RealSample>& samples() {
  static const std::vector<RealSample> s{
      {"nile", 1871, {1120, 1160, 963,  1210, 1160, 1160, 813,  1230, 1370, 1140, 995,  935,  1110,
                      994,  1020, 960,  1180, 799,  958,  1140, 1100, 1210, 1150, 1250, 1260, 1220,
                      1030, 1100, 774,  840,  874,  694,  940,  833,  701,  916,  692,  1020, 1050,
                      969,  831,  726,  456,  824,  702,  1120, 1100, 832,  764,  821,  768,  845,
                      864,  862,  698,  845,  744,  796,  1040, 759,  781,  865,  845,  944,  984,
                      897,  822,  1010, 771,  676,  649,  846,  812,  742,  801,  1040, 860,  874,
                      848,  890,  744,  749,  838,  1050, 918,  986,  797,  923,  975,  815,  1020,
                      906,  901,  1170, 912,  746,  919,  718,  714,  740}},
      {"portpirie", 1923, {4.03, 3.83, 3.65, 3.88, 4.01, 4.08, 4.18, 3.80, 4.36, 3.96, 3.98,
                           4.69, 3.85, 3.96, 3.85, 3.93, 3.75, 3.63, 3.57, 4.25, 3.97, 4.05,
                           4.24, 4.22, 3.73, 4.37, 4.06, 3.71, 3.96, 4.06, 4.55, 3.79, 3.89,
                           4.11, 3.85, 3.86, 3.86, 4.21, 4.01, 4.11, 4.24, 3.96, 4.21, 3.74,
                           3.85, 3.88, 3.66, 4.11, 3.71, 4.18, 3.90, 3.78, 3.91, 3.72, 4.00,
                           3.66, 3.62, 4.33, 4.55, 3.75, 4.08, 3.90, 3.88, 3.94, 4.33}},
      {"lakehuron",
       1875,
       {580.38, 581.86, 580.97, 580.80, 579.79, 580.39, 580.42, 580.82, 581.40, 581.32, 581.44,
        581.68, 581.17, 580.53, 580.01, 579.91, 579.14, 579.16, 579.55, 579.67, 578.44, 578.24,
        579.10, 579.09, 579.35, 578.82, 579.32, 579.01, 579.00, 579.80, 579.83, 579.72, 579.89,
        580.01, 579.37, 578.69, 578.19, 578.67, 579.55, 578.92, 578.09, 579.37, 580.13, 580.14,
        579.51, 579.24, 578.66, 578.86, 578.05, 577.79, 576.75, 576.75, 577.82, 578.64, 580.58,
        579.48, 577.38, 576.90, 576.94, 576.24, 576.84, 576.85, 576.90, 577.79, 578.18, 577.51,
        577.23, 578.42, 579.61, 579.05, 579.26, 579.22, 579.38, 579.10, 577.95, 578.12, 579.75,
        580.85, 580.41, 579.96, 579.61, 578.76, 578.18, 577.21, 577.13, 579.10, 578.25, 577.91,
        576.89, 575.96, 576.80, 577.68, 578.38, 578.52, 579.74, 579.31, 579.89, 579.96}},
      {"nhtemp", 1912, {49.9, 52.3, 49.4, 51.1, 49.4, 47.9, 49.8, 50.9, 49.3, 51.9, 50.8, 49.6,
                        49.3, 50.6, 48.4, 50.7, 50.9, 50.6, 51.5, 52.8, 51.8, 51.1, 49.8, 50.2,
                        50.4, 51.6, 51.8, 50.9, 48.8, 51.7, 51.0, 50.6, 51.7, 51.5, 52.1, 51.3,
                        51.0, 54.0, 51.4, 52.7, 53.1, 54.6, 52.0, 52.0, 50.9, 52.6, 50.2, 52.6,
                        51.6, 51.9, 50.5, 50.9, 51.7, 51.4, 51.7, 50.8, 51.9, 51.8, 51.9, 53.0}},
  };
  return s;
}

struct Reference {
  std::string_view sample;
  Law law;
  Trend trend;
  double log_likelihood;
  Parameters parameters;  // mu0, mu1, sigma0, sigma1, xi (Coles' sign)
};

inline const std::vector<Reference>& references() {
  using enum Law;
  using enum Trend;
  static const std::vector<Reference> r{
      {"nile", GEV, Stationary, -653.030766385863, {854.0891867, 0, 157.9250861, 0, -0.1985172794}},
      {"nile", GUM, Stationary, -657.006074292359, {838.2135259, 0, 156.0322486, 0, 0}},
      // Restarted (see above): the first fgev stopped at -642.273807545814.
      {"nile",
       GEV,
       Location,
       -642.273786740629,
       {868.1629753, -2.618826427, 151.9172572, 0, -0.3031149091}},
      {"nile", GUM, Location, -652.746600698769, {844.2817623, -1.923951556, 154.9186871, 0, 0}},
      {"nile",
       GEV,
       LocationScale,
       -641.212014633468,
       {862.6885092, -1.820593809, 146.7428631, -0.004445203095, -0.2560949293}},
      {"nile",
       GUM,
       LocationScale,
       -648.306017117449,
       {837.2477417, -1.206482232, 145.4981442, -0.009918198266, 0}},
      {"portpirie",
       GEV,
       Stationary,
       4.339058443445,
       {3.874751333, 0, 0.1980488784, 0, -0.05011657675}},
      {"portpirie", GUM, Stationary, 4.217681891292, {3.86944579, 0, 0.1948908079, 0, 0}},
      {"portpirie",
       GEV,
       Location,
       4.375107138382,
       {3.874859479, -0.0003542211671, 0.1979750456, 0, -0.05045791601}},
      {"portpirie",
       GUM,
       Location,
       4.250745945370,
       {3.869520239, -0.0003276707885, 0.1948345499, 0, 0}},
      {"portpirie",
       GEV,
       LocationScale,
       4.376493655253,
       {3.874806994, -0.0003731523849, 0.1979086831, -0.0002661832155, -0.05003123757}},
      {"portpirie",
       GUM,
       LocationScale,
       4.256236287452,
       {3.869513125, -0.0003767376965, 0.194743966, -0.000545373662, 0}},
      {"lakehuron",
       GEV,
       Stationary,
       -164.733402202726,
       {578.5776587, 0, 1.346450406, 0, -0.341792756}},
      {"lakehuron", GUM, Stationary, -173.295383819949, {578.3397491, 0, 1.286519547, 0, 0}},
      {"lakehuron",
       GEV,
       Location,
       -149.111485294184,
       {578.6373007, -0.02244815273, 1.141565543, 0, -0.3363044167}},
      {"lakehuron",
       GUM,
       Location,
       -154.907441752696,
       {578.4444942, -0.03208808287, 1.047661415, 0, 0}},
      {"lakehuron",
       GEV,
       LocationScale,
       -144.211891245118,
       {578.5678992, -0.03633785628, 1.072087599, 0.009397893074, -0.317930609}},
      {"lakehuron",
       GUM,
       LocationScale,
       -149.861391624255,
       {578.3898132, -0.03778918012, 0.9950294072, 0.01007522699, 0}},
      {"nhtemp",
       GEV,
       Stationary,
       -99.465018595045,
       {50.70190873, 0, 1.275297393, 0, -0.2589915395}},
      {"nhtemp", GUM, Stationary, -104.826442829711, {50.52460479, 0, 1.289773347, 0, 0}},
      {"nhtemp",
       GEV,
       Location,
       -89.494444005811,
       {50.73931965, 0.03971034776, 1.031328735, 0, -0.1937023767}},
      {"nhtemp", GUM, Location, -91.973089653547, {50.63225791, 0.04369475986, 1.010883588, 0, 0}},
      {"nhtemp",
       GEV,
       LocationScale,
       -88.826636151333,
       {50.72976494, 0.03835757626, 1.005221071, -0.006911779456, -0.1642280138}},
      {"nhtemp",
       GUM,
       LocationScale,
       -90.689990841102,
       {50.64375891, 0.03836798827, 0.9855240208, -0.009880232098, 0}},
  };
  return r;
}

}  // namespace freqan::nonstationary::testdata
