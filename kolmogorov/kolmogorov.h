// The distribution of the two-sided one-sample Kolmogorov-Smirnov statistic
// D_n = sup |F_n - F| for a continuous law, exact for every sample size the
// analysis handles (n up to 200; larger n work, more slowly).
//
// Methods (see methods.h):
//  - lower and central range: the matrix method of Marsaglia, Tsang and Wang
//    (2003), evaluated as n products of a vector with the (2k-1)-square
//    matrix, k = floor(n d) + 1; relative error a few 1e-15 in P(D_n < d);
//  - upper tail (d >= 1/2, or n d^2 >= 4): twice the exact one-sided
//    Smirnov probability (Birnbaum-Tingey sum), computed directly without
//    cancellation.  For d >= 1/2 this is exact (relative error a few 1e-15,
//    down to the smallest doubles); below 1/2 it omits P(D+ >= d and
//    D- >= d), whose share shrinks like exp(-6 n d^2).  At the seam the two
//    methods agree to 3e-11 relative in P(D_n >= d), so p_value is accurate
//    to about 1e-10 relative everywhere, and cdf to about 1e-15 absolute;
//  - closed forms at the ends: 0 for d <= 1/(2n), 1 for d >= 1.
// Cost: p_value(200, d) takes 0.08 ms on average over d and 0.4 ms at most
// (one core); critical_value about ten evaluations.
#pragma once

namespace freqan::kolmogorov {

// P(D_n < d): distribution function of the two-sided one-sample Kolmogorov-Smirnov
// statistic D_n = sup|F_n - F| for a continuous law, sample size n >= 1.
// Throws std::invalid_argument for n < 1 or a d that is not a number.
double cdf(int n, double d);
// P(D_n >= d) (the p-value of an observed d), accurate also far in the upper tail.
double p_value(int n, double d);
// The smallest d with P(D_n >= d) <= alpha, 0 < alpha < 1 (to about 1e-12).
// Throws std::invalid_argument for n < 1 or alpha outside (0, 1).
double critical_value(int n, double alpha);

}  // namespace freqan::kolmogorov
