// Chi-square classes under the rule of five, and the limits of both tests.
#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>

#include "kolmogorov/kolmogorov.h"
#include "tools/deckgen.h"

namespace freqan::deckgen {
namespace {

// Class bounds are I4 fields of the deck.
constexpr double kLowestBound = -999, kHighestBound = 9999;
// A class beyond six standard deviations expects nothing; wider layouts are
// never needed.
constexpr double kSpanInSd = 12.0;
// Widths tried per class count: every integer up to this many, else as many
// on a geometric grid.
constexpr int kWidthSteps = 600;

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

std::vector<int> candidate_widths(double sd, int ncp) {
  const double top = std::ceil(kSpanInSd * sd / ncp) + 1;
  std::vector<int> w;
  if (top <= kWidthSteps) {
    for (int k = 1; k <= top; ++k) w.push_back(k);
    return w;
  }
  const double ratio = std::pow(std::min(top, kHighestBound - kLowestBound), 1.0 / kWidthSteps);
  double x = 1;
  for (int k = 0; k <= kWidthSteps; ++k, x *= ratio) {
    int v = static_cast<int>(std::lround(x));
    if (w.empty() || v > w.back()) w.push_back(v);
  }
  return w;
}

// Expected counts of the layout under the fit: the smallest, and the share of
// the normal law between the outer bounds.
ClassLayout evaluate(NormalFit fit, int n, int ncp, int ncmi, int ncli) {
  ClassLayout l{ncp, ncmi, ncli, 0.0, 0.0};
  double prev = normal_cdf((ncmi - fit.mean) / fit.sd), first = prev;
  double smallest = HUGE_VAL;
  for (int k = 1; k <= ncp; ++k) {
    const double p = normal_cdf((ncmi + static_cast<double>(k) * ncli - fit.mean) / fit.sd);
    smallest = std::min(smallest, n * (p - prev));
    prev = p;
  }
  l.min_expected = ncp > 0 ? smallest : 0.0;
  l.coverage = prev - first;
  return l;
}

// Lower bounds to try for a layout: the fixed one, else those around the
// centred layout, kept inside [lo, hi - span].  The centre is clamped before
// it becomes an integer, so that a mean beyond the fields (or beyond 2^53)
// still gives four candidates.
std::vector<int> candidate_starts(const ClassRequest& rq, NormalFit fit, int ncp, int w, double lo,
                                  double hi) {
  if (rq.ncmi) return {*rq.ncmi};
  const double first = std::max(std::ceil(lo), kLowestBound);
  const double last = std::min(std::floor(hi), kHighestBound) - static_cast<double>(ncp) * w;
  if (!(first <= last)) return {};
  const int centre =
      static_cast<int>(std::clamp(std::floor(fit.mean - ncp * w / 2.0), first - 1, last + 1));
  std::vector<int> s;
  for (int b = centre - 1; b <= centre + 2; ++b) {
    const int c = static_cast<int>(std::clamp<double>(b, first, last));
    if (s.empty() || c != s.back()) s.push_back(c);
  }
  return s;
}

struct Search {
  std::optional<ClassLayout> feasible;  // most coverage among those that meet the rule
  std::optional<ClassLayout> fallback;  // largest smallest expected count
};

void consider(Search& s, const ClassLayout& l, double rule) {
  if (l.min_expected >= rule * (1 - 1e-12)) {
    if (!s.feasible || l.coverage > s.feasible->coverage) s.feasible = l;
  } else if (!s.fallback || l.min_expected > s.fallback->min_expected) {
    s.fallback = l;
  }
}

Search search_count(NormalFit fit, int n, int ncp, const ClassRequest& rq, double lo, double hi) {
  Search s;
  const std::vector<int> widths =
      rq.ncli ? std::vector<int>{*rq.ncli} : candidate_widths(fit.sd, ncp);
  for (int w : widths)
    for (int b : candidate_starts(rq, fit, ncp, w, lo, hi))
      consider(s, evaluate(fit, n, ncp, b, w), rq.min_expected);
  return s;
}

ClassLayout no_classes(NormalFit fit, const ClassRequest& rq) {
  ClassLayout l;
  l.ncmi = rq.ncmi.value_or(
      static_cast<int>(std::clamp(std::floor(fit.mean), kLowestBound, kHighestBound)));
  l.ncli = rq.ncli.value_or(1);
  return l;
}

// The classes that meet the rule, the most first.
ClassLayout most_classes(NormalFit fit, int n, const ClassRequest& rq, double lowest,
                         double highest) {
  const int most = static_cast<int>(std::min(19.0, std::floor(n / rq.min_expected)));
  for (int ncp = most; ncp >= 1; --ncp) {
    Search s = search_count(fit, n, ncp, rq, lowest, highest);
    if (s.feasible) return *s.feasible;
  }
  return no_classes(fit, rq);
}

// For a sample too small for kHonestClasses classes under the rule: the most
// classes up to that many, and at least kFewestTestable (fewer test
// nothing), whose smallest expected count still reaches kRelaxedShare of the
// rule; of those layouts the one whose smallest class expects the most.
// Nothing when the relaxed rule gains no testable class.
std::optional<ClassLayout> relaxed_classes(NormalFit fit, int n, const ClassRequest& rq,
                                           double lowest, double highest) {
  const double floor = rq.min_expected * kRelaxedShare;
  for (int ncp = kHonestClasses; ncp >= kFewestTestable; --ncp) {
    if (ncp * floor > n) continue;
    const Search s = search_count(fit, n, ncp, rq, lowest, highest);
    if (s.feasible) return std::nullopt;  // the rule itself reaches this count
    if (s.fallback && s.fallback->min_expected >= floor * (1 - 1e-12)) return *s.fallback;
  }
  return std::nullopt;
}

}  // namespace

NormalFit fit_normal(const std::vector<double>& x) {
  NormalFit f;
  if (x.empty()) return f;
  double sum = 0;
  for (double v : x) sum += v;
  f.mean = sum / x.size();
  double ss = 0;
  for (double v : x) ss += (v - f.mean) * (v - f.mean);
  f.sd = x.size() > 1 ? std::sqrt(ss / (x.size() - 1)) : 0.0;
  return f;
}

ClassLayout choose_classes(NormalFit fit, int n, const ClassRequest& rq, double lowest,
                           double highest) {
  if (!(fit.sd > 0) || n < 1) return no_classes(fit, rq);
  if (rq.ncp) {
    if (*rq.ncp == 0) return no_classes(fit, rq);
    Search s = search_count(fit, n, *rq.ncp, rq, lowest, highest);
    if (s.feasible) return *s.feasible;
    if (s.fallback) return *s.fallback;
    return no_classes(fit, rq);
  }
  const ClassLayout strict = most_classes(fit, n, rq, lowest, highest);
  if (strict.ncp >= kHonestClasses) return strict;
  return relaxed_classes(fit, n, rq, lowest, highest).value_or(strict);
}

std::array<double, 2> chi_square_limits(int df) {
  if (df < 1) return {0.0, 0.0};
  const boost::math::chi_squared_distribution<double> law(df);
  return {boost::math::quantile(law, 0.95), boost::math::quantile(law, 0.99)};
}

std::array<double, 2> ks_limits(int n) {
  return {kolmogorov::critical_value(n, 0.05), kolmogorov::critical_value(n, 0.01)};
}

}  // namespace freqan::deckgen
