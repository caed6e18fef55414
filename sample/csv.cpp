// CSV samples: a header naming the columns, then one row per observation.
#include <algorithm>

#include "sample/lines.h"
#include "sample/sample.h"

namespace freqan::sample {
namespace {

using detail::at_column;
using detail::fail;
using detail::is_missing;
using detail::trim;

char separator_of(std::string_view header) {
  const auto count = [&](char c) { return std::count(header.begin(), header.end(), c); };
  if (count(',') > 0) return ',';
  if (count(';') > 0) return ';';
  return count('\t') > 0 ? '\t' : ',';
}

// "Water Year" and "water_year" alike.
std::string key(std::string_view name) {
  std::string k = detail::lower(trim(name));
  std::replace(k.begin(), k.end(), ' ', '_');
  return k;
}

class CsvReader {
 public:
  CsvReader(std::istream& in, const std::string& file, const ReadOptions& options)
      : lines_(in, file), file_(file), options_(options) {
    blank_.source = {file, Format::Csv};
    blank_.unit = options.unit;
  }

  std::vector<Sample> read() {
    std::vector<std::string> fields;
    while (record(fields))
      if (header_.empty())
        columns(fields);
      else
        row(fields);
    if (header_.empty())
      throw ReadError(file_ + ": found no header line, expected a header row naming the columns");
    if (samples_.empty())
      throw ReadError(file_ + ": found no row below the header of line " +
                      std::to_string(header_line_) + ", expected one row per observation");
    for (Sample& s : samples_) apply_peak_codes(s, options_.keep_regulated);
    return std::move(samples_);
  }

