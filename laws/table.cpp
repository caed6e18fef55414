// The table of laws: the report's nine, then Hosking's.
#include <vector>

#include "laws/groups.h"

namespace freqan::laws {
namespace {

std::vector<Law> build() {
  std::vector<Law> all;
  for (const Law& l : method_laws()) all.push_back(l);
  for (const Law& l : hosking_laws()) all.push_back(l);
  return all;
}

}  // namespace

std::span<const Law> table() {
  static const std::vector<Law> kAll = build();
  return kAll;
}

const Law* find(std::string_view name) {
  for (const Law& l : table())
    if (l.name == name) return &l;
  return nullptr;
}

Prob probability(Tail tail, int32_t return_period) {
  const double t = 1.0 / return_period;
  return tail == Tail::Lower ? Prob{t, 1 - t} : Prob{1 - t, t};
}

Prob probability(const Law& law, int32_t return_period) {
  return probability(law.tail, return_period);
}

}  // namespace freqan::laws
