// The quantiles in long (tidy) form: one row per data set, method,
// distribution and return period, RFC 4180 quoting, "." as the decimal point
// whatever the locale (std::to_chars ignores it), CR LF line ends as the RFC
// says.
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "results/results.h"

namespace freqan::results {
namespace {

void quoted(std::string& out, std::string_view text) {
  const std::string s = utf8(text);
  if (s.find_first_of(",\"\r\n") == std::string::npos) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

template <class T>
void number(std::string& out, T v) {
  if (!std::isfinite(v)) return;  // an empty field, never "nan"
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The columns, the same for every method, so that one file holds them all
// and a spreadsheet filters any of them.
const char* const kHeader =
    "data_set,title,n,scale,unit,method,distribution,tail,return_period,factor,quantile,"
    "sound_quantile,flagged,lower,upper,se,rmse,chi_square_95,chi_square_99,ks_05,ks_01\r\n";

template <class T>
void optional(std::string& out, const std::optional<T>& v) {
  if (v) number(out, *v);
}

std::string chi_verdict(const std::optional<ChiSquare>& c, bool at95) {
  if (!c) return "";
  if (!c->testable())
    return "not testable: " + std::to_string(c->degrees_of_freedom) + " degrees of freedom";
  return (at95 ? c->ok95 : c->ok99) ? "O.K." : "NOT O.K.";
}

std::string ks_verdict(const std::optional<KolmogorovSmirnov>& k, bool at05) {
  if (!k) return "";
  return (at05 ? k->ok05 : k->ok01) ? "O.K." : "NOT O.K.";
}

// A data set as the first columns of a row name it.
struct Who {
  int index;
  std::string title;
  int n;
  Units units;
};

class CsvSink : public Sink {
 public:
  explicit CsvSink(ByteSink& out) : out_(out) {}

  void begin(const Run&) override { out_.write(kHeader); }

  // The data set's rows, written on the analyses' thread.
  void prepare(const Run& run, const DataSet& ds) override { ahead_.put(ds.index, rows(run, ds)); }

  void data_set(const Run& run, const DataSet& ds) override {
    data_sets_[ds.index] = Who{ds.index, ds.title, ds.n, ds.units};
    std::optional<std::string> made = ahead_.take(ds.index);
    out_.write(made ? *made : rows(run, ds));
  }

  // The run-level methods (regional: the at-site quantiles of each region's
  // growth curve), after every data set, with the data set each row is for.
  void end(const Run& run, bool) override {
    std::string s;
    for (const Section& sec : run.sections)
      if (!sec.method.empty())
        for (const Fit& f : sec.fits) {
          const auto ds = data_sets_.find(f.data_set);
          if (!f.fitted || ds == data_sets_.end()) continue;
          for (const FitQuantile& q : f.quantiles) row(s, ds->second, sec.method, f.name, f.law, q);
        }
    out_.write(s);
  }

 private:
  void lead(std::string& s, const Who& ds, const std::string& method, std::string_view name,
            const laws::Law* law, int32_t return_period) const {
    s += std::to_string(ds.index);
    s += ',';
    quoted(s, ds.title);
    s += ',' + std::to_string(ds.n) + ',';
    number(s, ds.units.scale);
    s += ',';
    quoted(s, ds.units.unit);
    s += ',' + method + ',';
    s += name;
    s += law != nullptr && law->tail == laws::Tail::Lower ? ",lower," : ",upper,";
    s += std::to_string(return_period);
  }

  // Another method's row: its value is its sound value.
  void row(std::string& s, const Who& ds, const std::string& method, const std::string& name,
           const laws::Law* law, const FitQuantile& q) const {
    lead(s, ds, method, name, law, q.return_period);
    s += ",,";  // factor
    number(s, q.value);
    s += ',';
    number(s, q.value);
    s += ",,";  // flagged
    optional(s, q.lower);
    s += ',';
    optional(s, q.upper);
    s += ',';
    optional(s, q.se);
    s += ',';
    optional(s, q.rmse);
    s += ",,,,\r\n";
  }

  // Every row of a data set: the report's methods, then the other families'.
  std::string rows(const Run& run, const DataSet& ds) const {
    const Who who{ds.index, ds.title, ds.n, ds.units};
    std::string s;
    moments_rows(s, run, ds);
    for (const Section& sec : ds.sections)
      if (!sec.method.empty() && sec.family != "companion")
        for (const Fit& f : sec.fits)
          if (f.fitted)
            for (const FitQuantile& q : f.quantiles) row(s, who, sec.method, f.name, f.law, q);
    return s;
  }

  // The report's nine methods: the legacy value beside its sound one, with
  // the legacy verdicts.
  void moments_rows(std::string& s, const Run& run, const DataSet& ds) const {
    const Section* comp = ds.section("companion");
    const bool ok = ds.status == Status::Ok;
    const Who who{ds.index, ds.title, ds.n, ds.units};
    for (const Distribution& d : ds.distributions) {
      if (!d.analysed) continue;
      const Fit* cf = comp != nullptr ? find(comp->fits, d.name) : nullptr;
      const bool legacy = ok && d.fitted;
      const bool sound = cf != nullptr && cf->fitted;
      if (!legacy && !sound) continue;
      const std::string verdicts = legacy ? chi_verdict(d.chi_square, true) + "," +
                                                chi_verdict(d.chi_square, false) + "," +
                                                ks_verdict(d.kolmogorov_smirnov, true) + "," +
                                                ks_verdict(d.kolmogorov_smirnov, false)
                                          : ",,,";
      for (size_t i = 0; i < run.return_periods.size(); ++i) {
        const Quantile* lq = legacy && i < d.quantiles.size() ? &d.quantiles[i] : nullptr;
        const FitQuantile* sq = sound && i < cf->quantiles.size() ? &cf->quantiles[i] : nullptr;
        lead(s, who, "moments", d.name, &laws::method_law(d.k), run.return_periods[i]);
        s += ',';
        if (lq) number(s, lq->factor);
        s += ',';
        if (lq) number(s, lq->value);
        s += ',';
        if (sq) number(s, sq->value);
        s += ',';
        if (lq && sq && sq->tolerance) s += sq->flagged ? "true" : "false";
        s += ',';
        if (sq) optional(s, sq->lower);
        s += ',';
        if (sq) optional(s, sq->upper);
        s += ",,,";  // se, rmse
        s += verdicts + "\r\n";
      }
    }
  }

  ByteSink& out_;
  // The data sets as a row names them, for the run-level rows at the end: a
  // few fields each, so that a long run keeps little.
  std::map<int, Who> data_sets_;
  Ahead<std::string> ahead_;
};

}  // namespace

std::unique_ptr<Sink> csv_sink(ByteSink& out) { return std::make_unique<CsvSink>(out); }

}  // namespace freqan::results