 private:
  // The next record that is not blank, split at the separator; a quoted
  // field ("" for a quote) may hold separators and line ends.
  bool record(std::vector<std::string>& fields) {
    std::string line;
    do {
      if (!lines_.next(line)) return false;
    } while (trim(line).empty());
    line_ = lines_.number();
    if (header_.empty()) sep_ = separator_of(line);
    fields.assign(1, std::string());
    bool quoted = false;
    for (size_t i = 0;; ++i) {
      if (i == line.size()) {
        if (!quoted) return true;
        if (!lines_.next(line))
          throw ReadError(at_column(file_, line_, static_cast<int>(fields.size()), "") +
                          ": found an opening quote that is never closed, expected a closing "
                          "quote");
        fields.back() += '\n';
        i = static_cast<size_t>(-1);
        continue;
      }
      const char c = line[i];
      if (quoted) {
        if (c != '"') {
          fields.back() += c;
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
          fields.back() += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else if (c == '"' && trim(fields.back()).empty()) {
        fields.back().clear();
        quoted = true;
      } else if (c == sep_) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
  }

  int find(std::initializer_list<const char*> names) const {
    for (const char* n : names)
      for (size_t c = 0; c < keys_.size(); ++c)
        if (keys_[c] == n) return static_cast<int>(c);
    return -1;
  }

  std::string column_list() const {
    std::string s;
    for (const auto& h : header_) s += (s.empty() ? "" : ", ") + detail::shown(h);
    return s;
  }

  void columns(const std::vector<std::string>& names) {
    header_line_ = line_;
    for (const auto& n : names) header_.push_back(trim(n));
    for (const auto& n : header_) keys_.push_back(key(n));
    if ((water_year_ = find({"water_year", "wy"})) >= 0) {
      blank_.time_unit = TimeUnit::WaterYear;
    } else if ((year_ = find({"year"})) >= 0) {
      blank_.time_unit = TimeUnit::Year;
    }
    date_ = find({"date"});
    if (water_year_ < 0 && year_ < 0 && date_ >= 0) blank_.time_unit = TimeUnit::Date;
    if (options_.value_column.empty()) {
      value_ = find({"value", "peak", "peak_va", "flow", "discharge", "q", "maximum", "max"});
      if (value_ < 0)
        throw ReadError(file_ + " line " + std::to_string(line_) +
                        ": found no value column among " + column_list() +
                        ", expected one named value, peak, flow, discharge, q, maximum or max "
                        "(or name it with --value)");
    } else {
      const std::string want = key(options_.value_column);
      value_ = static_cast<int>(std::find(keys_.begin(), keys_.end(), want) - keys_.begin());
      if (value_ == static_cast<int>(keys_.size()))
        throw ReadError(file_ + " line " + std::to_string(line_) + ": found no column \"" +
                        detail::shown(options_.value_column) + "\" among " + column_list() +
                        ", expected the value column the option names");
    }
    site_ = find({"site", "site_no", "station", "site_id"});
    name_ = find({"name", "site_name", "station_name"});
    lower_ = find({"lower"}), upper_ = find({"upper"}), kind_ = find({"kind"});
    codes_ = find({"code", "codes", "peak_cd"});
    const int used[] = {water_year_, year_,  date_,  value_, site_,
                        name_,       lower_, upper_, kind_,  codes_};
    for (int c = 0; c < static_cast<int>(header_.size()); ++c)
      if (std::find(std::begin(used), std::end(used), c) == std::end(used)) {
        blank_.columns.push_back(header_[c]);
        kept_.push_back(c);
      }
    if (blank_.time_unit == TimeUnit::Steps)
      blank_.notices.push_back(file_ +
                               ": no column year, water_year or date: the times are the "
                               "positions of the rows");
  }

  std::string where(int col) const { return at_column(file_, line_, col + 1, header_[col]); }

  std::optional<double> bound(const std::vector<std::string>& f, int col) const {
    if (col < 0 || is_missing(f[col])) return std::nullopt;
    const std::string t = trim(f[col]);
    const auto v = parse_number(t);
    if (!v) fail(where(col), t, "a number, or empty or NA for an open bound");
    return v;
  }

  void set_time(const std::vector<std::string>& f, Observation& o, Sample& s) {
    if (date_ >= 0 && !is_missing(f[date_])) {
      const std::string t = trim(f[date_]);
      o.date = detail::parse_date(t, false);
      if (!o.date) fail(where(date_), t, "a date YYYY-MM-DD or YYYY-MM (00 where unknown)");
      o.label = t;
      o.time = o.date->decimal_year();
    }
    const int year = water_year_ >= 0 ? water_year_ : year_;
    if (year >= 0) {
      const std::string t = trim(f[year]);
      const auto y = detail::parse_year(t);
      if (!y) fail(where(year), t, "a year: a whole number from 1 to 9999");
      o.label = t;
      o.time = *y;
    } else if (s.time_unit == TimeUnit::Date && !o.date) {
      fail(where(date_), trim(f[date_]), "a date YYYY-MM-DD or YYYY-MM (00 where unknown)");
    } else if (s.time_unit == TimeUnit::Steps) {
      o.time = static_cast<double>(s.observations.size() + s.excluded.size() + 1);
      o.label = std::to_string(static_cast<long long>(o.time));
    }
  }

  void row(std::vector<std::string>& f) {
    if (f.size() > header_.size())
      fail(file_ + " line " + std::to_string(line_), "",
           std::to_string(header_.size()) + " fields as the header on line " +
               std::to_string(header_line_) + ", found " + std::to_string(f.size()) +
               " (check the separator)");
    f.resize(header_.size());
    const std::string site = site_ >= 0 ? trim(f[site_]) : std::string();
    if (site_ >= 0 && site.empty()) fail(where(site_), site, "a site identifier");
    Sample& s = detail::sample_of(samples_, site, blank_);
    if (name_ >= 0 && s.name.empty()) s.name = trim(f[name_]);
    Observation o;
    o.line = line_;
    set_time(f, o, s);
    o.lower = bound(f, lower_);
    o.upper = bound(f, upper_);
    if (o.lower && o.upper && *o.lower > *o.upper)
      fail(where(upper_), trim(f[upper_]), "an upper bound of at least the lower bound");
    if (kind_ >= 0) kind(f, o);
    if (codes_ >= 0)
      for (char c : f[codes_])
        if (c != ',' && c != ' ') o.codes += c;
    for (int c : kept_) o.fields.push_back(trim(f[c]));
    o.text = trim(f[value_]);
    if (is_missing(o.text)) {
      const std::string written = o.text;
      o.text.clear();
      if (!o.is_interval()) {
        s.excluded.push_back({std::move(o), written.empty() ? "no value (an empty cell)"
                                                            : "no value (\"" + written + "\")"});
        return;
      }
    } else {
      o.value = parse_number(o.text);
      if (!o.value) fail(where(value_), o.text, "a number, or empty or NA for a missing value");
      if ((o.lower && *o.value < *o.lower) || (o.upper && *o.value > *o.upper))
        fail(where(value_), o.text, "a value between the row's lower and upper bounds");
    }
    s.observations.push_back(std::move(o));
  }

  void kind(const std::vector<std::string>& f, Observation& o) const {
    const std::string k = detail::lower(trim(f[kind_]));
    if (k.empty() || k == "systematic")
      o.kind = Kind::Systematic;
    else if (k == "historical")
      o.kind = Kind::Historical;
    else
      fail(where(kind_), trim(f[kind_]), "systematic, historical or nothing (systematic)");
  }

  detail::Lines lines_;
  const std::string& file_;
  const ReadOptions& options_;
  Sample blank_;
  std::vector<Sample> samples_;
  std::vector<std::string> header_, keys_;
  char sep_ = ',';
  int line_ = 0, header_line_ = 0;
  int water_year_ = -1, year_ = -1, date_ = -1, value_ = -1, site_ = -1, name_ = -1;
  int lower_ = -1, upper_ = -1, kind_ = -1, codes_ = -1;
  std::vector<int> kept_;
};

}  // namespace

std::vector<Sample> read_csv(std::istream& in, const std::string& file,
                             const ReadOptions& options) {
  return CsvReader(in, file, options).read();
}

}  // namespace freqan::sample
