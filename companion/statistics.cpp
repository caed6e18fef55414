// The companion statistics with the tolerances of the legacy ones.
#include <cmath>

#include "companion/internal.h"

namespace freqan::companion {
namespace {

// Tolerance from the rounding bound (already scaled) and the standard error.
double tolerance(double rounding, double standard_error) {
  return std::max(kRoundingFactor * rounding, kShareOfError * standard_error);
}

// One variable: the values or their logarithms, with the size of one
// single-precision rounding of each input.
struct Variable {
  std::span<const double> v;
  std::vector<double> delta;
};

double power(double x, int p) { return p == 1 ? x : p == 2 ? x * x : x * x * x; }

// Standard deviation (divisor N - 1) of v^p about its mean.
double sd_of_power(std::span<const double> v, int p, double mean) {
  double s = 0;  // a scale for the tolerance: no compensation needed
  for (double x : v) {
    const double d = power(x, p) - mean;
    s += d * d;
  }
  return std::sqrt(s / static_cast<double>(v.size() - 1));
}

// Totals and means of v, v^2, v^3.
void powers(const Variable& var, const char* total_names[3], const char* mean_names[3],
            std::vector<Stat>& out_totals, std::vector<Stat>& out_means) {
  const double n = static_cast<double>(var.v.size());
  for (int p = 1; p <= 3; ++p) {
    Sum total;
    double sens = 0;
    for (size_t i = 0; i < var.v.size(); ++i) {
      const double x = var.v[i];
      total.add(power(x, p));
      sens += p * (p == 1 ? 1.0 : power(std::fabs(x), p - 1)) * var.delta[i];
    }
    const double t = total.value();
    const double r = kUnit * std::fabs(t) + sens;
    const double sd = sd_of_power(var.v, p, t / n);
    out_totals.push_back({total_names[p - 1], t, tolerance(r, std::sqrt(n) * sd)});
    if (mean_names[p - 1] != nullptr)
      out_means.push_back({mean_names[p - 1], t / n, tolerance(r / n, sd / std::sqrt(n))});
  }
}

// Mean, standard deviations and skewness with their first-order rounding
// sensitivities (derivatives with respect to each input times its rounding).
void moments_of(const Variable& var, const char* mean_name, const char* sd1_name,
                const char* sd2_name, const char* skew_name, std::vector<Stat>& out) {
  const std::span<const double> v = var.v;
  const double n = static_cast<double>(v.size());
  const Moments m = moments(v);
  if (!m.ok) return;
  // Rounding sensitivities are bounds: plain sums suffice.
  const double qq = m.sd2 * m.sd2 * (n - 1);
  const double s3 = m.sd2 * m.sd2 * m.sd2;
  const double c = n / ((n - 1) * (n - 2));
  double s_mean = 0, s_sd = 0, s_skew = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double d = v[i] - m.mean;
    s_mean += var.delta[i] / n;
    s_sd += std::fabs(d) * var.delta[i];
    s_skew += std::fabs(c * 3 * (d * d - qq / n) / s3 - 3 * m.skew * d / qq) * var.delta[i];
  }
  const double se_sd = m.sd2 / std::sqrt(2 * (n - 1));
  const double se_skew = std::sqrt(6 * n * (n - 1) / ((n - 2) * (n + 1) * (n + 3)));
  out.push_back(
      {mean_name, m.mean, tolerance(kUnit * std::fabs(m.mean) + s_mean, m.sd2 / std::sqrt(n))});
  if (sd1_name != nullptr)
    out.push_back({sd1_name, m.sd1, tolerance(kUnit * m.sd1 + s_sd / (n * m.sd1), se_sd)});
  out.push_back({sd2_name, m.sd2, tolerance(kUnit * m.sd2 + s_sd / ((n - 1) * m.sd2), se_sd)});
  out.push_back({skew_name, m.skew, tolerance(kUnit * std::fabs(m.skew) + s_skew, se_skew)});
}

}  // namespace

std::vector<Stat> statistics_with_tolerances(std::span<const double> x) {
  std::vector<Stat> out, totals, means;
  if (x.size() < 3) return out;
  Variable values{x, std::vector<double>(x.size())};
  bool positive = true;
  for (size_t i = 0; i < x.size(); ++i) {
    values.delta[i] = kUnit * std::fabs(x[i]);
    positive = positive && x[i] > 0;
  }
  moments_of(values, "SM1", "SD1", "SD2", "CSX", out);
  const char* vt[3] = {"TX", "TX2", "TX3"};
  const char* vm[3] = {nullptr, "XM2", "XM3"};
  powers(values, vt, vm, totals, means);
  if (positive) {
    // A logarithm carries the rounding of its argument (relative 2^-24, which
    // moves log10 by 2^-24 / ln 10) and its own.
    std::vector<double> lx(x.size());
    Variable logs{lx, std::vector<double>(x.size())};
    for (size_t i = 0; i < x.size(); ++i) {
      lx[i] = std::log10(x[i]);
      logs.delta[i] = kUnit * (std::fabs(lx[i]) + 1 / std::log(10.0));
    }
    moments_of(logs, "SM4", nullptr, "SLD2", "CSL", out);
    const char* lt[3] = {"TLX", "TLX2", "TLX3"};
    const char* lm[3] = {nullptr, "LXM2", "LXM3"};
    powers(logs, lt, lm, totals, means);
  }
  out.insert(out.end(), totals.begin(), totals.end());
  out.insert(out.end(), means.begin(), means.end());
  return out;
}

}  // namespace freqan::companion
