// The nine methods in double precision: fit, frequency factor, quantile and
// distribution function of each.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "companion/internal.h"

namespace freqan::companion {
namespace {

const double kSqrt2 = std::sqrt(2.0);

std::string num(double v) { return number_text(v); }

// Leaves `fitted` false and sets a non-empty `why`, which is how fit_with tells a refusal from a
// fit whose parameters it still has to check.
Fit unfitted(int k, std::string why) {
  Fit f;
  f.k = k;
  f.why = std::move(why);
  return f;
}

// log10(x + shift) of every value; false when one has no logarithm.
bool shifted_logs(std::span<const double> x, double shift, std::vector<double>& out) {
  out.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = x[i] + shift;
    // The negated test refuses a NaN as well as zero and negative values. After a refusal `out` is
    // only partly filled, so callers take moments from it only when the result is true.
    if (!(v > 0)) return false;
    out[i] = std::log10(v);
  }
  return true;
}

// Needs a non-empty sample; fit_with turns away fewer than three values before any method gets
// here.
double smallest(std::span<const double> x) { return *std::min_element(x.begin(), x.end()); }

// The skewness of x - A of a lognormal law is g when eta^3 + 3 eta = g, with
// eta the coefficient of variation of x - A.  Written as a^(1/3) - b^(1/3)
// with a b = 1, a - b = g, and divided through so that no digits cancel.
double ln3_eta(double g) {
  // `a` is the larger root of a^2 - |g| a - 1 = 0, a sum of positive terms. For g = 4, a = 4.236,
  // ca = 1.618 and cb = 0.618, so eta = 4 / (2.618 + 1 + 0.382) = 1, and indeed 1 + 3 = 4.
  const double a = (std::sqrt(4 + g * g) + std::fabs(g)) / 2;
  const double ca = std::cbrt(a), cb = 1 / ca;
  const double eta = std::fabs(g) / (ca * ca + 1 + cb * cb);
  return g < 0 ? -eta : eta;
}

Fit ln3(std::span<const double> x, const Moments& m) {
  Fit f;
  f.k = 3;
  // The bound puts the coefficient of variation of x - A at eta. A skewness of zero would make eta
  // zero and the quotient infinite, so it takes the bound 0, which means plain logarithms. A
  // negative skewness puts the bound above the mean, and the next test drops it.
  const double aor = m.skew == 0 ? 0.0 : m.mean - m.sd2 / ln3_eta(m.skew);
  const double bound = std::isfinite(aor) ? aor : 0.0;
  // The bound is kept only when it lies more than 1 below the smallest value. With a smallest
  // value of 10, a bound of 8.5 stays and one of 9.5 becomes 0. AOR still reports the bound before
  // this rule.
  double a = bound >= smallest(x) - 1 ? 0.0 : bound;
  std::vector<double> lx;
  Moments ml;
  if (shifted_logs(x, -a, lx)) ml = moments(lx);
  if (!ml.ok && a != 0) {  // a bound so far away that the shifted logarithms do not vary
    a = 0;
    if (shifted_logs(x, 0, lx)) ml = moments(lx);
  }
  if (!ml.ok) return unfitted(3, "the logarithms of x - A do not vary, or a value has none");
  f.mu = ml.mean;
  f.sigma = ml.sd2;
  f.log = true;
  f.offset = a;
  f.parameters = {{"DLAM1", ml.mean}, {"SDA2", ml.sd2}, {"A", a}, {"AOR", bound}};
  return f;
}

int iwai_pairs(int n, int iwaib1) {
  // The largest and smallest values are paired over half the sample, or else over about a tenth of
  // it, rounded, and at least 2: n = 24 gives 2 pairs and n = 25 gives 3.
  if (iwaib1 == 1) return n / 2;
  return n < 20 ? 2 : (n + 5) / 10;
}

Fit iwai(std::span<const double> x, const results::Controls& c) {
  const int n = static_cast<int>(x.size());
  std::vector<double> lx;
  if (!shifted_logs(x, 0, lx)) return unfitted(4, "a value of 0 or less has no logarithm");
  const Moments ml = moments(lx);
  const double xg = std::pow(10.0, ml.mean);
  std::vector<double> xs(x.begin(), x.end());
  std::sort(xs.begin(), xs.end(), std::greater<>());
  const int npair = iwai_pairs(n, c.iwaib1);
  Sum sum;
  for (int k = 1; k <= npair; ++k) {
    const double hi = xs[k - 1], lo = xs[n - k];
    // Each pair gives the b that solves (hi + b)(lo + b) = (xg + b)^2, with xg the geometric mean.
    // For hi = 8, lo = 2, xg = 3 this is (16 - 9) / (6 - 10) = -1.75, and both sides equal 1.5625.
    // A zero denominator leaves no solution, and the whole fit is refused.
    const double den = (2 * xg - lo) - hi;
    if (den == 0) return unfitted(4, "an extreme pair whose denominator is zero");
    sum.add((hi * lo - xg * xg) / den);
  }
  const double bor = sum.value() / npair;
  // The same margin of 1 as in ln3, with -B as the lower bound. The options then act on what is
  // left: IWAIB2 = 1 forces B to 0, and 2 drops only a positive B.
  double b = -bor >= xs[n - 1] - 1 ? 0.0 : bor;
  if (c.iwaib2 == 1 || (c.iwaib2 == 2 && b > 0)) b = 0;
  Moments mb;
  if (shifted_logs(x, b, lx)) mb = moments(lx);
  if (!mb.ok && b != 0) {  // a constant so large that the shifted logarithms do not vary
    b = 0;
    if (shifted_logs(x, 0, lx)) mb = moments(lx);
  }
  if (!mb.ok) return unfitted(4, "the logarithms of x + B do not vary, or a value has none");
  Fit f;
  f.k = 4;
  f.mu = mb.mean;
  f.sigma = kSqrt2 * mb.sd2;
  f.log = true;
  // The curve's offset is subtracted from x, as A is in ln3, while Iwai's B is added, hence the
  // sign change.
  f.offset = -b;
  f.parameters = {{"LOG(XO+B)", f.mu}, {"RAIW", f.sigma}, {"B", b}, {"BOR", bor}};
  return f;
}

Fit et3(const Moments& m) {
  const std::optional<double> c = et3_exponent(m.skew);
  if (!c) {
    // Decides only which end of the attainable range the message names.
    const bool low = m.skew < et3_skewness(kEt3MinC);
    return unfitted(9, "the skewness CSX = " + num(m.skew) + " lies " +
                           (low ? "below " + num(et3_skewness(kEt3MinC)) +
                                      ", the smallest an ET3 distribution can have"
                                : "above " + num(et3_skewness(kEt3MaxC)) +
                                      ", the largest the companion fits (ET3 exponent 20)"));
  }
  Fit f;
  f.k = 9;
  f.mu = m.mean;
  f.sigma = m.sd2;
  f.skew = m.skew;
  f.c = *c;
  const laws::Et3Constants e = laws::et3_constants(f.c);
  f.gam1 = e.gam1;
  f.sdw = e.sdw;
  f.parameters = {{"SM1", m.mean},    {"SD2", m.sd2},      {"CSX", m.skew},
                  {"ALPHA", 1 / f.c}, {"BALP", 1 / f.sdw}, {"AALP", (1 - f.gam1) / f.sdw}};
  return f;
}

Fit moment_fit(int k, const Moments& m, const char* mean_name, const char* sd_name,
               const char* skew_name) {
  Fit f;
  f.k = k;
  f.mu = m.mean;
  f.sigma = m.sd2;
  f.skew = m.skew;
  // Tells the curve that mean and deviation belong to the logarithms; dispatch passes logarithmic
  // moments for just these two methods.
  f.log = k == 2 || k == 8;
  f.parameters = {{mean_name, m.mean}, {sd_name, m.sd2}};
  if (skew_name != nullptr) f.parameters.push_back({skew_name, m.skew});
  return f;
}

bool finite_parameters(const Fit& f) {
  // Written as !(sigma > 0) so that a NaN fails along with zero and negative values.
  if (!std::isfinite(f.mu) || !(f.sigma > 0) || !std::isfinite(f.sigma)) return false;
  for (const results::NamedDouble& p : f.parameters)
    if (!std::isfinite(p.value)) return false;
  return true;
}

Fit dispatch(int k, std::span<const double> x, const results::Controls& c, const Reduced& r,
             double dg) {
  const bool logs = k == 2 || k == 8;
  if (logs) {
    std::vector<double> lx;
    if (!shifted_logs(x, 0, lx)) return unfitted(k, "a value of 0 or less has no logarithm");
    Moments ml = moments(lx);
    // Only the skewness moves, not the mean or deviation. The shift therefore reaches the curve of
    // method 8 here, and those of 3, 7 and 9 below; iwai takes no shift at all.
    ml.skew += dg;
    if (!ml.ok) return unfitted(k, "the logarithms of the values do not vary");
    return moment_fit(k, ml, "SM4", "SLD2", k == 8 ? "CSL" : nullptr);
  }
  if (k == 4) return iwai(x, c);
  Moments m = moments(x);
  m.skew += dg;
  if (!m.ok) return unfitted(k, "the values do not vary");
  switch (k) {
    case 1:
    case 6:
      return moment_fit(k, m, "SM1", "SD2", nullptr);
    case 3:
      return ln3(x, m);
    case 5: {
      Fit f;
      f.k = 5;
      // Matches the sample's mean and deviation to those of the reduced variates. Both deviations
      // use the divisor N, so sd1 belongs here and not sd2.
      f.sigma = m.sd1 / r.sy;
      f.mu = m.mean - f.sigma * r.ym;
      f.parameters = {{"XO", f.mu}, {"RAGU", f.sigma}, {"YM", r.ym}, {"SY", r.sy}};
      return f;
    }
    case 7:
      return moment_fit(k, m, "SM1", "SD2", "CSX");
    default:
      return et3(m);
  }
}

}  // namespace

