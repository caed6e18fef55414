// The bootstrap engine.
#include "resample/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace freqan::resample {
namespace {

uint64_t splitmix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t fnv1a(std::string_view s) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

std::string limits_notice(int failed, int replicates, const std::string& why, bool given) {
  char buf[160];
  const int good = replicates - failed;
  if (good < 2 && failed == 0) {
    std::snprintf(buf, sizeof buf, "%d bootstrap replicate%s: too few for limits", replicates,
                  replicates == 1 ? "" : "s");
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%d of %d bootstrap refits failed", failed, replicates);
  std::string s = buf;
  if (!why.empty()) s += " (" + why + ")";
  if (given) {
    std::snprintf(buf, sizeof buf, "; the limits rest on the other %d", good);
    return s + buf;
  }
  return s + "; more than one tail's share of the replicates, so no limits are given";
}

}  // namespace

uint64_t stream_seed(uint64_t seed, int data_set, std::string_view method) {
  return splitmix(splitmix(splitmix(seed) ^ static_cast<uint64_t>(data_set)) ^ fnv1a(method));
}

double percentile(std::span<const double> sorted, double a) {
  const double pos = a * static_cast<double>(sorted.size() - 1);
  const size_t i = static_cast<size_t>(pos);
  if (i + 1 >= sorted.size()) return sorted.back();
  const double t = pos - static_cast<double>(i);
  return sorted[i] + t * (sorted[i + 1] - sorted[i]);
}

Limits bootstrap(int n, size_t quantiles, double level, int replicates, uint64_t stream,
                 const Draw& draw, const Refit& refit) {
  Limits out;
  out.replicates = replicates;
  std::vector<std::vector<double>> values(quantiles);
  for (auto& v : values) v.reserve(replicates);
  Uniform uni(stream);
  std::vector<double> x(n), q(quantiles);
  std::string why;
  for (int b = 0; b < replicates; ++b) {
    for (double& v : x) v = draw(uni);
    std::string reason;
    bool ok = refit(x, q, reason);
    for (size_t i = 0; ok && i < quantiles; ++i) ok = std::isfinite(q[i]);
    if (!ok) {
      if (why.empty()) why = reason.empty() ? "a quantile beyond double precision" : reason;
      ++out.failed;
      continue;
    }
    for (size_t i = 0; i < quantiles; ++i) values[i].push_back(q[i]);
  }
  const int good = replicates - out.failed;
  const bool given = good >= 2 && out.failed <= (1 - level) / 2 * replicates;
  if (out.failed > 0 || !given) out.notice = limits_notice(out.failed, replicates, why, given);
  if (!given) return out;
  for (auto& v : values) {
    std::sort(v.begin(), v.end());
    out.lower.push_back(percentile(v, (1 - level) / 2));
    out.upper.push_back(percentile(v, (1 + level) / 2));
  }
  return out;
}

}  // namespace freqan::resample
