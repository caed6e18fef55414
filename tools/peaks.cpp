// USGS peak files (WATSTORE cards, RDB) into series for the deck: the sample
// reader does the reading, this keeps what a deck can hold.
#include <map>
#include <sstream>

#include "sample/sample.h"
#include "tools/deckgen.h"

namespace freqan::deckgen {
namespace {

std::string first_data_line(std::string_view text) {
  std::istringstream in{std::string(text.substr(0, std::min<size_t>(text.size(), 1 << 16)))};
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("#")) return line;
  return std::string();
}

std::string year_list(const std::vector<int>& years) {
  std::string s;
  for (size_t k = 0; k < years.size() && k < 20; ++k)
    s += (k ? ", " : "") + std::to_string(years[k]);
  if (years.size() > 20) s += ", ...";
  return s;
}

// One line per reason: "FILE: 3 peaks left out of the deck, water years ...: REASON".
void name_left_out(const std::string& source, const std::map<std::string, std::vector<int>>& out,
                   Warnings& warnings) {
  for (const auto& [reason, years] : out)
    warnings.push_back(source + ": " + std::to_string(years.size()) +
                       (years.size() == 1 ? " peak" : " peaks") + " left out of the deck, water " +
                       (years.size() == 1 ? "year " : "years ") + year_list(years) + ": " + reason);
}

Series series_of(const sample::Sample& s, const std::string& source, Warnings& warnings) {
  Series out;
  out.source = source;
  out.column = "peak_va";
  out.title = s.site + (s.name.empty() ? "" : " " + s.name);
  out.unit = s.unit;
  out.site = s.site;
  std::map<std::string, std::vector<int>> left_out;
  for (const sample::Exclusion& e : s.excluded)
    left_out[e.reason].push_back(static_cast<int>(e.observation.time));
  for (const sample::Observation& o : s.observations) {
    const int year = static_cast<int>(o.time);
    if (o.kind == sample::Kind::Historical) {
      left_out["historic peak, code 7: a deck holds the systematic record only"].push_back(year);
    } else if (o.is_interval() || !o.value) {
      left_out["less-than or greater-than peak, code 4 or 8: a deck holds exact values only"]
          .push_back(year);
    } else {
      out.labels.push_back(std::to_string(year));
      out.values.push_back(parse_decimal(o.text, false).value());
      out.texts.push_back(o.text);
      out.lines.push_back(o.line);
    }
  }
  name_left_out(source, left_out, warnings);
  if (out.values.size() > 200)
    throw PeakFileError(
        source + ": found " + std::to_string(out.values.size()) + " peaks of site " + s.site +
        " in the systematic record, expected at most 200 in one data set: split the "
        "file into periods of at most 200 water years");
  if (out.values.size() < 3)
    throw PeakFileError(source + ": found " + std::to_string(out.values.size()) +
                        (out.values.size() == 1 ? " peak" : " peaks") + " of site " + s.site +
                        " that a deck can hold, expected 3 to 200" +
                        (s.excluded.empty() ? "" : " (--keep-regulated keeps the regulated ones)"));
  return out;
}

}  // namespace

bool is_peak_file(std::string_view text) {
  if (sample::detect_format(text.substr(0, text.find('\n'))) == sample::Format::Watstore)
    return true;
  const std::string line = "\t" + first_data_line(text) + "\t";
  for (const char* name : {"\tsite_no\t", "\tpeak_dt\t", "\tpeak_va\t"})
    if (line.find(name) == std::string::npos) return false;
  return true;
}

std::vector<Series> peak_series(const std::string& text, const std::string& source,
                                bool keep_regulated, Warnings& warnings) {
  std::istringstream in(text);
  sample::ReadOptions options;
  options.keep_regulated = keep_regulated;
  std::vector<sample::Sample> samples;
  try {
    const bool cards = sample::detect_format(std::string_view(text).substr(0, text.find('\n'))) ==
                       sample::Format::Watstore;
    samples =
        cards ? sample::read_watstore(in, source, options) : sample::read_rdb(in, source, options);
  } catch (const sample::ReadError& e) {
    throw PeakFileError(e.what());
  }
  std::vector<Series> out;
  for (const sample::Sample& s : samples) out.push_back(series_of(s, source, warnings));
  return out;
}

}  // namespace freqan::deckgen
