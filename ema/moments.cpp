// The expected moments iteration of Cohn, Lane and Baier (1997) as Bulletin
// 17C (England et al. 2018, eqs. 7-1 to 7-3) writes it: each step replaces
// every censored or interval observation by its expected value (and the
// expected powers of its deviation) under the current log-Pearson III fit,
//   mean     = [sum x + sum E(X | interval)] / n
//   variance = [c2 sum (x - mean)^2 + sum E((X - mean)^2 | interval)] / n
//   skew     = [c3 sum (x - mean)^3 + sum E((X - mean)^3 | interval)] / (n variance^1.5)
// with the bias corrections c2 = n_e/(n_e - 1), c3 = n_e^2/((n_e - 1)(n_e - 2))
// of the n_e exactly known values, until the moments stop changing.  A
// regional skew enters every step, weighted by the inverse MSEs (Bulletin
// 17C eq. 7-5), and the skew is kept above -1.41 as PeakFQ keeps it.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "ema/internal.h"

namespace freqan::ema {
namespace {

// The iteration starts from the standard normal, as PeakFQ's does.
constexpr P3 kStart{0, 1, 0};
constexpr int kMaxIterations = 20000;
// After this many steps a cycle is broken by averaging the last six.
constexpr int kCycleSteps = 1000;
constexpr double kTolerance = 1e-10;
constexpr double kSkewFloor = -1.41;

// PeakFQ's distance between two successive fits.
double distance(const P3& a, const P3& b) {
  const double dm = a.mean - b.mean, dv = a.variance - b.variance, dg = a.skew - b.skew;
  return dm * dm / b.variance + dv * dv / (b.variance * b.variance) / 10 + dg * dg / 100;
}

struct Censored {
  double ql = 0, qu = 0, count = 0;
};

struct Sample {
  std::vector<double> exact;
  std::vector<Censored> censored;  // distinct intervals with their counts
  double n = 0;
};

Sample sample_of(std::span<const Observation> obs) {
  Sample s;
  std::map<std::pair<double, double>, double> intervals;
  for (const Observation& o : obs) {
    if (o.ql == o.qu) {
      s.exact.push_back(o.ql);
    } else {
      intervals[{o.ql, o.qu}] += 1;
    }
  }
  for (const auto& [bounds, count] : intervals)
    s.censored.push_back({bounds.first, bounds.second, count});
  s.n = static_cast<double>(obs.size());
  return s;
}

P3 step(const Sample& s, const P3& old) {
  struct Part {
    Truncated<3> t;
    double count;
  };
  std::vector<Part> parts;
  parts.reserve(s.censored.size());
  double sum = 0;
  for (double x : s.exact) sum += x;
  for (const Censored& c : s.censored) {
    parts.push_back({p3_truncated<3>(old, c.ql, c.qu), c.count});
    sum += c.count * (old.mean + parts.back().t.central[1]);
  }
  const double mean = sum / s.n;
  double e2 = 0, e3 = 0, c2 = 0, c3 = 0;
  for (double x : s.exact) {
    const double d = x - mean;
    e2 += d * d;
    e3 += d * d * d;
  }
  // Deviations from the new mean of a censored value, from its moments
  // about the old one.
  const double d = old.mean - mean;
  for (const Part& p : parts) {
    const auto& m = p.t.central;
    c2 += p.count * (m[2] + 2 * d * m[1] + d * d);
    c3 += p.count * (m[3] + 3 * d * m[2] + 3 * d * d * m[1] + d * d * d);
  }
  const double ne = static_cast<double>(s.exact.size());
  const double b2 = ne / (ne - 1), b3 = ne * ne / ((ne - 1) * (ne - 2));
  P3 next;
  next.mean = mean;
  next.variance = (b2 * e2 + c2) / s.n;
  next.skew = (b3 * e3 + c3) / (s.n * std::pow(next.variance, 1.5));
  return next;
}

double skew_with_rule(double at_site, double at_site_mse, const SkewRule& rule) {
  switch (rule.mode) {
    case SkewRule::station:
      return at_site;
    case SkewRule::fixed:
      return rule.skew;
    case SkewRule::weighted:
      return (rule.skew * at_site_mse + at_site * rule.mse) / (rule.mse + at_site_mse);
  }
  return at_site;
}

}  // namespace

std::vector<ThresholdGroup> threshold_groups(std::span<const Observation> obs) {
  std::vector<ThresholdGroup> groups;
  for (const Observation& o : obs) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const ThresholdGroup& g) { return g.tl == o.tl && g.tu == o.tu; });
    if (it == groups.end()) {
      groups.push_back({o.tl, o.tu, 1});
    } else {
      it->count += 1;
    }
  }
  return groups;
}

Fit expected_moments(std::span<const Observation> obs, double at_site_mse, const SkewRule& rule) {
  const Sample s = sample_of(obs);
  std::vector<P3> history{kStart};
  double last = 0;
  Fit fit;
  for (int i = 1; i <= kMaxIterations; ++i) {
    P3 next = step(s, history.back());
    next.skew = std::max(skew_with_rule(next.skew, at_site_mse, rule), kSkewFloor);
    if (i > kCycleSteps) {
      // Average over the last six fits to break a cycle of length 2 or 3.
      const size_t h = history.size();
      next.mean = (next.mean + history[h - 1].mean + history[h - 2].mean + history[h - 3].mean +
                   history[h - 4].mean + history[h - 5].mean) /
                  6;
      next.variance =
          (next.variance + history[h - 1].variance + history[h - 2].variance +
           history[h - 3].variance + history[h - 4].variance + history[h - 5].variance) /
          6;
      next.skew = (next.skew + history[h - 1].skew + history[h - 2].skew + history[h - 3].skew +
                   history[h - 4].skew + history[h - 5].skew) /
                  6;
    }
    const double d = distance(history.back(), next);
    if (history.size() > 8) history.erase(history.begin());
    history.push_back(next);
    fit.moments = next;
    fit.iterations = i;
    // Converged when the steps no longer shrink: the fit is then as exact as
    // the arithmetic allows.
    if (d <= kTolerance && d >= last) {
      fit.converged = true;
      return fit;
    }
    if (!std::isfinite(d)) return fit;
    last = d;
  }
  return fit;
}

double bulletin17b_skew_mse(double n, double g) {
  const double ag = std::fabs(g);
  const double a = ag <= 0.9 ? -0.33 + 0.08 * ag : -0.52 + 0.30 * ag;
  const double b = ag <= 1.5 ? 0.94 - 0.26 * ag : 0.55;
  return std::pow(10.0, a - b * std::log10(n / 10));
}

}  // namespace freqan::ema
