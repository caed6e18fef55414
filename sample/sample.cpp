// The sample model's small operations: names, dates, codes, numbers, and the
// historical information that peak codes carry.
#include "sample/sample.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sample/lines.h"

namespace freqan::sample {

std::string_view time_unit_name(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::WaterYear:
      return "water year";
    case TimeUnit::Year:
      return "year";
    case TimeUnit::Date:
      return "date";
    case TimeUnit::Steps:
      break;
  }
  return "";
}

std::string_view kind_name(Kind kind) {
  return kind == Kind::Historical ? "historical" : "systematic";
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::Deck:
      return "deck";
    case Format::Csv:
      return "csv";
    case Format::Rdb:
      return "rdb";
    case Format::Watstore:
      return "watstore";
  }
  return "";
}

namespace {

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_before(int year, int month) {
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kBefore[month - 1] + (month > 2 && leap(year) ? 1 : 0);
}

int days_in(int year, int month) {
  return month == 12 ? 31 : days_before(year, month + 1) - days_before(year, month);
}

}  // namespace

double Date::decimal_year() const {
  const double length = leap(year) ? 366.0 : 365.0;
  if (month == 0) return year + 0.5;
  const double day_of_year =
      days_before(year, month) + (day == 0 ? days_in(year, month) / 2.0 : day - 1.0);
  return year + day_of_year / length;
}

int Date::water_year() const { return month >= 10 ? year + 1 : year; }

std::string Date::text() const {
  char s[16];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d", year % 10000, month % 100, day % 100);
  return s;
}

namespace {

// USGS code columns (gage_ht_cd ...) and the year of the last higher peak
// are numbers, but not measurements.
bool may_be_covariate(std::string_view name) {
  return !name.ends_with("_cd") && name != "year_last_pk";
}

}  // namespace

std::vector<std::string> Sample::covariates() const {
  std::vector<std::string> names;
  for (size_t c = 0; c < columns.size(); ++c) {
    if (!may_be_covariate(columns[c])) continue;
    bool any = false, numeric = true;
    for (const Observation& o : observations) {
      const std::string& f = c < o.fields.size() ? o.fields[c] : std::string();
      if (detail::is_missing(f)) continue;
      any = true;
      numeric = numeric && parse_number(detail::trim(f)).has_value();
    }
    if (any && numeric) names.push_back(columns[c]);
  }
  return names;
}

std::optional<std::vector<std::optional<double>>> Sample::covariate(std::string_view name) const {
  const std::vector<std::string> names = covariates();
  if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
  const size_t c = std::find(columns.begin(), columns.end(), name) - columns.begin();
  std::vector<std::optional<double>> values;
  for (const Observation& o : observations) {
    const std::string& f = c < o.fields.size() ? o.fields[c] : std::string();
    values.push_back(detail::is_missing(f) ? std::nullopt : parse_number(detail::trim(f)));
  }
  return values;
}

std::string_view code_meaning(char code) {
  // The qualification codes of USGS annual peak-flow files (peak_cd).
  switch (code) {
    case '1':
      return "discharge is a maximum daily average";
    case '2':
      return "discharge is an estimate";
    case '3':
      return "discharge affected by dam failure";
    case '4':
      return "discharge less than the value given, the minimum recordable discharge at this site";
    case '5':
      return "discharge affected to an unknown degree by regulation or diversion";
    case '6':
      return "discharge affected by regulation or diversion";
    case '7':
      return "discharge is an historic peak";
    case '8':
      return "discharge actually greater than the value given";
    case '9':
      return "discharge due to snowmelt, hurricane, ice-jam or debris-dam breakup";
    case 'A':
      return "year of occurrence unknown or not exact";
    case 'B':
      return "month or day of occurrence unknown or not exact";
    case 'C':
      return "all or part of the record affected by urbanization, mining, agricultural changes, "
             "channelization or other";
    case 'D':
      return "base discharge changed during this year";
    case 'E':
      return "only the annual maximum daily mean is known for this year";
    default:
      return "not a USGS peak code";
  }
}

bool is_regulation_code(char code) {
  return code == '3' || code == '5' || code == '6' || code == 'C';
}

std::optional<double> parse_number(std::string_view text) {
  // Sign, digits, point, exponent: from_chars takes the rest (no '+', no
  // blanks) and rounds to nearest.
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  size_t i = s.front() == '-' ? 1 : 0, mantissa = 0;
  for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.'); ++i)
    mantissa += s[i] != '.';
  if (mantissa == 0 || std::count(s.begin(), s.end(), '.') > 1) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j == s.size()) return std::nullopt;
    for (; j < s.size(); ++j)
      if (s[j] < '0' || s[j] > '9') return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::string> shift_decimal(std::string_view text, int places) {
  if (!parse_number(text)) return std::nullopt;
  const bool negative = text.front() == '-';
  std::string digits;
  long exponent = places;
  size_t i = (text.front() == '-' || text.front() == '+') ? 1 : 0;
  for (bool fraction = false; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      fraction = true;
      continue;
    }
    digits += text[i];
    if (fraction) --exponent;
  }
  if (i < text.size())
    exponent += std::strtol(std::string(text.substr(i + 1)).c_str(), nullptr, 10);
  const size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return std::string("0");
  digits.erase(0, lead);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  const long n = static_cast<long>(digits.size());
  std::string out = negative ? "-" : "";
  if (exponent >= 0 && n + exponent <= 21) {
    out += digits + std::string(static_cast<size_t>(exponent), '0');
  } else if (exponent < 0 && -exponent < n) {
    out += digits.substr(0, static_cast<size_t>(n + exponent)) + "." +
           digits.substr(static_cast<size_t>(n + exponent));
  } else if (exponent < 0 && -exponent - n < 6) {
    out += "0." + std::string(static_cast<size_t>(-exponent - n), '0') + digits;
  } else {
    out += digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + "e" +
           std::to_string(exponent + n - 1);
  }
  return out;
}

