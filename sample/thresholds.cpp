// Perception thresholds of sites: CSV rows site,start,end,lower,upper.
#include <algorithm>
#include <sstream>

#include "sample/lines.h"
#include "sample/sample.h"

namespace freqan::sample {
namespace {

using detail::at_column;
using detail::fail;
using detail::trim;

const char* const kColumns[] = {"site", "start", "end", "lower", "upper"};

int year_at(const std::string& file, int line, const std::vector<std::string>& f, int col) {
  const std::string t = trim(f[col]);
  const auto y = detail::parse_year(t);
  if (!y)
    fail(at_column(file, line, col + 1, kColumns[col]), t, "a year: a whole number from 1 to 9999");
  return *y;
}

}  // namespace

std::vector<SiteThreshold> read_thresholds(std::istream& in, const std::string& file) {
  detail::Lines lines(in, file);
  std::vector<SiteThreshold> out;
  std::string line;
  bool header = false;
  while (lines.next(line)) {
    if (trim(line).empty()) continue;
    std::vector<std::string> f = detail::split(line, ',');
    const int n = lines.number();
    if (!header) {
      for (auto& h : f) h = detail::lower(trim(h));
      if (f != std::vector<std::string>(std::begin(kColumns), std::end(kColumns)))
        fail(file + " line " + std::to_string(n), line, "the header site,start,end,lower,upper");
      header = true;
      continue;
    }
    if (f.size() != 5)
      fail(
          file + " line " + std::to_string(n), line,
          "5 comma-separated fields site,start,end,lower,upper, found " + std::to_string(f.size()));
    SiteThreshold t;
    t.line = n;
    t.site = trim(f[0]);
    t.threshold.start = year_at(file, n, f, 1);
    t.threshold.end = year_at(file, n, f, 2);
    if (t.threshold.start > t.threshold.end)
      fail(at_column(file, n, 2, "start"), trim(f[1]),
           "a start no later than the end " + trim(f[2]));
    if (!detail::is_missing(f[3])) {
      const auto v = parse_number(trim(f[3]));
      if (!v || *v < 0)
        fail(at_column(file, n, 4, "lower"), trim(f[3]), "a number of 0 or more, or empty for 0");
      t.threshold.lower = *v;
    }
    if (!detail::is_missing(f[4])) {
      t.threshold.upper = parse_number(trim(f[4]));
      if (!t.threshold.upper || *t.threshold.upper < t.threshold.lower)
        fail(at_column(file, n, 5, "upper"), trim(f[4]),
             "a number of at least the lower bound, or empty or NA for no upper bound");
    }
    out.push_back(t);
  }
  if (!header) throw ReadError(file + ": found no header, expected site,start,end,lower,upper");
  return out;
}

namespace {

void reach_back(Sample& s) {
  std::optional<int> first;
  for (const Observation& o : s.observations)
    if (o.kind == Kind::Systematic)
      first = first ? std::min(*first, static_cast<int>(o.time)) : static_cast<int>(o.time);
  if (!first) return;
  for (const Threshold& t : s.thresholds) {
    if (t.start >= *first) continue;
    Period p = s.historical_period.value_or(Period{t.start, *first - 1});
    p.start = std::min(p.start, t.start);
    p.end = std::max(p.end, *first - 1);
    s.historical_period = p;
  }
}

}  // namespace

void apply_thresholds(std::vector<Sample>& samples, const std::vector<SiteThreshold>& thresholds,
                      const std::string& file) {
  for (const SiteThreshold& t : thresholds) {
    bool found = false;
    for (Sample& s : samples)
      if (t.site.empty() || s.site == t.site) {
        s.thresholds.push_back(t.threshold);
        found = true;
      }
    if (!found) {
      std::string sites;
      for (const Sample& s : samples) sites += (sites.empty() ? "" : ", ") + s.site;
      fail(at_column(file, t.line, 1, "site"), t.site,
           "a site of the samples read (" + (sites.empty() ? std::string("none") : sites) + ")");
    }
  }
  for (Sample& s : samples) reach_back(s);
}

}  // namespace freqan::sample
