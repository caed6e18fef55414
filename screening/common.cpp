// Helpers shared by the screening tests.
#include <algorithm>
#include <cmath>

#include "screening/internal.h"

namespace freqan::screening {

Scaled scaled(std::span<const double> x) {
  double largest = 0;
  for (double v : x) largest = std::max(largest, std::fabs(v));
  Scaled s;
  // For a largest magnitude of 12, frexp gives 0.75 * 2^4, so exponent is 4 and a value of 3 is
  // stored as 0.1875. All-zero input keeps exponent 0.
  if (largest > 0) std::frexp(largest, &s.exponent);
  for (double v : x) s.y.push_back(std::ldexp(v, -s.exponent));
  return s;
}

double mean_of(std::span<const double> x) {
  double sum = 0;
  for (double v : x) sum += v;
  const double n = static_cast<double>(x.size());
  // Empty input makes this 0 / 0, a NaN, so a meaningful mean needs at least one value.
  const double m = sum / n;
  double residual = 0;
  for (double v : x) residual += v - m;
  return m + residual / n;
}

std::string name_of(std::span<const std::string> labels, size_t index) {
  if (index < labels.size() && !labels[index].empty()) return labels[index];
  return "#" + std::to_string(index + 1);
}

bool all_equal(std::span<const double> x) {
  // front() is read only inside the predicate, so an empty span gives true; a NaN differs even
  // from itself and gives false.
  return std::all_of(x.begin(), x.end(), [&](double v) { return v == x.front(); });
}

}  // namespace freqan::screening
