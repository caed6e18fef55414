#include "results/results.h"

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

}  // namespace freqan::results
