// USGS RDB peak files: '#' comment lines, a tab-separated row of column
// names, the width row (a width and a type letter per column: 5s, 10d, 8n),
// then one tab-separated row per peak.
#include <algorithm>
#include <map>

#include "sample/lines.h"
#include "sample/sample.h"

namespace freqan::sample {
namespace {

using detail::at_column;
using detail::fail;
using detail::trim;

bool is_width(std::string_view w) {
  if (w.size() < 2) return false;
  const char type = w.back();
  if (type != 's' && type != 'd' && type != 'n') return false;
  return std::all_of(w.begin(), w.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

std::string codes_of(std::string_view field) {
  std::string codes;
  for (char c : field)
    if (c != ',' && c != ' ') codes += c;
  return codes;
}

class RdbReader {
 public:
  RdbReader(std::istream& in, const std::string& file, const ReadOptions& options)
      : lines_(in, file), file_(file), options_(options) {
    blank_.source = {file, Format::Rdb};
    blank_.time_unit = TimeUnit::WaterYear;
    blank_.unit = "ft3/s";
  }

  std::vector<Sample> read() {
    std::string line;
    while (lines_.next(line)) {
      if (line.rfind("#", 0) == 0) {
        comment(line);
      } else if (header_.empty()) {
        names(line);
      } else if (!widths_read_) {
        widths(line);
      } else if (!trim(line).empty()) {
        row(line);
      }
    }
    if (!widths_read_)
      throw ReadError(file_ + ": found no " + (header_.empty() ? "column names" : "width row") +
                      ", expected an RDB header (the column names, then the width row)");
    for (Sample& s : samples_) {
      if (auto it = site_names_.find(s.site); it != site_names_.end()) s.name = it->second;
      apply_peak_codes(s, options_.keep_regulated);
    }
    return std::move(samples_);
  }

 private:
  // "#  USGS 04031000 BLACK RIVER NEAR BESSEMER, MI" below "Sites in this file include:".
  void comment(const std::string& line) {
    const std::string text = trim(line.substr(1));
    if (text == "Sites in this file include:") {
      in_sites_ = true;
      return;
    }
    if (!in_sites_) return;
    const size_t a = text.find(' '), b = a == std::string::npos ? a : text.find(' ', a + 1);
    if (text.empty() || b == std::string::npos) {
      in_sites_ = false;
      return;
    }
    site_names_[text.substr(a + 1, b - a - 1)] = trim(text.substr(b + 1));
  }

  void names(const std::string& line) {
    header_ = detail::split(line, '\t');
    for (auto& h : header_) h = trim(h);
    header_line_ = lines_.number();
    auto find = [&](const char* name) {
      return static_cast<int>(std::find(header_.begin(), header_.end(), name) - header_.begin());
    };
    site_ = find("site_no"), date_ = find("peak_dt"), value_ = find("peak_va");
    codes_ = find("peak_cd"), agency_ = find("agency_cd");
    const int n = static_cast<int>(header_.size());
    for (auto [col, name] : {std::pair{site_, "site_no"}, {date_, "peak_dt"}, {value_, "peak_va"}})
      if (col == n)
        fail(file_ + " line " + std::to_string(header_line_), line,
             std::string("column names with ") + name +
                 " (agency_cd site_no peak_dt peak_tm peak_va peak_cd ... tab-separated)");
    for (int c = 0; c < n; ++c)
      if (c != site_ && c != date_ && c != value_ && c != codes_ && c != agency_) {
        blank_.columns.push_back(header_[c]);
        kept_.push_back(c);
      }
  }

  void widths(const std::string& line) {
    const std::vector<std::string> w = detail::split(line, '\t');
    if (w.size() != header_.size())
      fail(file_ + " line " + std::to_string(lines_.number()) + " (width row)", line,
           std::to_string(header_.size()) + " tab-separated widths, one per column of line " +
               std::to_string(header_line_) + ", found " + std::to_string(w.size()));
    for (size_t c = 0; c < w.size(); ++c)
      if (!is_width(w[c]))
        fail(at_column(file_, lines_.number(), static_cast<int>(c) + 1, header_[c]) +
                 " of the width row",
             w[c], "a width and a type letter (5s, 10d, 12n)");
    widths_read_ = true;
  }

  void row(const std::string& line) {
    const int number = lines_.number();
    const std::vector<std::string> f = detail::split(line, '\t');
    if (f.size() != header_.size())
      fail(file_ + " line " + std::to_string(number), line,
           std::to_string(header_.size()) + " tab-separated fields as the column names of line " +
               std::to_string(header_line_) + ", found " + std::to_string(f.size()));
    const std::string site = trim(f[site_]);
    if (site.empty())
      fail(at_column(file_, number, site_ + 1, "site_no"), site, "a station number");
    Sample& s = detail::sample_of(samples_, site, blank_);
    Observation o;
    o.line = number;
    o.label = trim(f[date_]);
    o.date = detail::parse_date(o.label, false);
    if (!o.date)
      fail(at_column(file_, number, date_ + 1, "peak_dt"), o.label,
           "a date YYYY-MM-DD (00 for an unknown month or day)");
    o.time = o.date->water_year();
    o.text = trim(f[value_]);
    if (codes_ < static_cast<int>(f.size())) o.codes = codes_of(f[codes_]);
    // Code columns hold one character per code, as peak cards write them.
    for (int c : kept_)
      o.fields.push_back(header_[c].ends_with("_cd") ? codes_of(f[c]) : trim(f[c]));
    if (o.text.empty()) {
      s.excluded.push_back({std::move(o), "no discharge given"});
      return;
    }
    o.value = parse_number(o.text);
    if (!o.value || *o.value < 0)
      fail(at_column(file_, number, value_ + 1, "peak_va"), o.text,
           "a discharge: a number of 0 or more");
    s.observations.push_back(std::move(o));
  }

  detail::Lines lines_;
  const std::string& file_;
  const ReadOptions& options_;
  Sample blank_;
  std::vector<Sample> samples_;
  std::vector<std::string> header_;
  int header_line_ = 0;
  bool widths_read_ = false;
  int site_ = 0, date_ = 0, value_ = 0, codes_ = 0, agency_ = 0;
  std::vector<int> kept_;  // the columns kept as fields
  bool in_sites_ = false;
  std::map<std::string, std::string> site_names_;
};

}  // namespace

std::vector<Sample> read_rdb(std::istream& in, const std::string& file,
                             const ReadOptions& options) {
  return RdbReader(in, file, options).read();
}

}  // namespace freqan::sample
