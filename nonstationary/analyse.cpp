// Every model of a sample, the deviance tests, the model chosen, and its
// return levels, exceedance probabilities and design-life exceedances.
#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <cstdio>
#include <map>

#include "nonstationary/nonstationary.h"

namespace freqan::nonstationary {
namespace {

// The significance level of the deviance tests of the choice.
constexpr double kAlpha = 0.05;
// Rounding in the two maxima: a deviance this far below zero (relative to
// the log-likelihood) is taken as 0.
constexpr double kDevianceRounding = 1e-9;

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

struct Key {
  Law law;
  Trend trend;
  bool operator<(const Key& o) const { return std::pair(law, trend) < std::pair(o.law, o.trend); }
};

// The deviance test of `m` against the nested model `null` (Coles 2001,
// section 2.6.6): D = 2 (l_m - l_null) against chi-square(df).
std::optional<DevianceTest> deviance_test(const Model& m, const Model& null, int df,
                                          std::vector<std::string>& notices) {
  if (!m.log_likelihood || !null.log_likelihood) return std::nullopt;
  double d = 2 * (*m.log_likelihood - *null.log_likelihood);
  const double scale = std::max(1.0, std::fabs(*null.log_likelihood));
  if (d < 0 && d > -kDevianceRounding * scale) d = 0;
  if (!(d >= 0) || !std::isfinite(d)) {
    notices.push_back("no deviance test against " + null.name + ": the maximum found lies below " +
                      null.name + "'s, which the model contains");
    return std::nullopt;
  }
  DevianceTest t;
  t.against = null.name;
  t.deviance = d;
  t.df = df;
  t.p_value = boost::math::cdf(complement(boost::math::chi_squared_distribution<double>(df), d));
  return t;
}

Trend simpler(Trend t) { return t == Trend::LocationScale ? Trend::Location : Trend::Stationary; }

// The rule of nonstationary.h: the trend in the GEV (or the only law), then
// the law.
std::optional<Key> choose(const std::map<Key, const Model*>& fitted, Trend most,
                          const std::vector<Law>& laws, std::string& reason) {
  const auto get = [&](Law l, Trend t) -> const Model* {
    const auto it = fitted.find({l, t});
    return it != fitted.end() && it->second->converged ? it->second : nullptr;
  };
  const bool asked_gev = std::find(laws.begin(), laws.end(), Law::GEV) != laws.end();
  const bool asked_gum = std::find(laws.begin(), laws.end(), Law::GUM) != laws.end();
  std::string why;
  // The trend is tested in the GEV unless its stationary fit failed.
  const bool has_gev = asked_gev && get(Law::GEV, Trend::Stationary);
  if (asked_gev && !has_gev) why = "the stationary GEV did not converge; ";
  const Law trend_law = has_gev ? Law::GEV : Law::GUM;
  if ((!has_gev && !asked_gum) || !get(trend_law, Trend::Stationary)) {
    reason = "no model chosen: no stationary model converged";
    return std::nullopt;
  }
  Trend trend = Trend::Stationary;
  why += "the trend, tested in the " + std::string(name(trend_law)) + ": ";
  if (most == Trend::Stationary) why += "no trend fitted; ";
  for (const Trend next : {Trend::Location, Trend::LocationScale}) {
    if (next > most) break;
    const Model* m = get(trend_law, next);
    if (!m) {
      why += model_name(trend_law, next) + " did not converge; ";
      break;
    }
    if (!m->deviance_test) break;
    const double p = m->deviance_test->p_value;
    why += model_name(trend_law, next) + " against " + m->deviance_test->against +
           ", p = " + number(p) + (p < kAlpha ? " < 0.05, taken; " : " >= 0.05, not taken; ");
    if (p >= kAlpha) break;
    trend = next;
  }
  Law law = trend_law;
  if (has_gev && asked_gum) {
    const Model* gev = get(Law::GEV, trend);
    const Model* gum = get(Law::GUM, trend);
    if (gum && gev) {
      std::vector<std::string> ignored;
      const auto t = deviance_test(*gev, *gum, 1, ignored);
      if (t && t->p_value >= kAlpha) {
        law = Law::GUM;
        why += "the law: xi = 0 not rejected (" + gev->name + " against " + gum->name +
               ", p = " + number(t->p_value) + " >= 0.05), the Gumbel taken";
      } else if (t) {
        why += "the law: xi = 0 rejected (" + gev->name + " against " + gum->name +
               ", p = " + number(t->p_value) + " < 0.05), the GEV kept";
      } else {
        why += "the law: the GEV kept (no deviance test of xi = 0)";
      }
    } else {
      why += "the law: the GEV kept (" + model_name(Law::GUM, trend) + " did not converge)";
    }
  }
  reason = "the simplest model not rejected at 5%; " + why;
  return Key{law, trend};
}

// The covariate value of a year: the year itself, or the covariate of that
// year of the record.
std::optional<double> covariate_of(const Input& in, double year) {
  if (in.covariate.empty()) return year;
  for (size_t i = 0; i < in.years.size(); ++i)
    if (in.years[i] == year && std::isfinite(in.covariate[i])) return in.covariate[i];
  return std::nullopt;
}

std::vector<double> years_of(const Input& in) {
  if (!in.at_years.empty()) return in.at_years;
  if (in.years.empty()) return {};
  const auto [lo, hi] = std::minmax_element(in.years.begin(), in.years.end());
  if (*lo == *hi) return {*lo};
  return {*lo, *hi};
}

std::vector<ReturnLevel> levels_of(const Model& m, const Input& in, std::span<const double> t,
                                   std::vector<std::string>& notices) {
  std::vector<ReturnLevel> out;
  std::map<int32_t, ReturnLevel> stationary;  // one per return period: no year dependence
  for (const double year : years_of(in)) {
    const auto at = covariate_of(in, year);
    for (const int32_t rp : in.return_periods) {
      ReturnLevel r;
      r.year = year;
      r.return_period = rp;
      if (!at) {
        out.push_back(r);
        continue;
      }
      if (m.trend == Trend::Stationary && stationary.count(rp)) {
        r = stationary[rp];
      } else {
        r = return_level(m, in.values, t, *at, rp, in.level, in.profile_limits, notices);
        if (m.trend == Trend::Stationary) stationary[rp] = r;
      }
      r.year = year;
      out.push_back(r);
    }
    if (!at)
      notices.push_back("no return levels for " + number(year) + ": the record has no " +
                        in.covariate_name + " for that year");
  }
  return out;
}

DesignLifeResult design_life(const Model& m, const Input& in, const DesignLife& life,
                             std::vector<std::string>& notices) {
  DesignLifeResult out;
  out.start = life.start;
  out.end = life.end;
  out.reference_year = life.reference_year.value_or(
      in.years.empty() ? 0.0 : *std::max_element(in.years.begin(), in.years.end()));
  const double length = life.end - life.start + 1.0;
  std::vector<double> at;
  bool complete = life.end >= life.start;
  if (!complete)
    notices.push_back("no design-life exceedances: the life " + std::to_string(life.start) + ":" +
                      std::to_string(life.end) + " ends before it starts");
  for (int32_t y = life.start; complete && y <= life.end; ++y) {
    const auto c = covariate_of(in, y);
    if (!c) {
      notices.push_back("no design-life exceedances: the record has no " + in.covariate_name +
                        " for " + std::to_string(y));
      complete = false;
    } else {
      at.push_back(*c);
    }
  }
  const auto ref = covariate_of(in, out.reference_year);
  if (complete && !ref) {
    notices.push_back("no design levels: the record has no " + in.covariate_name + " for " +
                      number(out.reference_year));
    complete = false;
  }
  for (const int32_t rp : in.return_periods) {
    DesignLifeLevel d;
    d.return_period = rp;
    d.stationary_expectation = rp > 1 && length > 0 ? length / rp : 0.0;
    const auto ls = complete && rp > 1 ? location_scale(m, *ref) : std::nullopt;
    if (ls) {
      // The effective level of the reference year, x_T = mu + sigma Q(xi, s_T).
      const double s = std::log(-std::log1p(-1.0 / rp));
      const double xi = m.parameters.xi;
      const double q = xi == 0 ? -s : std::expm1(-xi * s) / xi;
      const double level = (*ls)[0] + (*ls)[1] * q;
      double expected = 0, log_none = 0;
      bool ok = std::isfinite(level);
      for (const double c : at) {
        const auto p = exceedance_probability(m, c, level);
        if (!p) {
          ok = false;
          break;
        }
        expected += *p;
        log_none += std::log1p(-*p);
      }
      if (ok) {
        d.design_level = level;
        d.expected_exceedances = expected;
        d.probability_of_exceedance = 0.0 - std::expm1(log_none);  // never -0
      }
    }
    out.levels.push_back(d);
  }
  return out;
}

}  // namespace

Result analyse(const Input& in) {
  Result r;
  r.covariate = in.covariate_name.empty() ? "year" : in.covariate_name;
  Input input = in;
  input.covariate_name = r.covariate;
  std::span<const double> t = in.covariate.empty() ? in.years : in.covariate;
  Trend most = in.trend;
  std::vector<double> constant;
  if (in.years.size() != in.values.size() ||
      (!in.covariate.empty() && in.covariate.size() != in.values.size())) {
    r.notices.push_back("no fit: the sample has " + std::to_string(in.values.size()) +
                        " values but " + std::to_string(in.years.size()) + " years and " +
                        std::to_string(in.covariate.size()) + " covariate values");
    return r;
  }
  const bool gaps = std::any_of(t.begin(), t.end(), [](double v) { return !std::isfinite(v); });
  if (gaps) {
    r.notices.push_back("no non-stationary models: the " + r.covariate +
                        " has gaps (values that are not numbers); the stationary models only");
    most = Trend::Stationary;
    // The stationary models need no covariate: a constant one.
    constant.assign(in.values.size(), 0.0);
    t = constant;
    input.covariate = {};
  }
  // Fitted Gumbel first, so that each GEV can start from its Gumbel (xi = 0);
  // each model starts from the maximum of the model it contains.
  std::map<Key, Model> fitted;
  std::vector<Law> order;
  for (const Law l : {Law::GUM, Law::GEV})
    if (std::find(in.laws.begin(), in.laws.end(), l) != in.laws.end()) order.push_back(l);
  for (const Law law : order) {
    for (const Trend trend : {Trend::Stationary, Trend::Location, Trend::LocationScale}) {
      if (trend > most) break;
      std::vector<Parameters> starts;
      if (trend != Trend::Stationary) {
        const Model& nested = fitted.at({law, simpler(trend)});
        if (nested.converged) starts.push_back(nested.parameters);
      }
      if (law == Law::GEV) {
        const auto g = fitted.find({Law::GUM, trend});
        if (g != fitted.end() && g->second.converged) starts.push_back(g->second.parameters);
      }
      Model m = fit(law, trend, in.values, t, starts);
      if (trend != Trend::Stationary) {
        const Model& nested = fitted.at({law, simpler(trend)});
        m.deviance_test = deviance_test(m, nested, 1, m.notices);
      }
      fitted.emplace(Key{law, trend}, std::move(m));
    }
  }
  for (const auto& [key, m] : fitted)
    if (key.trend != Trend::Stationary && m.converged) r.time_origin = m.time_origin;
  std::map<Key, const Model*> view;
  for (const auto& [k, m] : fitted) view[k] = &m;
  const auto chosen = choose(view, most, in.laws, r.chosen_reason);
  for (const Law law : in.laws) {
    for (const Trend trend : {Trend::Stationary, Trend::Location, Trend::LocationScale}) {
      const auto it = fitted.find({law, trend});
      if (it == fitted.end()) continue;
      if (chosen && chosen->law == law && chosen->trend == trend) r.chosen = r.models.size();
      r.models.push_back(std::move(it->second));
      fitted.erase(it);
    }
  }
  for (size_t i = 0; i < r.models.size(); ++i) {
    Model& m = r.models[i];
    if (!m.converged || (!in.return_levels_of_every_model && r.chosen != i)) continue;
    m.return_levels = levels_of(m, input, t, m.notices);
  }
  if (!r.chosen) return r;
  const Model& m = r.models[*r.chosen];
  r.return_levels = m.return_levels;
  for (const ExceedanceQuery& q : in.exceedances) {
    Exceedance e{q.year, q.level, std::nullopt};
    if (const auto c = covariate_of(input, q.year))
      e.probability = exceedance_probability(m, *c, q.level);
    if (!e.probability)
      r.notices.push_back("no probability of exceeding " + number(q.level) + " in " +
                          number(q.year) + ": the record has no " + r.covariate + " for that year");
    r.exceedances.push_back(e);
  }
  if (in.design_life) r.design_life = design_life(m, input, *in.design_life, r.notices);
  return r;
}

}  // namespace freqan::nonstationary
