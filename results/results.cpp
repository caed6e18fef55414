#include "results/results.h"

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

}  // namespace freqan::results
