// The method families, one row each: whether the run asks for it, and how it
// is made.  A new family is one row here (and its options).
#include "run/families.h"

#include "companion/companion.h"

namespace freqan {
namespace {

struct Row {
  bool (*wanted)(const Options&);
  std::unique_ptr<analysis::DataSetAnalysis> (*make)(const Options&, const analysis::Settings&);
};

const Row kDataSetFamilies[] = {
    // The companion always checks the statistics; it fits when asked.
    {[](const Options&) { return true; },
     [](const Options&, const analysis::Settings& s) { return companion::make_analysis(s); }},
};

}  // namespace

analysis::Settings settings_of(const Options& opt) {
  analysis::Settings s;
  s.fits = !opt.json.empty() || !opt.companion_table.empty() || opt.confidence.has_value();
  s.confidence = opt.confidence;
  s.replicates = opt.replicates;
  if (opt.seed) s.seed = *opt.seed;
  return s;
}

Families families_of(const Options& opt) {
  const analysis::Settings s = settings_of(opt);
  Families f;
  for (const Row& r : kDataSetFamilies)
    if (r.wanted(opt)) f.data_set.push_back(r.make(opt, s));
  return f;
}

}  // namespace freqan
