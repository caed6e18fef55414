// A network run as a job array: the example script splits the gauges into
// decks, runs them at once, and merges the outputs, which must be those of
// one run of all the gauges.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "tests/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using freqan::testing_program::slurp;
using nlohmann::json;

class ScaleOut : public freqan::testing_program::ProgramTest {
 protected:
  // Seven gauges of 30 to 60 years.
  void write_gauges() {
    fs::create_directories(dir / "g");
    for (int g = 1; g <= 7; ++g) {
      std::mt19937_64 rng(g);
      std::ofstream f(dir / "g" / ("gauge" + std::to_string(g) + ".csv"));
      f << "year,value\n";
      for (int y = 0; y < 30 + 5 * g; ++y) {
        const double u = (static_cast<double>(rng() >> 11) + 0.5) * 0x1p-53;
        f << 1950 + y << "," << std::round(10 * (200 - 40 * std::log(-std::log(u)))) / 10 << "\n";
      }
    }
  }
  int shell(const std::string& script) {
    const std::string cmd = "cd '" + dir.string() + "' && export FREQAN='" + FREQAN_BINARY +
                            "' FREQAN_DECK='" + FREQAN_DECK_BINARY + "' FREQAN_MERGE='" +
                            FREQAN_SOURCE_DIR + "/tools/freqan-merge' && { " + script +
                            "; } >stdout 2>stderr";
    return WEXITSTATUS(std::system(cmd.c_str()));
  }
};

TEST_F(ScaleOut, MergedDecksAreOneRun) {
  write_gauges();
  for (const char* runner : {"", "RUNNER=xargs "}) {  // GNU parallel, then xargs -P
    SCOPED_TRACE(runner);
    fs::remove_all(dir / "o");
    ASSERT_EQ(shell(std::string(runner) + "sh '" FREQAN_SOURCE_DIR "/examples/network.sh' g o 3"),
              0)
        << slurp("stderr");
    ASSERT_EQ(shell("$FREQAN_DECK g/*.csv -o all.deck && { $FREQAN all.deck all.report --json "
                    "all.json --csv all.csv || [ $? -eq 4 ]; }"),
              0)
        << slurp("stderr");
    json merged = json::parse(slurp("o/network.json")), one = json::parse(slurp("all.json"));
    // Each data set names the deck it was read from: a part's, or the whole.
    for (auto& ds : merged["data_sets"]) {
      EXPECT_NE(ds["sample"]["source"]["file"], "all.deck");
      ds["sample"]["source"]["file"] = "all.deck";
    }
    EXPECT_EQ(merged["data_sets"], one["data_sets"]);
    EXPECT_EQ(merged["data_sets_written"], 7);
    EXPECT_EQ(merged["controls"]["NPOINT"], 7);
    EXPECT_EQ(slurp("o/network.csv"), slurp("all.csv"));
  }
  // The merge refuses what does not belong together, and its own input.
  EXPECT_EQ(shell("$FREQAN_MERGE all.json all.json"), 2);
  EXPECT_EQ(slurp("stderr"),
            "freqan-merge: the output all.json is the input all.json; name another output\n");
  EXPECT_EQ(shell("$FREQAN_MERGE m.csv all.csv g/gauge1.csv"), 3);
}

}  // namespace
