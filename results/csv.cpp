// The quantiles in long (tidy) form: one row per data set, distribution and
// return period, RFC 4180 quoting, "." as the decimal point whatever the
// locale (std::to_chars ignores it), CR LF line ends as the RFC says.
#include <charconv>
#include <cmath>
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

class CsvSink : public Sink {
 public:
  CsvSink(ByteSink& out, bool limits) : out_(out), limits_(limits) {}

  void begin(const Run&) override {
    std::string s = "data_set,title,distribution,return_period,factor,quantile";
    s += limits_ ? ",lower,upper\r\n" : "\r\n";
    out_.write(s);
  }

  void data_set(const Run&, const DataSet& ds) override {
    if (ds.status != Status::Ok) return;
    std::string s;
    rows(s, ds);
    out_.write(s);
  }

  void end(const Run&, bool) override {}

 private:
  void rows(std::string& s, const DataSet& ds) const {
    const Section* comp = ds.section("companion");
    for (const Distribution& d : ds.distributions) {
      if (!d.analysed || !d.fitted) continue;
      const Fit* cf = comp != nullptr ? find(comp->fits, d.name) : nullptr;
      for (size_t i = 0; i < d.quantiles.size(); ++i) {
        const Quantile& q = d.quantiles[i];
        s += std::to_string(ds.index);
        s += ',';
        quoted(s, ds.title);
        s += ',';
        s += d.name;
        s += ',';
        s += std::to_string(q.return_period);
        s += ',';
        number(s, q.factor);
        s += ',';
        number(s, q.value);
        if (limits_) {
          const FitQuantile* c =
              cf != nullptr && i < cf->quantiles.size() ? &cf->quantiles[i] : nullptr;
          s += ',';
          if (c != nullptr && c->lower) number(s, *c->lower);
          s += ',';
          if (c != nullptr && c->upper) number(s, *c->upper);
        }
        s += "\r\n";
      }
    }
  }

  ByteSink& out_;
  bool limits_;
};

}  // namespace

std::unique_ptr<Sink> csv_sink(ByteSink& out, bool limits) {
  return std::make_unique<CsvSink>(out, limits);
}

}  // namespace freqan::results