Reduced reduced_variates(int n) {
  std::vector<double> y(n);
  for (int j = 1; j <= n; ++j) y[j - 1] = -std::log(-std::log1p(-double(j) / (n + 1)));
  // For n below 3 the moments come back as zeros. That SY would be a zero divisor in the Gumbel
  // fit, but fit_with refuses such samples first.
  const Moments m = moments(y);
  return {m.mean, m.sd1};
}

Fit fit_with(int k, std::span<const double> x, const results::Controls& c, const Reduced& r,
             double dg) {
  if (x.size() < 3) return unfitted(k, "fewer than three values");
  Fit f = dispatch(k, x, c, r, dg);
  // A method that gave a reason keeps it; only a fit without one goes on to the parameter check
  // and becomes `fitted`.
  if (f.fitted || !f.why.empty()) return f;
  if (!finite_parameters(f)) return unfitted(k, "a parameter is beyond double precision");
  f.fitted = true;
  return f;
}

Fit fit(int k, std::span<const double> x, const results::Controls& c) {
  return fit_with(k, x, c, reduced_variates(static_cast<int>(x.size())));
}

Prob probability(int k, int return_period) {
  return laws::probability(laws::method_law(k), return_period);
}

double ks_distance(const Fit& f, std::span<const double> x) {
  std::vector<double> xs(x.begin(), x.end());
  std::sort(xs.begin(), xs.end());
  const double n = static_cast<double>(xs.size());
  double d = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    const double p = f.cdf(xs[i]);
    // The empirical function jumps from i/n to (i + 1)/n at xs[i], so both sides of the step are
    // compared. With n = 4, i = 1 and p = 0.6 they give -0.1 and 0.35, and 0.35 counts.
    d = std::max({d, (i + 1) / n - p, p - i / n});
  }
  return d;
}

}  // namespace freqan::companion
