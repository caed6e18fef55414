#include "results/results.h"

#include <cmath>
#include <cstdio>

namespace freqan::results {

const Named* find(const std::vector<Named>& list, const std::string& name) {
  for (const Named& v : list)
    if (v.name == name) return &v;
  return nullptr;
}

const NamedDouble* find(const std::vector<NamedDouble>& list, const std::string& name) {
  for (const NamedDouble& v : list)
    if (v.name == name) return &v;
  return nullptr;
}

const Fit* find(const std::vector<Fit>& list, const std::string& name) {
  for (const Fit& f : list)
    if (f.name == name) return &f;
  return nullptr;
}

std::string data_set_name(int index, std::string_view title) {
  return "data set " + std::to_string(index) + " (\"" + std::string(title) + "\")";
}

const Section* DataSet::section(std::string_view family) const {
  for (const Section& s : sections)
    if (s.family == family) return &s;
  return nullptr;
}

Section* DataSet::section(std::string_view family) {
  for (Section& s : sections)
    if (s.family == family) return &s;
  return nullptr;
}

const Section* DataSet::sound_report() const {
  for (const Section& s : sections)
    if (s.report_methods) return &s;
  return nullptr;
}

std::vector<Disagreement> DataSet::disagreements() const {
  std::vector<Disagreement> all;
  for (const Section& s : sections)
    all.insert(all.end(), s.disagreements.begin(), s.disagreements.end());
  return all;
}

namespace {

// "10" ... "1000000", "0.1" ... "0.000001".
bool power_of_ten(std::string_view s, double& v) {
  static const char* const kPowers[] = {"0.000001", "0.00001", "0.0001", "0.001", "0.01",
                                        "0.1",      "1",       "10",     "100",   "1000",
                                        "10000",    "100000",  "1000000"};
  for (int k = 0; k < 13; ++k)
    if (s == kPowers[k]) {
      v = std::pow(10.0, k - 6);
      return true;
    }
  return false;
}

bool plain_unit(std::string_view u) {
  if (u.empty() || u.size() > 16) return false;
  for (char c : u)
    if (c < 0x20 || c > 0x7e || c == '(' || c == ')' || c == ',') return false;
  if (u.front() == ' ' || u.back() == ' ') return false;
  return true;
}

}  // namespace

Units units_of_title(std::string_view title) {
  Units none;
  while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
  if (title.empty() || title.back() != ')') return none;
  const size_t open = title.rfind('(');
  if (open == std::string_view::npos) return none;
  std::string_view inside = title.substr(open + 1, title.size() - open - 2);
  Units u;
  if (inside.rfind("unit ", 0) == 0) {
    inside.remove_prefix(5);
    const size_t comma = inside.find(", ");
    u.unit = std::string(inside.substr(0, comma));
    if (!plain_unit(u.unit)) return none;
    if (comma == std::string_view::npos) return u;
    inside.remove_prefix(comma + 2);
  }
  if (inside.rfind("values x", 0) != 0) return none;
  if (!power_of_ten(inside.substr(8), u.scale)) return none;
  return u;
}

}  // namespace freqan::results
