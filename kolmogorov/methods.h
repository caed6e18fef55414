// The two methods behind kolmogorov.h, open for tests of their seam.
#pragma once

namespace freqan::kolmogorov::method {

// P(D_n < d) by the Marsaglia-Tsang-Wang matrix, for 1/(2n) < d < 1.
double matrix_cdf(int n, double d);
// P(D_n^+ >= d), the exact one-sided Smirnov probability, for 0 < d < 1.
double smirnov_upper(int n, double d);
// True where p_value and cdf use 2 * smirnov_upper instead of the matrix.
bool upper_tail(int n, double d);

}  // namespace freqan::kolmogorov::method