namespace {

std::string code_list(std::string_view codes) {
  std::string s;
  for (char c : codes) s += std::string(s.empty() ? "" : ", ") + c;
  return s;
}

// "code 5: discharge affected ..." for the regulation codes of a peak.
std::string regulation_reason(std::string_view codes) {
  std::string reason;
  for (char c : codes)
    if (is_regulation_code(c))
      reason += std::string(reason.empty() ? "" : "; ") + "code " + c + ": " +
                std::string(code_meaning(c));
  return reason + " (out of the systematic record by default)";
}

// Bounds a source gives (a CSV's lower and upper) are kept as given: the
// codes 4 and 8 bound only a value that has none.
void apply_codes(Observation& o) {
  const bool bounded = o.is_interval();
  for (char c : o.codes) {
    if (c == '7') o.kind = Kind::Historical;
    if (c == '4' && o.value && !bounded) o.upper = *o.value;
    if (c == '8' && o.value && !bounded) o.lower = *o.value;
  }
}

// Historical information reaches back to the earliest historic peak and the
// earliest year_last_pk ("highest since"); the historical period ends the year
// before the first systematic peak.
void set_historical_period(Sample& s) {
  std::optional<int> earliest, first_systematic;
  const size_t last_pk =
      std::find(s.columns.begin(), s.columns.end(), "year_last_pk") - s.columns.begin();
  auto earlier = [](std::optional<int>& a, int y) { a = a ? std::min(*a, y) : y; };
  for (const Observation& o : s.observations) {
    const int year = static_cast<int>(o.time);
    if (o.kind == Kind::Historical) earlier(earliest, year);
    if (o.kind == Kind::Systematic) earlier(first_systematic, year);
    if (last_pk < o.fields.size())
      if (auto y = detail::parse_year(detail::trim(o.fields[last_pk]))) earlier(earliest, *y);
  }
  if (!earliest || (first_systematic && *earliest >= *first_systematic)) return;
  int end = earliest.value();
  if (first_systematic) {
    end = *first_systematic - 1;
  } else {
    for (const Observation& o : s.observations) end = std::max(end, static_cast<int>(o.time));
  }
  s.historical_period = Period{*earliest, end};
}

}  // namespace

void apply_peak_codes(Sample& sample, bool keep_regulated) {
  std::vector<Observation> kept;
  std::string moved;  // the codes that moved peaks out, for the notice
  int out = 0;
  for (Observation& o : sample.observations) {
    apply_codes(o);
    const bool regulated = std::any_of(o.codes.begin(), o.codes.end(), is_regulation_code);
    if (regulated && !keep_regulated) {
      for (char c : o.codes)
        if (is_regulation_code(c) && moved.find(c) == std::string::npos) moved += c;
      std::string reason = regulation_reason(o.codes);
      sample.excluded.push_back({std::move(o), std::move(reason)});
      ++out;
    } else {
      kept.push_back(std::move(o));
    }
  }
  sample.observations = std::move(kept);
  if (out > 0) {
    std::sort(moved.begin(), moved.end());
    sample.notices.push_back(std::to_string(out) + (out == 1 ? " peak" : " peaks") + " with code " +
                             code_list(moved) +
                             " (regulation, diversion, dam failure or urbanization) left out of "
                             "the systematic record; they are listed with the excluded "
                             "observations");
  }
  set_historical_period(sample);
}

Format detect_format(std::string_view first_line) {
  if (first_line.rfind("\xEF\xBB\xBF", 0) == 0) first_line.remove_prefix(3);
  if (first_line.rfind("#", 0) == 0 || first_line.rfind("agency_cd", 0) == 0) return Format::Rdb;
  if (first_line.size() >= 9 &&
      std::string_view("ZHNY3").find(first_line[0]) != std::string::npos &&
      std::all_of(first_line.begin() + 1, first_line.begin() + 9,
                  [](char c) { return c >= '0' && c <= '9'; }))
    return Format::Watstore;
  return Format::Csv;
}

std::vector<Sample> read_file(const std::string& path, const ReadOptions& options) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw std::runtime_error(path + ": is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be opened for reading");
  // The first line, or its first 4 KiB, tells the format.
  std::string first(4096, '\0');
  in.read(first.data(), static_cast<std::streamsize>(first.size()));
  first.resize(static_cast<size_t>(in.gcount()));
  first = first.substr(0, first.find_first_of("\r\n"));
  in.clear();
  in.seekg(0);
  switch (detect_format(first)) {
    case Format::Rdb:
      return read_rdb(in, path, options);
    case Format::Watstore:
      return read_watstore(in, path, options);
    default:
      return read_csv(in, path, options);
  }
}

}  // namespace freqan::sample
