// Writes a probability-plot page from fixture records (the three real
// samples and a data set that was not analysed) for the browser check:
//   plots_page_fixture DIR [gumbel|normal]
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "plots/plots.h"
#include "tests/plots_fixture.h"

namespace fs = std::filesystem;
using namespace freqan;

namespace {

// Binary mode writes line ends as they stand in the text. The stream is tested once, after the
// insertion: a file that did not open stays in a failed state through it, so both failures end in
// the same exception.
void write(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plots_page_fixture DIR [gumbel|normal]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  plots::Options o;
  // A paper name that is not known falls back to Gumbel instead of ending the run.
  if (argc > 2) o.paper = plots::paper_by_name(argv[2]).value_or(plots::Paper::Gumbel);
  o.band = "LN2";
  const results::Run run = testing::make_run({2, 3, 5, 10, 20, 25, 30, 50, 100, 150, 200, 500});
  std::vector<results::DataSet> sets = {
      testing::make_data_set(run, 1, "NILE AT ASWAN, ANNUAL FLOW 1871-1970 (10**8 M**3)",
                             testing::read_sample("nile")),
      testing::make_data_set(run, 2, "PORT PIRIE, ANNUAL MAXIMUM SEA LEVEL 1923-1987 (CM)",
                             testing::read_sample("portpirie", 100.0), false),
      testing::make_data_set(run, 3, "OXFORD, ANNUAL MAXIMUM TEMPERATURE 1901-1980 (DEG F)",
                             testing::read_sample("oxford"))};
  // Limits go to data set 1 only, for method 2, the LN2 that o.band asks for. They must be set
  // before plots::svg reads the record below.
  testing::add_limits(run, sets[0], 2, 0.9);
  results::DataSet skipped;
  skipped.index = 4;
  skipped.title = "FLAT SAMPLE";
  skipped.n = 3;
  skipped.status = results::Status::Skipped;
  skipped.reason = "its values do not vary";
  std::vector<plots::Entry> entries;
  for (const results::DataSet& ds : sets) {
    const std::string name = plots::svg_file_name(ds.index);
    write(dir / name, plots::svg(run, ds, o));
    entries.push_back(plots::entry(run, ds, name));
  }
  // The skipped set stays out of the loop above, so no picture is written for it and its entry
  // carries an empty file name.
  entries.push_back(plots::entry(run, skipped, ""));
  write(dir / "index.html", plots::index_html(run, entries, "", ""));
  return 0;
}
