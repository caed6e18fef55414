// The options of the regional analysis and the regions file.
#include <cctype>
#include <cmath>

#include "lmoments/lmoments.h"
#include "regional/internal.h"

namespace freqan::regional {
namespace {

constexpr int kMostSimulations = 100000;

std::string lower(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return u;
}

std::string trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The fields of one CSV record (RFC 4180: a quoted field may hold commas and
// doubled quotes); false for a quote that is not closed or is followed by
// something other than a comma.
bool split(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  size_t i = 0;
  for (;;) {
    std::string f;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            f += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        f += line[i];
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != ',') return false;
    } else {
      const size_t end = std::min(line.find(',', i), line.size());
      f = trim(line.substr(i, end - i));
      i = end;
    }
    fields.push_back(std::move(f));
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

}  // namespace

std::string check(const Options& o) {
  if (o.nsim < 2 || o.nsim > kMostSimulations)
    return "the number of simulated regions must be from 2 to " + std::to_string(kMostSimulations);
  if (o.intersite_correlation && !(*o.intersite_correlation >= 0 && *o.intersite_correlation < 1))
    return "the intersite correlation must lie in [0, 1)";
  if (o.distribution) {
    std::string upper = *o.distribution;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool known = false;
    std::string names;
    for (const laws::Law* l : lmoments::laws()) {
      known = known || l->name == upper;
      names += (names.empty() ? "" : ", ") + std::string(l->name);
    }
    if (!known) return "the regional distribution must be one of " + names;
  }
  if (o.regions) {
    if (o.regions->empty()) return "the regions file names no data set";
    for (const Membership& m : *o.regions)
      if (m.site.empty() || m.region.empty())
        return "line " + std::to_string(m.line) + " of the regions file has an empty field";
  }
  return "";
}

RegionsFile parse_regions(std::string_view text) {
  RegionsFile out;
  std::vector<std::string> fields;
  bool first = true;
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line).empty() || trim(line).front() == '#') continue;
    const std::string where = "line " + std::to_string(line_number) + ": ";
    if (!split(line, fields)) {
      out.error = where + "a quoted field is not closed properly";
      return out;
    }
    if (fields.size() != 2) {
      out.error = where + "expected 2 fields (data set index or title, region name), found " +
                  std::to_string(fields.size());
      return out;
    }
    const std::string second = lower(fields[1]);
    const bool header =
        first && (second == "region" || second == "region name" || second == "region_name");
    first = false;
    if (header) continue;
    if (fields[0].empty() || fields[1].empty()) {
      out.error = where + "a data set and a region name are both needed";
      return out;
    }
    out.rows.push_back({fields[0], fields[1], line_number});
  }
  if (out.rows.empty()) out.error = "the regions file names no data set";
  return out;
}

}  // namespace freqan::regional
