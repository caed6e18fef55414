// The method families, one row each: whether the run asks for it, and how it
// is made.  A new family is one row here (and its options).
#include "run/families.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "companion/companion.h"
#include "likelihood/family.h"
#include "lmoments/family.h"
#include "regional/regional.h"
#include "screening/family.h"

namespace freqan {
namespace {

struct Row {
  const char* key;  // of its section in the JSON document
  bool (*wanted)(const Options&);
  std::unique_ptr<analysis::DataSetAnalysis> (*make)(const Options&, const analysis::Settings&);
};

const Row kDataSetFamilies[] = {
    // The companion always checks the statistics; it fits when asked.
    {"companion", [](const Options&) { return true; },
     [](const Options&, const analysis::Settings& s) { return companion::make_analysis(s); }},
    {"lmoments", [](const Options& o) { return o.lmoments; },
     [](const Options& o, const analysis::Settings& s) {
       lmoments::Options lo;
       if (o.pwm == "plotting") lo.pwm = lmoments::Pwm::plotting_position;
       return lmoments::make_analysis(lo, s);
     }},
    // Profile-likelihood limits at --confidence, 0.95 when none is given.
    {"likelihood", [](const Options& o) { return o.likelihood; },
     [](const Options& o, const analysis::Settings&) {
       return likelihood::make_analysis(o.confidence.value_or(0.95));
     }},
    // Screening is always done: microseconds to milliseconds a data set.
    {"screening", [](const Options&) { return true; },
     [](const Options&, const analysis::Settings&) { return screening::make_analysis(); }},
};

}  // namespace

analysis::Settings settings_of(const Options& opt) {
  analysis::Settings s;
  // Every output beside the report shows the sound fits first.
  s.fits = !opt.json.empty() || !opt.csv.empty() || !opt.companion_table.empty() ||
           !opt.plots_dir.empty() || opt.confidence.has_value();
  s.confidence = opt.confidence;
  s.replicates = opt.replicates;
  if (opt.seed) s.seed = *opt.seed;
  return s;
}

std::vector<std::string> data_set_family_keys() {
  std::vector<std::string> keys;
  for (const Row& r : kDataSetFamilies) keys.push_back(r.key);
  return keys;
}

std::vector<std::string> run_family_keys() { return {"regions"}; }

// The regions of the run: every data set as one, or those of the regions
// file.  Throws UsageError for a file that cannot be read or holds bad rows.
regional::Options regional_options(const Options& opt) {
  regional::Options r;
  r.nsim = opt.nsim;
  r.accuracy = opt.accuracy;
  r.intersite_correlation = opt.intersite_correlation;
  if (!opt.regional_distribution.empty()) r.distribution = opt.regional_distribution;
  if (!opt.regions_file.empty()) {
    std::ifstream f(opt.regions_file, std::ios::binary);
    if (!f)
      throw UsageError("cannot read the regions file " + opt.regions_file + ": " +
                       error_text(errno));
    std::ostringstream text;
    text << f.rdbuf();
    regional::RegionsFile rows = regional::parse_regions(text.str());
    if (!rows.error.empty())
      throw UsageError("bad regions file " + opt.regions_file + ": " + rows.error);
    r.regions = std::move(rows.rows);
  }
  return r;
}

Families families_of(const Options& opt) {
  const analysis::Settings s = settings_of(opt);
  Families f;
  for (const Row& r : kDataSetFamilies)
    if (r.wanted(opt)) f.data_set.push_back(r.make(opt, s));
  if (opt.region || !opt.regions_file.empty())
    f.run.push_back(regional::make_analysis(regional_options(opt), s));
  return f;
}

}  // namespace freqan
